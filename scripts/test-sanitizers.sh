#!/usr/bin/env bash
# The whole suite under AddressSanitizer + UndefinedBehaviorSanitizer (leak checking on, no
# recovery: any report fails its test) in build-asan, and the concurrency stress test under
# ThreadSanitizer in build-tsan (suppressions, each with its reason: tests/sanitizers/tsan.supp).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMQTTDRV_SANITIZE=address,undefined \
  -DMQTTDRV_BUILD_BENCH=OFF -DMQTTDRV_WERROR=ON >/dev/null
cmake --build build-asan -j"$jobs" >/dev/null
(
  cd build-asan
  export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:check_initialization_order=1
  # One suppression, with its reason, in the file.
  export LSAN_OPTIONS="suppressions=$PWD/../tests/sanitizers/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  # The formatting and layering checks look at sources, not at builds, and the package test at
  # what is installed: run once by test.sh.
  ctest --output-on-failure --no-label-summary -j2 --timeout 900 -LE "checks|package"
)

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMQTTDRV_SANITIZE=thread \
  -DMQTTDRV_BUILD_BENCH=OFF -DMQTTDRV_BUILD_TOOLS=OFF -DMQTTDRV_WERROR=ON >/dev/null
cmake --build build-tsan -j"$jobs" --target stress_tests >/dev/null
(
  cd build-tsan
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/../tests/sanitizers/tsan.supp"
  ctest --output-on-failure --no-label-summary --timeout 900 -R '^ConcurrencyStress\.'
)
