#!/usr/bin/env bash
# The driver at work: builds what the demo uses (the driver, the host stand-ins and the
# command-line host mqtt_host) into build-demo/, starts a private mosquitto broker on a free
# loopback port, feeds it changing values, and runs mqtt_host with the driver through some read
# cycles and one write. Everything started here is stopped on exit.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh demo
# A build folder of its own, without tests and benchmarks, so that the demo needs none of their
# packages and leaves build/ as scripts/build.sh configures it.
echo "Building the driver and mqtt_host into build-demo/"
cmake -S . -B build-demo -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMQTTDRV_BUILD_TESTS=OFF \
  -DMQTTDRV_BUILD_BENCH=OFF -DMQTTDRV_BUILD_TOOLS=ON >/dev/null
cmake --build build-demo -j"$(nproc)" --target mqtt_host

host_tool="$root/build-demo/tools/mqtt_host/mqtt_host"
mosquitto_bin=$(command -v mosquitto || echo /usr/sbin/mosquitto)

work=$(mktemp -d "${TMPDIR:-/tmp}/mqttdrv-demo-XXXXXX")
broker_pid=""
feeder_pid=""
watcher_pid=""

cleanup() {
  local pid
  for pid in "$watcher_pid" "$feeder_pid" "$broker_pid"; do
    if [ -n "$pid" ]; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

say() { printf '\n== %s\n' "$*"; }

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Polls (bounded) until a condition command succeeds.
wait_for() {
  local tries=$1
  shift
  while ! "$@"; do
    tries=$((tries - 1))
    [ "$tries" -le 0 ] && return 1
    sleep 0.05
  done
}

broker_log_has() { grep -q -- "$1" "$work/mosquitto.log" 2>/dev/null; }

# --- broker ----------------------------------------------------------------------------------
say "Starting mosquitto on a free loopback port"
for attempt in 1 2 3 4 5; do
  port=$((20000 + RANDOM % 40000))
  port_in_use "$port" && continue
  {
    echo "listener $port 127.0.0.1"
    echo "allow_anonymous true"
    echo "persistence false"
    echo "log_dest file $work/mosquitto.log"
    echo "log_type all"
    # As root, mosquitto would switch to its own user, which cannot write into our directory.
    [ "$(id -u)" -eq 0 ] && echo "user root"
  } >"$work/mosquitto.conf"
  "$mosquitto_bin" -c "$work/mosquitto.conf" >"$work/mosquitto.out" 2>&1 &
  broker_pid=$!
  if wait_for 100 port_in_use "$port"; then break; fi
  kill "$broker_pid" 2>/dev/null || true
  wait "$broker_pid" 2>/dev/null || true
  broker_pid=""
done
if [ -z "$broker_pid" ]; then
  echo "mosquitto did not start:" >&2
  cat "$work/mosquitto.out" "$work/mosquitto.log" >&2 2>/dev/null || true
  exit 1
fi
station="127.0.0.1:$port"
echo "mosquitto (pid $broker_pid) listens on $station"

pub() { mosquitto_pub -h 127.0.0.1 -p "$port" "$@"; }

# --- values ----------------------------------------------------------------------------------
say "Feeding values: demo/line1/temperature and pressure change, setpoint is retained, status is binary"
pub -t demo/line1/setpoint -m 22.0 -r -q 1
(
  n=0
  while true; do
    n=$((n + 1))
    pub -t demo/line1/temperature -m "2$((n % 10)).$((RANDOM % 10))"
    pub -t demo/line1/pressure -m "1.0$((RANDOM % 10)) bar"
    printf "\\x01\\x00\\x$(printf %02x $((n % 256)))" >"$work/status.bin"
    pub -t demo/line1/status -f "$work/status.bin"
    sleep 0.3
  done
) &
feeder_pid=$!

# Watches for the host's write; waits for the broker's acknowledgement of its subscription so the
# write cannot slip past it. -R skips the retained setpoint, -C 1 ends after the write, -W bounds it.
mosquitto_sub -h 127.0.0.1 -p "$port" -i demo-watcher -t demo/line1/setpoint -R -C 1 -v -W 30 \
  >"$work/watcher.out" 2>&1 &
watcher_pid=$!
wait_for 100 broker_log_has "Sending SUBACK to demo-watcher" || echo "(the watcher did not subscribe in time)"

# --- the driver in the command-line host --------------------------------------------------------
# demo/line1.worksheet with this run's station.
worksheet="$work/line1.worksheet"
sed "s/^station=.*/station=$station/" "$root/demo/line1.worksheet" >"$worksheet"
say "Worksheet (demo/line1.worksheet with this run's port)"
grep -v '^#' "$worksheet"
say "mqtt_host: 5 read cycles 700 ms apart, writing setpoint=23.5 after the second"
echo "(cycle 1 subscribes: quality 64; then 192 with what arrived: the retained setpoint 22.0"
echo " in cycle 2, the written 23.5 from cycle 3; each cycle's driver log lines come under it)"
set +e
"$host_tool" --worksheet "$worksheet" --cycles 5 --interval-ms 700 \
  --write setpoint=23.5 --write-cycle 2 --client-id "mqttdrv-demo-$$"
host_status=$?
set -e

say "What mosquitto_sub saw on demo/line1/setpoint"
if wait_for 100 test -s "$work/watcher.out"; then
  cat "$work/watcher.out"
else
  echo "(nothing arrived)"
fi

if [ "$host_status" -ne 0 ]; then
  say "mqtt_host ended with status $host_status (see its messages above)"
fi
say "Done; stopping the broker and the feeder"
exit "$host_status"
