#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test: the whole suite on the ordinary build, the whole
# suite again built with AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer, and each fuzz
# target for a few seconds (scripts/fuzz.sh runs them longer).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/scripts/setup.sh"
jobs=$(nproc)
status=0

echo "== tests"
(cd "$top/build" && ctest --output-on-failure -j"$jobs") || status=1

echo "== tests with sanitizers"
cmake -S "$top" -B "$top/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMARKWISE_SANITIZE=ON >/dev/null
cmake --build "$top/build-asan" -j"$jobs"
(cd "$top/build-asan" &&
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j"$jobs") || status=1

if [ -x "$top/scripts/fuzz.sh" ]; then
  echo "== fuzzing, briefly"
  "$top/scripts/fuzz.sh" 5 || status=1
fi

exit "$status"
