#!/usr/bin/env bash
# Installs the Debian packages one purpose needs, only those that are missing:
#   setup.sh demo    what scripts/demo.sh needs: a compiler, CMake, the client library's and
#                    RapidJSON's headers, OpenSSL, mosquitto and its command-line clients
#   setup.sh tests   (the default) what the build, the whole test suite and the benchmarks need:
#                    the demo's packages, GoogleTest and Google Benchmark, clang with its sanitizer
#                    and libFuzzer runtimes and llvm's symbolizer, the Windows cross tool chain
#                    with 32-bit Wine, help2man for the manual pages, and lintian for the package
# Idempotent and quiet when everything is already there.
set -euo pipefail

purpose=${1:-tests}

# One package a line, so that additions merge cleanly.
demo_packages=(
  cmake
  g++
  make
  pkg-config
  libpaho-mqtt-dev
  rapidjson-dev
  libssl-dev
  mosquitto
  mosquitto-clients
)
test_packages=(
  "${demo_packages[@]}"
  libgtest-dev
  libbenchmark-dev
  openssl
  clang-format
  clang
  libclang-rt-14-dev
  llvm
  g++-mingw-w64-i686
  mingw-w64-tools
  wine
  wine32:i386
  help2man
  lintian
)

case "$purpose" in
  demo) packages=("${demo_packages[@]}") ;;
  tests) packages=("${test_packages[@]}") ;;
  *)
    echo "usage: setup.sh [demo|tests]" >&2
    exit 2
    ;;
esac

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)

# wine32 is an i386 package: the architecture must be known before the package lists are read.
architecture_added=false
needs_i386=false
for p in "${packages[@]}"; do [[ "$p" == *:i386 ]] && needs_i386=true; done
if [ "$needs_i386" = true ] &&
  ! { dpkg --print-architecture; dpkg --print-foreign-architectures; } | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
  architecture_added=true
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && [ "$architecture_added" = false ] && exit 0

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
