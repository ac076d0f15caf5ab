#!/usr/bin/env bash
# Builds the benchmarks (Release, in build-bench/) and runs them all, then prints every ratio together.
# What they measure and how to read them: docs/performance.md. Not part of the test suite.
#
#   scripts/bench.sh                                 everything, about two minutes
#   scripts/bench.sh --benchmark_repetitions=5       fewer repetitions (discovery keeps its five); any
#                                                    Google Benchmark flag is passed on to every program
#
# The network benchmark uses the printer's fixed ports and broadcasts for discovery, so it runs in a
# network namespace of its own with only loopback up (tests/in-netns); nothing reaches the machine's
# networks. Run as root (the namespace needs it), on an otherwise quiet machine if the figures matter.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$top/build-bench"

for p in cmake ninja-build libbenchmark-dev qt6-base-dev; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    echo "bench.sh: $p is missing; scripts/setup.sh installs what the build needs" >&2
    exit 1
  fi
done

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMARKWISE_BENCH=ON -DMARKWISE_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target bench_network bench_serial bench_startup

log=$(mktemp)
trap 'rm -f "$log"' EXIT

machine() {
  echo "cores: $(nproc); CPU: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
  echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "busiest processes (%CPU since their start):"
  ps -eo pcpu=,comm= --sort=-pcpu | grep -vE ' (ps|head|grep)$' | head -5 | sed 's/^/  /'
}

failed=0
echo "== machine before the run"
machine
echo
echo "== network: SendFile and discovery (in a network namespace of its own)"
"$top/tests/in-netns" "$build/bin/bench_network" "$@" | tee -a "$log" || failed=1
echo
echo "== serial: PortWrite and SendFile through a pseudo-terminal"
"$build/bin/bench_serial" "$@" | tee -a "$log" || failed=1
echo
echo "== start-up to the first painted window"
"$build/bin/bench_startup" "$@" | tee -a "$log" || failed=1
echo
echo "== machine after the run"
machine
echo
echo "== ratios (ours / baseline): median [range within the quartiles]"
grep -E '^(RATIO|FAILED)' "$log" || true
exit "$failed"
