#!/usr/bin/env bash
# Installs what is missing, then cross-builds the 32-bit Windows driver (MQTT.dll), its tools and
# its tests into ./build-windows with mingw-w64, and packs the driver, the tools, the Windows guide
# and a sample settings file into build-windows/MQTT-<version>-win32.zip. bin/ holds the release
# as the zip lays it out; the tests and the client library's doubles are in
# tests/programs-with-test-doubles/. The tests run under Wine (scripts/test.sh runs them after the
# Linux suite).
# With MQTTDRV_PAHO_SOURCE naming an Eclipse Paho C 1.3.12 source folder, the release also carries
# the client library and OpenSSL, built by scripts/windows-client-library.sh (cached), and the
# Wine suite with the real library runs against them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# A build tree of the time when tests and doubles shared bin/ with the release: start bin/ afresh.
if [ -e build-windows/bin/driver_tests.exe ]; then
  rm -rf build-windows/bin
fi
client_library=""
if [ -n "${MQTTDRV_PAHO_SOURCE:-}" ]; then
  client_library=$PWD/build-windows/client-library/release
  bash scripts/windows-client-library.sh "$MQTTDRV_PAHO_SOURCE" "$client_library"
fi
cmake -S . -B build-windows --toolchain cmake/toolchains/i686-w64-mingw32.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMQTTDRV_WERROR=ON \
  "-DMQTTDRV_CLIENT_LIBRARY_DIR=$client_library" >/dev/null
# A release without the library leaves no copy of an earlier one in bin/.
[ -n "$client_library" ] || rm -rf build-windows/bin/paho-mqtt3as.dll build-windows/bin/libssl-3.dll \
  build-windows/bin/libcrypto-3.dll build-windows/bin/LICENSES
cmake --build build-windows -j"$(nproc)"
(cd build-windows && cpack >/dev/null)
echo "Built build-windows/bin/{MQTT.dll,mqtt_credentials.exe,mqtt_host/mqtt_host.exe} and" \
  build-windows/MQTT-*-win32.zip
if [ -n "$client_library" ]; then
  echo "with the client library and OpenSSL: $(tr '\n' ';' <"$client_library/versions.txt")"
else
  echo "without the client library (set MQTTDRV_PAHO_SOURCE to a Paho C 1.3.12 source folder to" \
    "pack it); the Wine suite with the real library is skipped"
fi
