#!/usr/bin/env bash
# One hour of read and write cycles against a mosquitto restarted every 10 minutes (see
# docs/robustness.md). Builds what it needs into ./build first; any option is passed on to
# mqtt_soak (--minutes, --items, --read-ms, --write-ms, --restart-minutes).
#   bash bench/soak/run_soak.sh                 # the one-hour run
#   bash bench/soak/run_soak.sh --minutes 3 --restart-minutes 1
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=${SOAK_BUILD_DIR:-build}
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build_dir" --target mqtt_soak -j2 >/dev/null
exec "$build_dir/bench/soak/mqtt_soak" "$@"
