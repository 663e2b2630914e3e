#!/usr/bin/env bash
# The broker round trip with the real client library: when MQTTDRV_PAHO_DLL names a 32-bit
# paho-mqtt3as.dll (Eclipse Paho MQTT C, asynchronous, with TLS), mqtt_host.exe loads MQTT.dll
# with that library beside it, against a local mosquitto: open, read until quality 192, a write
# that mosquitto_sub receives, close. Without it the test reports itself skipped.
#   paho_round_trip.sh MQTT_HOST_EXE MQTT_DLL TARNEL_DLL VOSTRA_DLL EMULATOR...
set -euo pipefail
host_exe=$1 driver=$2 tarnel=$3 vostra=$4
shift 4
emulator=("$@")

if [ -z "${MQTTDRV_PAHO_DLL:-}" ]; then
  echo "Skipped: MQTTDRV_PAHO_DLL names no 32-bit paho-mqtt3as.dll, so the broker round trip"
  echo "with the real client library did not run."
  exit 77
fi
if [ ! -f "$MQTTDRV_PAHO_DLL" ]; then
  echo "MQTTDRV_PAHO_DLL=$MQTTDRV_PAHO_DLL is not a file"
  exit 1
fi

work=$(mktemp -d)
broker=""
subscriber=""
cleanup() {
  # Only the processes started here, by their ids.
  [ -n "$subscriber" ] && kill "$subscriber" 2>/dev/null || true
  [ -n "$broker" ] && kill "$broker" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/loopback.sh"

# Laid out as a host installs a driver: the host's services, the driver and the client library in
# one folder. The library's own DLLs (OpenSSL's) are found in the folder it came from.
mkdir -p "$work/app"
cp "$host_exe" "$driver" "$tarnel" "$vostra" "$work/app/"
cp "$MQTTDRV_PAHO_DLL" "$work/app/paho-mqtt3as.dll"
export WINEPATH
WINEPATH=$(windows_path "$(cd "$(dirname "$MQTTDRV_PAHO_DLL")" && pwd)")

port=$(free_port)

cat >"$work/mosquitto.conf" <<CONF
listener $port 127.0.0.1
allow_anonymous true
log_dest file $work/broker.log
log_type all
CONF
# As root, mosquitto would switch to its own user and lose access to this 0700 folder.
[ "$(id -u)" -ne 0 ] || echo "user root" >>"$work/mosquitto.conf"
mosquitto -c "$work/mosquitto.conf" >"$work/broker.out" 2>&1 &
broker=$!

poll 10 accepting "$port" || { echo "mosquitto did not start:"; cat "$work/broker.out"; exit 1; }

# A retained value for the host's first read, and a subscriber for its write.
mosquitto_pub -h 127.0.0.1 -p "$port" -q 1 -r -t plant/temp -m 21.5
mosquitto_sub -h 127.0.0.1 -p "$port" -q 1 -t plant/cmd -C 1 -i round-trip-sub \
  >"$work/received" 2>&1 &
subscriber=$!
subscribed() { grep -q "Received SUBSCRIBE from round-trip-sub" "$work/broker.log"; }
poll 10 subscribed || { echo "mosquitto_sub did not subscribe"; exit 1; }

status=0
"${emulator[@]}" "$work/app/mqtt_host.exe" --station "127.0.0.1:$port" --header plant/ \
  --cycles 40 --interval-ms 250 --client-id round-trip-host --write cmd=42 temp \
  >"$work/host.out" 2>&1 || status=$?
tr -d '\r' <"$work/host.out" >"$work/host.txt"
cat "$work/host.txt"

failures=0
expect() {  # expect WHAT TEXT
  if grep -qF -- "$2" "$work/host.txt"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
[ "$status" -eq 0 ] || { echo "FAILED: mqtt_host.exe ended with status $status"; failures=$((failures + 1)); }
expect "opened" "opened, status 0 (success)"
expect "connected" "log: Successful connection with the Broker."
expect "read until quality 192" '"21.5"  quality 192 good'
expect "write confirmed" 'write cmd = "42": accepted, status 0 (success), confirmed by the broker'
expect "closed" "log: Successful disconnection."
# The write was confirmed before mqtt_host ended; mosquitto_sub has it by now or soon.
subscriber_done() { ! kill -0 "$subscriber" 2>/dev/null; }
poll 15 subscriber_done || true
if [ "$(cat "$work/received")" == 42 ]; then
  echo "ok: mosquitto_sub received the write"
else
  echo "FAILED: mosquitto_sub received: $(cat "$work/received")"
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ]
