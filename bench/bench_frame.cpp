// One whole headless frame (RenderFrame: clears, object fill, blits, fire, scroller) against one
// plain copy of a 640 × 480 × 2-byte buffer, in the same run; then each part of the frame on its
// own against the same copy, so the figures show where a frame's time goes.
#include <chrono>
#include <cstring>
#include <vector>

#include "bench/median_report.h"
#include "platform/headless/headless_presenter.h"
#include "shell/globals.h"
#include "shell/startup.h"
#include "shell/timeline.h"

namespace {

// The intro started once, headless, and moved past the logo slide so that frames carry the
// object and the scroller; every benchmark below works on these program-wide objects.
platform::HeadlessPresenter view;
bool introStarted = false;

bool StartIntro() {
  static const bool started = [] {
    ResetProgramState();
    mainWindow = &view;
    introStarted = true;
    if (!Startup()) return false;
    for (int i = 0; i < 200; ++i) RenderFrame();
    return true;
  }();
  return started;
}

void BM_RenderFrame(benchmark::State& state) {
  if (!StartIntro()) {
    state.SkipWithError("start-up failed");
    return;
  }
  for (auto _ : state) RenderFrame();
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

// --- The parts, in the order a frame runs them ---------------------------------------------------
// Each part is timed on its own after a set-up that leaves the program's objects as a frame leaves
// them for that part (a back buffer holding a whole frame before its clear, an object surface just
// drawn through its lock before its blit, ...), since what a clear or a blit costs depends on what
// the surfaces hold.

constexpr int kPartIterations = 2000;

template <class SetUp, class Part>
void TimePart(benchmark::State& state, SetUp setUp, Part part) {
  if (!StartIntro()) {
    state.SkipWithError("start-up failed");
    return;
  }
  for (auto _ : state) {
    setUp();
    const auto start = std::chrono::steady_clock::now();
    part();
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}

// As the timeline does it.
void DrawObjectThroughLock() {
  if (uint16_t* pixels = objectSurface.Lock(); pixels != nullptr) {
    Rect drawn{0, 0, 0, 0};
    objectSet.Draw(pixels, screenWidth, screenHeight, &drawn);
    objectSurface.Unlock(drawn);
  }
}

void Nothing() {}

void BM_ClearBackBuffer(benchmark::State& state) {
  TimePart(state, [] { RenderFrame(); }, [] { display.Clear(0); });
}
BENCHMARK(BM_ClearBackBuffer)->UseManualTime()->Iterations(kPartIterations)->Unit(benchmark::kMicrosecond);

void BM_ClearObjectSurface(benchmark::State& state) {
  TimePart(state, [] { RenderFrame(); }, [] { objectSurface.Clear(0); });
}
BENCHMARK(BM_ClearObjectSurface)->UseManualTime()->Iterations(kPartIterations)->Unit(benchmark::kMicrosecond);

// Turning and projecting the object, and filling its polygons into the locked surface.
void BM_DrawObject(benchmark::State& state) {
  TimePart(
      state, [] { objectSurface.Clear(0); },
      [] {
        AnimateObject();
        DrawObjectThroughLock();
      });
}
BENCHMARK(BM_DrawObject)->UseManualTime()->Iterations(kPartIterations)->Unit(benchmark::kMicrosecond);

// The full-screen keyed blit of the object picture, just drawn through a lock.
void BM_BlitObject(benchmark::State& state) {
  TimePart(
      state,
      [] {
        display.Clear(0);
        objectSurface.Clear(0);
        DrawObjectThroughLock();
      },
      [] { objectSurface.Blit(&display, 0, 0, screenWidth, screenHeight, 0, 0); });
}
BENCHMARK(BM_BlitObject)->UseManualTime()->Iterations(kPartIterations)->Unit(benchmark::kMicrosecond);

void BM_BlitLogo(benchmark::State& state) {
  TimePart(state, Nothing, [] { logoSurface.Blit(&display, 0, logoY, logoWidth, logoHeight, 0, 0); });
}
BENCHMARK(BM_BlitLogo)->UseManualTime()->Iterations(kPartIterations)->Unit(benchmark::kMicrosecond);

void BM_DrawScroller(benchmark::State& state) {
  TimePart(state, Nothing, [] {
    scroller.Draw(&display);
    if (scroller.IsFinished() != 0) scroller.Reset();
  });
}
BENCHMARK(BM_DrawScroller)->UseManualTime()->Iterations(kPartIterations)->Unit(benchmark::kMicrosecond);

void BM_UpdateFire(benchmark::State& state) {
  TimePart(state, Nothing, [] { fire.Update(); });
}
BENCHMARK(BM_UpdateFire)->UseManualTime()->Iterations(kPartIterations)->Unit(benchmark::kMicrosecond);

// Both copies of the fire, plainly at the bottom and mirrored at the top, after an update.
void BM_DrawFire(benchmark::State& state) {
  TimePart(
      state, [] { fire.Update(); },
      [] {
        fire.Draw(&display, screenHeight - 100, 0);
        fire.Draw(&display, 0, 1);
      });
}
BENCHMARK(BM_DrawFire)->UseManualTime()->Iterations(kPartIterations)->Unit(benchmark::kMicrosecond);

void BM_Present(benchmark::State& state) {
  TimePart(state, Nothing, [] { display.Present(); });
}
BENCHMARK(BM_Present)->UseManualTime()->Iterations(kPartIterations)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // A whole frame: at most four plain screen copies.
  constexpr double kFrameGoal = 4.0;
  const int code = bench::RunWithGoals(argc, argv,
                                       {
                                           {"BM_RenderFrame", "BM_CopyScreen", kFrameGoal},
                                           {"BM_ClearBackBuffer", "BM_CopyScreen"},
                                           {"BM_ClearObjectSurface", "BM_CopyScreen"},
                                           {"BM_DrawObject", "BM_CopyScreen"},
                                           {"BM_BlitObject", "BM_CopyScreen"},
                                           {"BM_BlitLogo", "BM_CopyScreen"},
                                           {"BM_DrawScroller", "BM_CopyScreen"},
                                           {"BM_UpdateFire", "BM_CopyScreen"},
                                           {"BM_DrawFire", "BM_CopyScreen"},
                                           {"BM_Present", "BM_CopyScreen"},
                                       });
  if (introStarted) Shutdown();
  return code;
}
