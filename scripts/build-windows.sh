#!/usr/bin/env bash
# Installs what is missing, then cross-builds the 32-bit Windows driver (MQTT.dll), its tools and
# its tests into ./build-windows with mingw-w64, and packs the driver, the tools and the README
# into build-windows/MQTT-<version>-win32.zip. The tests run under Wine (scripts/test.sh runs them
# after the Linux suite).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build-windows --toolchain cmake/toolchains/i686-w64-mingw32.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMQTTDRV_WERROR=ON >/dev/null
cmake --build build-windows -j"$(nproc)"
(cd build-windows && cpack >/dev/null)
echo "Built build-windows/bin/{MQTT.dll,mqtt_credentials.exe,mqtt_host.exe} and" \
  build-windows/MQTT-*-win32.zip
