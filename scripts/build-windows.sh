#!/usr/bin/env bash
# Installs what is missing, then cross-builds the 32-bit Windows driver (MQTT.dll), its tools and
# its tests into ./build-windows with mingw-w64. The tests run under Wine through CTest:
#   cd build-windows && ctest
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Benchmarks need Google Benchmark, which has no Windows build here.
cmake -S . -B build-windows --toolchain cmake/toolchains/i686-w64-mingw32.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMQTTDRV_BUILD_BENCH=OFF >/dev/null
cmake --build build-windows -j"$(nproc)"
