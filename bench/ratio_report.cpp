#include "ratio_report.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {
namespace {

struct Repetition {
  double seconds = 0;  // real time per iteration
  std::map<std::string, double> counters;
};

// The q-quantile (0 to 1) by linear interpolation between the sorted values.
double Quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  const double position = q * static_cast<double>(values.size() - 1);
  const size_t below = static_cast<size_t>(position);
  const size_t above = std::min(below + 1, values.size() - 1);
  return values[below] + (values[above] - values[below]) * (position - static_cast<double>(below));
}

struct Spread {
  double low, median, high;  // first quartile, median, third quartile
};

Spread SpreadOf(const std::vector<double>& values) {
  return {Quantile(values, 0.25), Quantile(values, 0.5), Quantile(values, 0.75)};
}

// Shows what Google Benchmark shows, but of repeated benchmarks only the aggregates, and keeps every
// repetition's time for the ratios.
class CollectingReporter final : public benchmark::ConsoleReporter {
 public:
  explicit CollectingReporter(OutputOptions options) : ConsoleReporter(options) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate) {
        shown.push_back(run);
        continue;
      }
      if (run.error_occurred) {
        failures.push_back(run.run_name.function_name + ": " + run.error_message);
        shown.push_back(run);
        continue;
      }
      Repetition repetition;
      repetition.seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      for (const auto& [name, counter] : run.counters) repetition.counters[name] = counter.value;
      repetitions[run.run_name.function_name].push_back(repetition);
      if (run.repetitions <= 1) shown.push_back(run);
    }
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }

  std::map<std::string, std::vector<Repetition>> repetitions;
  std::vector<std::string> failures;
};

std::string Duration(double seconds) {
  char text[32];
  if (seconds >= 10)
    std::snprintf(text, sizeof text, "%.3f s", seconds);
  else if (seconds >= 1e-3)
    std::snprintf(text, sizeof text, "%.3f ms", seconds * 1e3);
  else
    std::snprintf(text, sizeof text, "%.2f us", seconds * 1e6);
  return text;
}

std::string Side(const Spread& spread) {
  return Duration(spread.median) + " (" + Duration(spread.low) + " .. " + Duration(spread.high) + ")";
}

// One line per ratio: the ratio of the medians; the range the ratio keeps while each side stays within
// its middle half (first quartile of the one against the third of the other, and the other way round);
// then each side's median with its quartiles.
bool PrintRatio(const Ratio& ratio, const CollectingReporter& reporter) {
  const auto find = [&](const std::string& name) -> const std::vector<Repetition>* {
    const auto it = reporter.repetitions.find(name);
    return it == reporter.repetitions.end() || it->second.empty() ? nullptr : &it->second;
  };
  const std::vector<Repetition>* top = find(ratio.numerator);
  const std::vector<Repetition>* bottom =
      ratio.denominatorCounter.empty() ? find(ratio.denominator) : top;
  if (top == nullptr || bottom == nullptr) {
    // Left out by a filter, or failed (which the failures below name).
    std::printf("RATIO %-58s  not measured\n", ratio.label.c_str());
    return true;
  }
  std::vector<double> tops;
  std::vector<double> bottoms;
  for (const Repetition& r : *top) tops.push_back(r.seconds);
  for (const Repetition& r : *bottom) {
    if (ratio.denominatorCounter.empty()) {
      bottoms.push_back(r.seconds);
      continue;
    }
    const auto it = r.counters.find(ratio.denominatorCounter);
    if (it == r.counters.end()) {
      std::printf("RATIO %-58s  no counter %s\n", ratio.label.c_str(), ratio.denominatorCounter.c_str());
      return false;
    }
    bottoms.push_back(it->second);
  }
  const Spread over = SpreadOf(tops);  // the numerator
  const Spread under = SpreadOf(bottoms);  // the denominator
  std::printf("RATIO %-58s %7.3f  [%.3f .. %.3f]  n=%zu/%zu  %s / %s\n", ratio.label.c_str(),
              over.median / under.median, over.low / under.high, over.high / under.low, tops.size(),
              bottoms.size(), Side(over).c_str(), Side(under).c_str());
  return true;
}

}  // namespace

int RunAndReportRatios(int argc, char** argv, const std::vector<Ratio>& ratios, int repetitions) {
  // Defaults first: a flag given on the command line comes later and wins.
  std::vector<char*> arguments{argv[0]};
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string repeat = "--benchmark_repetitions=" + std::to_string(repetitions);
  arguments.push_back(interleave.data());
  arguments.push_back(repeat.data());
  for (int i = 1; i < argc; ++i) arguments.push_back(argv[i]);
  int count = static_cast<int>(arguments.size());
  arguments.push_back(nullptr);
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 2;

  // Colours only on a terminal: a log read later (scripts/bench.sh keeps one) stays plain text.
  CollectingReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                    : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nRatio of medians [range within the quartiles], repetitions of each side, "
              "then median (first .. third quartile) of each side\n");
  bool complete = true;
  for (const Ratio& ratio : ratios) complete = PrintRatio(ratio, reporter) && complete;
  for (const std::string& failure : reporter.failures) std::printf("FAILED %s\n", failure.c_str());
  std::fflush(stdout);
  return complete && reporter.failures.empty() ? 0 : 1;
}

}  // namespace bench
