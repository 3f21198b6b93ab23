// Runs the registered benchmarks with repetitions and prints, after Google Benchmark's own table,
// each pair's median times and their ratio ("what we do" against "a plain copy of its bytes").
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

class MedianCollector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Kept in nanoseconds whatever unit the benchmark reports in.
      if (run.aggregate_name == "median") {
        medians_[run.run_name.function_name] =
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
        for (const auto& [name, counter] : run.counters) {
          counterMedians_[run.run_name.function_name + "/" + name] = counter.value;
        }
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Median(const std::string& name) const {
    auto it = medians_.find(name);
    return it == medians_.end() ? 0.0 : it->second;
  }
  // The median of a benchmark's user counter; 0 when there is none.
  double CounterMedian(const std::string& benchmarkName, const std::string& counter) const {
    auto it = counterMedians_.find(benchmarkName + "/" + counter);
    return it == counterMedians_.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> medians_;
  std::map<std::string, double> counterMedians_;
};

// One line of the summary: a benchmark's median against its baseline's, and the ratio it should
// not exceed (0: none, the ratio is only shown).
struct Ratio {
  std::string work;
  std::string baseline;
  double goal = 0.0;
  double lowest = 0.0;  // with a goal: the ratio should also be at least this (0: no lower bound)
};

// Call from main: runs everything, then prints for each entry "<work> X us, <baseline> Y us,
// ratio Z", followed by the goal and whether it was met where there is one.
// `more` is called after the ratios with the collected medians, for summaries of a benchmark's own.
template <typename More = void (*)(const MedianCollector&)>
inline int RunWithGoals(int argc, char** argv, const std::vector<Ratio>& ratios,
                        More more = [](const MedianCollector&) {}) {
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=9";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  args.push_back(repetitions.data());
  args.push_back(aggregates.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  MedianCollector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nMedians (same run):\n");
  for (const Ratio& r : ratios) {
    const double w = reporter.Median(r.work);
    const double b = reporter.Median(r.baseline);
    if (w > 0 && b > 0) {
      std::printf("  %-28s %12.1f us   %-28s %12.1f us   ratio %.2f", r.work.c_str(), w / 1000, r.baseline.c_str(),
                  b / 1000, w / b);
      if (r.goal > 0 && r.lowest > 0) {
        const bool met = w / b <= r.goal && w / b >= r.lowest;
        std::printf("   goal %.2f .. %.2f: %s", r.lowest, r.goal, met ? "met" : "NOT MET");
      } else if (r.goal > 0) {
        std::printf("   goal <= %.2f: %s", r.goal, w / b <= r.goal ? "met" : "NOT MET");
      }
      std::printf("\n");
    }
  }
  more(reporter);
  benchmark::Shutdown();
  return 0;
}

inline int RunWithRatios(int argc, char** argv, const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<Ratio> ratios;
  for (const auto& [work, baseline] : pairs) ratios.push_back(Ratio{work, baseline});
  return RunWithGoals(argc, argv, ratios);
}

}  // namespace bench
