#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang in build-fuzz and runs each of them for a while.
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET]     (default 60)
#
# Each run starts from a fresh working corpus in a temporary folder and reads the committed corpus of its
# target (fuzz/corpus/<target>) as a second input folder, which it never writes. A crashing input is kept in
# build-fuzz/crashes/<target>/ and the run's output in build-fuzz/logs/<target>.log. The exit status is
# non-zero when any target found something or the build failed; the last line is "fuzz: N passed, M failed".
set -uo pipefail

seconds=${1:-60}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [SECONDS_PER_TARGET]" >&2
  exit 2
fi

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$top/build-fuzz
targets=(fuzz_text_to_int fuzz_ini fuzz_info_reply fuzz_directed_broadcast fuzz_address_list fuzz_sim_decoder)

mkdir -p "$build/logs"
if ! CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
       -DMARKWISE_FUZZ=ON -DMARKWISE_TESTS=OFF >"$build/logs/configure.log" 2>&1; then
  tail -n 20 "$build/logs/configure.log" >&2
  echo "fuzz: build-fuzz could not be configured" >&2
  echo "fuzz: 0 passed, ${#targets[@]} failed"
  exit 1
fi
if ! cmake --build "$build" --target fuzzers -j2; then
  echo "fuzz: the fuzz targets did not build" >&2
  echo "fuzz: 0 passed, ${#targets[@]} failed"
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/markwise-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A finding of either sanitizer ends the run with a report and a kept input.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

passed=0
failed=0
for target in "${targets[@]}"; do
  corpus=$work/$target
  crashes=$build/crashes/$target
  log=$build/logs/$target.log
  mkdir -p "$corpus" "$crashes"
  # The time limit per input is generous: it is there to flag a hang, not a slow machine.
  (cd "$work" && "$build/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=30 \
      -print_final_stats=1 -artifact_prefix="$crashes/" "$corpus" "$top/fuzz/corpus/$target") >"$log" 2>&1
  status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  if [[ $status -eq 0 ]]; then
    passed=$((passed + 1))
    echo "$target: clean, ${runs:-?} runs in ${seconds} s (${speed:-?} exec/s)"
  else
    failed=$((failed + 1))
    echo "$target: FAILED (exit $status), log in $log"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*invariant broken|.*runtime error)' "$log" | head -n 5 | sed 's/^/  /'
    saved=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log")
    if [[ -n $saved ]]; then
      echo "  crashing input saved to $saved"
    else
      echo "  no input was saved; see the log"
    fi
  fi
done

echo "fuzz: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
