#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the demo and the benchmarks need (clang,
# its sanitizer and libFuzzer runtimes and llvm's symbolizer for the fuzzing and sanitizer runs).
# Idempotent and quiet when everything is already there.
set -euo pipefail

packages=(cmake g++ make pkg-config libpaho-mqtt-dev rapidjson-dev libboost-dev libgtest-dev
          libbenchmark-dev libssl-dev openssl mosquitto mosquitto-clients clang-format
          clang libclang-rt-14-dev llvm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
