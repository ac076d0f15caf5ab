#pragma once
// Every figure of these benchmarks is a ratio of two medians taken in the same run: Markwise's own code
// against a plain baseline doing the same work, or against the floor its waits impose. Both sides are
// repeated and their repetitions interleaved at random, so that whatever else the machine does at the time
// weighs on both alike.
#include <string>
#include <vector>

namespace bench {

struct Ratio {
  std::string label;
  // Benchmark names as registered.
  std::string numerator;
  std::string denominator;
  // When set, the denominator is this counter (in seconds) of the numerator's own repetitions rather than
  // another benchmark: a floor computed during each repetition.
  std::string denominatorCounter;
};

// Runs the registered benchmarks with Google Benchmark's command line, shows the aggregates of each, then
// one line per ratio. Unless the command line says otherwise, each benchmark that does not fix its own
// count is repeated `repetitions` times, and the repetitions of all benchmarks are interleaved at random.
// Non-zero when a benchmark reported an error.
int RunAndReportRatios(int argc, char** argv, const std::vector<Ratio>& ratios, int repetitions);

}  // namespace bench
