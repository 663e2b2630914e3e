#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz, and runs each for FUZZ_SECONDS seconds (default 30),
# two at a time, starting from its seed corpus. A crash, a sanitizer report, a leak or a time-out
# fails the run; the input that caused it is kept in build-fuzz/findings/<target>/ (fix the fault
# and add the input to tests/fuzz/regressions/<target>/, which the normal suite replays).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}
build=build-fuzz

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMQTTDRV_BUILD_FUZZ=ON -DMQTTDRV_SANITIZE=address,undefined \
  -DMQTTDRV_BUILD_TESTS=OFF -DMQTTDRV_BUILD_TOOLS=OFF -DMQTTDRV_BUILD_BENCH=OFF -DMQTTDRV_WERROR=ON >/dev/null
targets=(station address settings hex aes_decryption data_protection_file configuration_file
  pem_blocks json_path json_payload)
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}" >/dev/null
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_target() {
  local target=$1
  local corpus="$build/corpus/$target" findings="$build/findings/$target/"
  mkdir -p "$corpus" "$findings"
  local rc=0
  "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings" "$corpus" "tests/fuzz/corpus/$target" \
    >"$build/fuzz_$target.log" 2>&1 || rc=$?
  echo "$rc" >"$build/fuzz_$target.rc"
}

for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge 2 ]; do wait -n || true; done
  run_target "$target" &
done
wait

passed=0
failed=0
printf '%-22s %12s  %s\n' target executions result
for target in "${targets[@]}"; do
  rc=$(cat "$build/fuzz_$target.rc")
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz_$target.log" | grep -o '[0-9]*$' || true)
  if [ "$rc" = 0 ]; then
    passed=$((passed + 1))
    printf '%-22s %12s  %s\n' "$target" "${runs:-?}" passed
  else
    failed=$((failed + 1))
    printf '%-22s %12s  %s\n' "$target" "${runs:-?}" "FAILED (exit $rc)"
    tail -n 60 "$build/fuzz_$target.log"
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
