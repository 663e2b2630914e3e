#!/usr/bin/env bash
# Installs what is missing, then cross-builds the 32-bit Windows driver (MQTT.dll), its tools and
# its tests into ./build-windows with mingw-w64, and packs the driver, the tools, the Windows guide
# and a sample settings file into build-windows/MQTT-<version>-win32.zip. bin/ holds the release
# as the zip lays it out; the tests and the client library's doubles are in
# tests/programs-with-test-doubles/. The tests run under Wine (scripts/test.sh runs them after the
# Linux suite).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# A build tree of the time when tests and doubles shared bin/ with the release: start bin/ afresh.
if [ -e build-windows/bin/paho-mqtt3as.dll ] || [ -e build-windows/bin/driver_tests.exe ]; then
  rm -rf build-windows/bin
fi
cmake -S . -B build-windows --toolchain cmake/toolchains/i686-w64-mingw32.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMQTTDRV_WERROR=ON >/dev/null
cmake --build build-windows -j"$(nproc)"
(cd build-windows && cpack >/dev/null)
echo "Built build-windows/bin/{MQTT.dll,mqtt_credentials.exe,mqtt_host/mqtt_host.exe} and" \
  build-windows/MQTT-*-win32.zip
