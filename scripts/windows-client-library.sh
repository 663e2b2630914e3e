#!/usr/bin/env bash
# Builds the MQTT client library the Windows release ships: OpenSSL 3.0 from Debian's source
# package and Eclipse Paho C's asynchronous library with TLS against it, both 32-bit with the
# project's mingw-w64 tool chain and changed by build options only.
#   scripts/windows-client-library.sh <Paho C 1.3.12 source folder> <output folder>
# The output folder receives paho-mqtt3as.dll, libssl-3.dll, libcrypto-3.dll, LICENSES/ and
# versions.txt; the variant without TLS goes to the cache as paho-mqtt3a-without-tls.dll (for the
# tests). Everything is cached under build-windows/client-library/: a second run with the
# same sources only copies. Called by scripts/build-windows.sh when MQTTDRV_PAHO_SOURCE is set.
set -euo pipefail
paho_source=$(cd "$1" && pwd)
output=$2
root=$(cd "$(dirname "$0")/.." && pwd)
cache=$root/build-windows/client-library
prefix=i686-w64-mingw32
mkdir -p "$cache" "$output"

paho_version=$(for part in major minor patch; do tr -d " \r\n" <"$paho_source/version.$part" 2>/dev/null; echo; done | paste -sd.)
if [ "$paho_version" != 1.3.12 ]; then
  echo "MQTTDRV_PAHO_SOURCE: $paho_source holds Paho C '$paho_version', not 1.3.12" >&2
  exit 1
fi

# Debian's source package, through a source list of our own: the machine's apt configuration is
# neither read for sources nor changed.
fetch_openssl_source() {
  local apt=$cache/apt
  mkdir -p "$apt/lists/partial" "$apt/parts" "$apt/cache/archives/partial" "$apt/source"
  : >"$apt/empty.list"
  cat >"$apt/parts/debian-source.sources" <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  local options=(-o "Dir::Etc::SourceList=$apt/empty.list" -o "Dir::Etc::SourceParts=$apt/parts"
                 -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
                 -o "APT::Sandbox::User=root" -qq)
  # Offline, the source packages fetched before still serve.
  apt-get "${options[@]}" update >/dev/null 2>&1 ||
    echo "apt-get update failed: using the OpenSSL source fetched before, if any" >&2
  # The newest 3.0 that the mirror serves: a suite whose files are not (yet) there is passed over.
  local suite
  for suite in "" /bookworm-security /bookworm-updates /bookworm; do
    (cd "$apt/source" &&
       apt-get "${options[@]}" source --download-only "openssl$suite" >/dev/null 2>&1) || true
  done
  local tarball="" dsc
  # Only a version whose whole source package came down (its .dsc with it).
  dsc=$(ls "$apt/source"/openssl_3.0.*.dsc 2>/dev/null | sort -V | tail -1)
  [ -n "$dsc" ] && tarball=$(ls "${dsc%-*}".orig.tar.gz 2>/dev/null)
  if [ -z "$tarball" ]; then
    echo "apt-get source openssl gave no OpenSSL 3.0 source" >&2
    exit 1
  fi
  echo "$tarball"
}

tarball=$(fetch_openssl_source)
openssl_version=$(basename "$tarball" | sed 's/^openssl_\(.*\)\.orig\.tar\.gz$/\1/')
openssl_tree=$cache/openssl-$openssl_version
# OpenSSL reads no configuration file unless told (no-autoload-config): a host program that loads
# the driver must not pick up an openssl.cnf, with the engines it can name, from a folder that
# users can write to (the folder compiled in, \usr\local\ssl, is one on Windows). The driver
# hands the library a trust file of its own, so OpenSSL's default trust folders are not read
# either.
openssl_options=(mingw shared no-tests no-autoload-config -static-libgcc)
openssl_stamp="$openssl_version ${openssl_options[*]}"

if [ "$(cat "$openssl_tree/.built" 2>/dev/null)" != "$openssl_stamp" ]; then
  echo "Building OpenSSL $openssl_version for 32-bit Windows (takes a while the first time)"
  rm -rf "$openssl_tree"
  mkdir -p "$openssl_tree"
  tar -xzf "$tarball" -C "$openssl_tree" --strip-components=1
  (cd "$openssl_tree" &&
     CC=$prefix-gcc-posix AR=$prefix-ar RANLIB=$prefix-ranlib RC=$prefix-windres \
       nice perl Configure "${openssl_options[@]}" >configure.log 2>&1 &&
     nice make -j"$(nproc)" build_libs >make.log 2>&1) ||
    { echo "OpenSSL build failed: see $openssl_tree/make.log" >&2; exit 1; }
  echo "$openssl_stamp" >"$openssl_tree/.built"
fi

paho_build=$cache/paho-$paho_version
paho_stamp="$paho_source $openssl_stamp paho-mqtt3as paho-mqtt3a"
if [ "$(cat "$paho_build/.built" 2>/dev/null)" != "$paho_stamp" ]; then
  echo "Building Paho C $paho_version (asynchronous, TLS) for 32-bit Windows"
  rm -rf "$paho_build"
  # The import libraries by full path (FindOpenSSL reads LIB_EAY and SSL_EAY for mingw): with the
  # tool chain's -static the static OpenSSL archives would be linked in otherwise.
  # Paho names Windows' RPC library "RpcRT4", which a case-sensitive file system does not find as
  # mingw-w64's librpcrt4.a: a folder of the build gives it that name too.
  mkdir -p "$paho_build/libraries"
  ln -sf "/usr/$prefix/lib/librpcrt4.a" "$paho_build/libraries/libRpcRT4.a"
  nice cmake -S "$paho_source" -B "$paho_build" \
    --toolchain "$root/cmake/toolchains/i686-w64-mingw32.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_SHARED_LINKER_FLAGS="-L$paho_build/libraries" \
    -DPAHO_WITH_SSL=TRUE -DPAHO_BUILD_SHARED=TRUE -DPAHO_BUILD_STATIC=FALSE \
    -DPAHO_BUILD_SAMPLES=FALSE -DPAHO_BUILD_DOCUMENTATION=FALSE -DPAHO_ENABLE_TESTING=FALSE \
    -DOPENSSL_INCLUDE_DIR="$openssl_tree/include" \
    -DOPENSSL_CRYPTO_LIBRARY="$openssl_tree/libcrypto.dll.a" \
    -DOPENSSL_SSL_LIBRARY="$openssl_tree/libssl.dll.a" \
    -DLIB_EAY="$openssl_tree/libcrypto.dll.a" -DSSL_EAY="$openssl_tree/libssl.dll.a" \
    >"$cache/paho-configure.log" 2>&1 ||
    { echo "Paho C configuration failed: see $cache/paho-configure.log" >&2; exit 1; }
  # The variant without TLS too, for the tests only: the copy users load by mistake.
  nice cmake --build "$paho_build" --target paho-mqtt3as paho-mqtt3a -j"$(nproc)" \
    >"$cache/paho-make.log" 2>&1 ||
    { echo "Paho C build failed: see $cache/paho-make.log" >&2; exit 1; }
  echo "$paho_stamp" >"$paho_build/.built"
fi

rm -rf "$output"
mkdir -p "$output/LICENSES/openssl" "$output/LICENSES/paho.mqtt.c"
cp "$openssl_tree/libssl-3.dll" "$openssl_tree/libcrypto-3.dll" "$output/"
# mingw's "lib" prefix dropped: Windows users and the driver know the library by Paho's own name.
cp "$paho_build/src/libpaho-mqtt3as.dll" "$output/paho-mqtt3as.dll"
$prefix-strip --strip-unneeded "$output"/*.dll
cp "$paho_build/src/libpaho-mqtt3a.dll" "$cache/paho-mqtt3a-without-tls.dll"
cp "$openssl_tree/LICENSE.txt" "$output/LICENSES/openssl/"
for f in LICENSE epl-v20 edl-v10 notice.html; do
  cp "$paho_source/$f" "$output/LICENSES/paho.mqtt.c/"
done
printf 'paho-mqtt3as.dll Eclipse Paho C %s\nlibssl-3.dll libcrypto-3.dll OpenSSL %s\n' \
  "$paho_version" "$openssl_version" >"$output/versions.txt"
