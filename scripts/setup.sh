#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the demo and the benchmarks need: clang,
# its sanitizer and libFuzzer runtimes and llvm's symbolizer for the fuzzing and sanitizer runs,
# and the Windows cross tool chain with Wine (32-bit) that builds and runs the Windows DLL and its
# tests.
# Idempotent and quiet when everything is already there.
set -euo pipefail

packages=(cmake g++ make pkg-config libpaho-mqtt-dev rapidjson-dev libgtest-dev
          libbenchmark-dev libssl-dev openssl mosquitto mosquitto-clients clang-format
          clang libclang-rt-14-dev llvm
          g++-mingw-w64-i686 mingw-w64-tools wine wine32:i386)

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)

# wine32 is an i386 package: the architecture must be known before the package lists are read.
architecture_added=false
if ! { dpkg --print-architecture; dpkg --print-foreign-architectures; } | grep -qx i386; then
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
