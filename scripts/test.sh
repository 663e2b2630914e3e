#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: the Linux build, the same suite
# under the sanitizers, the Windows build under Wine (in a private 32-bit prefix,
# build-windows/wine-prefix; it uses programs of the Linux build, so it comes after it), and the
# bounded fuzz runs. Every part runs even when an earlier one failed; the command fails when any
# did.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
status=0
echo "=== Linux test suite"
(cd build && ctest --output-on-failure --no-label-summary -j2 --timeout 600) || status=1
echo "=== Linux test suite under AddressSanitizer, UndefinedBehaviorSanitizer and ThreadSanitizer"
bash scripts/test-sanitizers.sh || status=1
echo "=== Windows test suite, under Wine"
if bash scripts/build-windows.sh; then
  (cd build-windows && ctest --output-on-failure --no-label-summary -j2 --timeout 600) || status=1
else
  status=1
fi
echo "=== Fuzz targets"
bash scripts/test-fuzz.sh || status=1
exit $status
