#!/usr/bin/env bash
# Both tools as scripts and packagers use them: --version on standard output with status 0; a
# usage error on standard error only, with status 2; a failure on standard error with status 1.
#   tool_habits.sh MQTT_HOST MQTT_CREDENTIALS VERSION
set -uo pipefail
host=$1 credentials=$2 version=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# expect NAME STATUS STDOUT_PATTERN STDERR_PATTERN -- COMMAND...; an empty pattern wants nothing.
expect() {
  local name=$1 status=$2 out_pattern=$3 err_pattern=$4
  shift 5
  "$@" >"$scratch/out" 2>"$scratch/err" </dev/null
  local got=$?
  local ok=true
  [ "$got" -eq "$status" ] || ok=false
  if [ -z "$out_pattern" ]; then [ ! -s "$scratch/out" ] || ok=false
  else grep -qE -- "$out_pattern" "$scratch/out" || ok=false; fi
  if [ -z "$err_pattern" ]; then [ ! -s "$scratch/err" ] || ok=false
  else grep -qE -- "$err_pattern" "$scratch/err" || ok=false; fi
  if [ "$ok" = true ]; then
    echo "ok: $name"
  else
    echo "FAILED: $name: status $got (wanted $status)"
    echo "  stdout: $(cat "$scratch/out")"
    echo "  stderr: $(cat "$scratch/err")"
    failures=$((failures + 1))
  fi
}

expect "mqtt_host --version" 0 "^mqtt_host $version\$" "" -- "$host" --version
expect "mqtt_credentials --version" 0 "^mqtt_credentials $version\$" "" -- "$credentials" --version
expect "mqtt_host usage error" 2 "" "unknown option --frobnicate" -- "$host" --frobnicate
expect "mqtt_credentials usage error" 2 "" "unknown command" -- "$credentials" frobnicate
expect "mqtt_host failure" 1 "" "cannot load" -- "$host" --driver "$scratch/none.so" --station h a
expect "mqtt_credentials failure" 1 "" "does not exist" -- \
  "$credentials" list --project "$scratch/none"

[ "$failures" -eq 0 ]
