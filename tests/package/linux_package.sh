#!/usr/bin/env bash
# The Linux release as a user gets it: cmake --install into a scratch prefix, and the .deb and the
# .tar.gz that cpack makes, each unpacked into a scratch folder. From each, mqtt_host finds the
# installed plug-in in its private folder and opens it (the system's client library bound), and
# mqtt_credentials runs; each holds the headers with their pkg-config and CMake files, the manual
# pages, copyright and changelog. The .deb names its dependency on the client library; the
# binaries of both packages are stripped and the -debug.tar.gz holds their debug information by
# build id. Prints the packages' file lists.
#   linux_package.sh BUILD_DIR CPACK SCRATCH
set -euo pipefail
build=$1 cpack=$2 scratch=$3

rm -rf "$scratch"
mkdir -p "$scratch"

# Runs the installed tools under a root folder; fails unless the driver opens from there.
check_tree() {
  local root=$1 host credentials output
  host=$(find "$root" -path '*/bin/mqtt_host' -type f | head -n1)
  credentials=$(find "$root" -path '*/bin/mqtt_credentials' -type f | head -n1)
  [ -x "$host" ] || { echo "no bin/mqtt_host under $root"; exit 1; }
  [ -x "$credentials" ] || { echo "no bin/mqtt_credentials under $root"; exit 1; }
  # Nothing listens on port 1: the open is what counts.
  output=$("$host" --station 127.0.0.1:1 --cycles 1 --timeout-ms 100 a 2>&1 || true)
  if ! grep -q "opened, status 0 (success)" <<<"$output"; then
    echo "mqtt_host under $root did not open the driver:"; echo "$output"; exit 1
  fi
  grep -q "^driver $root" <<<"$output" || {
    echo "mqtt_host under $root took a driver from elsewhere:"; echo "$output"; exit 1; }
  grep -q "^driver $root.*/mqtt-driver/libMQTT.so$" <<<"$output" || {
    echo "mqtt_host under $root did not take the driver from the plug-in folder:"; echo "$output"
    exit 1; }
  "$credentials" --help >/dev/null
  for file in include/mqtt_driver/udrv.h include/mqtt_driver/host_services_abi.h \
    pkgconfig/mqtt-driver.pc cmake/MqttDriver/MqttDriverConfig.cmake \
    share/doc/mqtt-driver/README.md share/doc/mqtt-driver/copyright \
    share/doc/mqtt-driver/changelog.gz share/man/man1/mqtt_host.1.gz \
    share/man/man1/mqtt_credentials.1.gz mqtt-driver/host-standin/libTarnel.so; do
    [ -n "$(find "$root" -path "*/$file")" ] || { echo "$file missing under $root"; exit 1; }
  done
  echo "ok: $root"
}

# Every ELF file under a root is stripped, and its debug information is in the debug archive.
check_stripped_with_debug_info() {
  local root=$1 debug_root=$2 elf id
  while IFS= read -r elf; do
    file "$elf" | grep -q ", stripped" || { echo "not stripped: $elf"; exit 1; }
    id=$(readelf -n "$elf" | sed -n 's/.*Build ID: \([0-9a-f]*\).*/\1/p')
    [ -f "$debug_root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" ] || {
      echo "no debug information for $elf (build id $id)"; exit 1; }
  done < <(find "$root" -type f \( -name '*.so' -o -path '*/bin/*' \))
}

cmake --install "$build" --prefix "$scratch/install" >/dev/null
check_tree "$scratch/install"

(cd "$build" && "$cpack" -G "DEB;TGZ" -B "$scratch/packages" >/dev/null)
deb=$(ls "$scratch"/packages/*.deb)
tgz=$(ls "$scratch"/packages/*.tar.gz | grep -v -- '-debug\.tar\.gz$')
depends=$(dpkg-deb -f "$deb" Depends)
grep -q "libpaho-mqtt1.3" <<<"$depends" || { echo "the .deb depends on: $depends"; exit 1; }

mkdir -p "$scratch/deb" "$scratch/tgz" "$scratch/debug"
dpkg-deb -x "$deb" "$scratch/deb"
check_tree "$scratch/deb"
tar -xzf "$scratch"/packages/*-debug.tar.gz -C "$scratch/debug"
check_stripped_with_debug_info "$scratch/deb" "$scratch/debug"
tar -xzf "$tgz" -C "$scratch/tgz"
check_tree "$scratch/tgz"
check_stripped_with_debug_info "$scratch/tgz" "$scratch/debug"

echo "$(basename "$deb") (Depends: $depends):"
dpkg-deb -c "$deb" | awk '{print "  " $6}'
echo "$(basename "$tgz"):"
tar -tzf "$tgz" | sed 's/^/  /'
