// One whole headless frame (RenderFrame: clears, object fill, blits, fire, scroller) against one
// plain copy of a 640 × 480 × 2-byte buffer, in the same run.
#include <cstring>
#include <vector>

#include "bench/median_report.h"
#include "platform/presenter.h"
#include "shell/shell.h"

namespace {

void BM_RenderFrame(benchmark::State& state) {
  ResetProgramState();
  platform::HeadlessPresenter view;
  mainWindow = &view;
  if (!Startup()) {
    state.SkipWithError("start-up failed");
    return;
  }
  // Move past the logo slide so the frame carries the object and the scroller.
  for (int i = 0; i < 200; ++i) RenderFrame();
  for (auto _ : state) RenderFrame();
  Shutdown();
}
BENCHMARK(BM_RenderFrame)->Unit(benchmark::kMicrosecond);

void BM_CopyScreen(benchmark::State& state) {
  std::vector<uint16_t> from(640 * 480, 0x1234), to(640 * 480);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * 2);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyScreen)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return bench::RunWithRatios(argc, argv, {{"BM_RenderFrame", "BM_CopyScreen"}}); }
