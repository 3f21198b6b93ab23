// The feeder's work: rendering one 20 ms block of the intro's own module (ticks, voice updates,
// mixing and conversion into the ring). Printed as a share of the 20 ms the block lasts: the
// feeder thread is idle for the rest, and the share says how much of one core the music takes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "player/builtin/resource_source.h"
#include "player/loader.h"
#include "player/player.h"

using namespace vantrel;

namespace {

void BM_RenderBlock(benchmark::State& state) {
  ModuleStream* stream = streamOpen(resourceSource(), "wexa#02x.xm");
  Song* track = loadSongFrom(stream, nullptr);
  streamClose(stream);
  auto player = std::make_unique<Player>();
  if (track == nullptr || !player->begin(track, 44100)) {
    state.SkipWithError("cannot set up the intro's module");
    releaseSong(track);
    return;
  }
  // Start past the first bars, where every channel plays; the song repeats at its end.
  for (int i = 0; i < 400; ++i) player->renderBlock();
  for (auto _ : state) {
    player->renderBlock();
    benchmark::ClobberMemory();
  }
  player->end();
  releaseSong(track);
}
BENCHMARK(BM_RenderBlock)->Unit(benchmark::kMicrosecond);

}  // namespace

// Keeps the medians of real and CPU time (the machine may be shared: CPU time is the steadier).
class MedianTimes : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.aggregate_name == "median" && run.run_name.function_name == "BM_RenderBlock") {
        realNs = run.GetAdjustedRealTime() * 1e3;  // reported in microseconds
        cpuNs = run.GetAdjustedCPUTime() * 1e3;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double realNs = 0;
  double cpuNs = 0;
};

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=9";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  args.push_back(repetitions.data());
  args.push_back(aggregates.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  MedianTimes reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double blockNs = 884.0 / 44100.0 * 1e9;  // the sound one block holds
  if (reporter.realNs > 0) {
    std::printf("\nMedian time to render one 884-frame block (%.2f ms of sound):\n", blockNs / 1e6);
    constexpr double goalPercent = 0.3;  // of the block's own length
    const auto verdict = [](double percent) { return percent <= goalPercent ? "met" : "NOT MET"; };
    const double realPercent = 100.0 * reporter.realNs / blockNs;
    const double cpuPercent = 100.0 * reporter.cpuNs / blockNs;
    std::printf("  real %8.1f us = %5.2f %% of the block   goal <= %.2f %%: %s\n", reporter.realNs / 1e3, realPercent,
                goalPercent, verdict(realPercent));
    std::printf("  CPU  %8.1f us = %5.2f %% of the block   goal <= %.2f %%: %s\n", reporter.cpuNs / 1e3, cpuPercent,
                goalPercent, verdict(cpuPercent));
  }
  benchmark::Shutdown();
  return 0;
}
