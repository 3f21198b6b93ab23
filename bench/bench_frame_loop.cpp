// The intro in a window, 60 frames a run: the frame loop waiting in the view until its next frame
// is due (as it runs), against the same loop polling without a pause (as it ran before it waited).
// Both render the same frames by the same rule (a frame falls due 16 ms after the previous one
// ended), so waiting must not change the frame rate; what it changes is the processor time.
//
// Each run's time is its wall time; "fps" is frames per second of wall time and "cpu_share" the
// process's processor time (every thread: the frame loop, the music's feeder, the audio and
// display libraries) over the wall time. Under a real or virtual X server (Xvfb) the window is
// an X window; without a display, SDL's dummy video driver stands in. The music plays through
// SDL's dummy audio driver unless SDL_AUDIODRIVER says otherwise.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/music_output.h"
#include "bench/median_report.h"
#include "platform/audio.h"
#include "platform/presenter.h"
#include "shell/globals.h"
#include "shell/program.h"

namespace {

constexpr int kFrames = 60;

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Opens the window and the audio once for every run of a benchmark.
struct Window {
  Window() {
    platform::PresenterOptions options;
    options.windowed = true;
    view = platform::CreateSdlPresenter(options, &error);
    audio = platform::CreateSdlAudioDevice(app::kIntroServerMilliseconds);
  }
  std::unique_ptr<platform::Presenter> view;
  std::unique_ptr<platform::AudioDevice> audio;
  std::string error;
};

void Run(benchmark::State& state, bool polling) {
  static Window window;
  if (window.view == nullptr) {
    state.SkipWithError(("cannot open a window: " + window.error).c_str());
    return;
  }
  double frames = 0.0;
  double wall = 0.0;
  double cpu = 0.0;
  for (auto _ : state) {
    ResetProgramState();
    RunOptions options;
    options.frameLimit = kFrames;
    options.music.enabled = window.audio != nullptr;
    options.music.device = window.audio.get();
    options.music.feederThread = true;
    const auto started = std::chrono::steady_clock::now();
    const double cpuBefore = ProcessCpuSeconds();
    RunResult result;
    if (polling) {
      // The loop as it was: the next pass at once, whether or not anything is due.
      ProgramRun run;
      if (BeginRun(window.view.get(), options, &run)) {
        while (FrameStep(&run)) {
        }
        result = EndRun(&run);
      }
    } else {
      result = RunProgram(window.view.get(), options);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    cpu += ProcessCpuSeconds() - cpuBefore;
    wall += seconds;
    frames += static_cast<double>(result.framesRendered);
    state.SetIterationTime(seconds);
    if (result.exitCode != 0) {
      state.SkipWithError(("the intro did not run: " + result.failure).c_str());
      return;
    }
  }
  state.counters["fps"] = wall > 0 ? frames / wall : 0.0;
  state.counters["cpu_share"] = wall > 0 ? cpu / wall : 0.0;
}

void BM_WindowWaiting(benchmark::State& state) { Run(state, false); }
void BM_WindowPolling(benchmark::State& state) { Run(state, true); }
BENCHMARK(BM_WindowWaiting)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowPolling)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
  }
  // The same frames in the same time, within 2 %; and the waiting loop at most 15 % of one core.
  return bench::RunWithGoals(argc, argv, {{"BM_WindowWaiting", "BM_WindowPolling", 1.02, 0.98}},
                             [](const bench::MedianCollector& medians) {
                               const double waitingFps = medians.CounterMedian("BM_WindowWaiting", "fps");
                               const double pollingFps = medians.CounterMedian("BM_WindowPolling", "fps");
                               const double waitingCpu = medians.CounterMedian("BM_WindowWaiting", "cpu_share");
                               const double pollingCpu = medians.CounterMedian("BM_WindowPolling", "cpu_share");
                               std::printf("  frames a second: waiting %.1f, polling %.1f\n", waitingFps, pollingFps);
                               std::printf("  processor time over wall time: waiting %.1f %%, polling %.1f %%   "
                                           "goal (waiting) <= 15 %%: %s\n",
                                           100 * waitingCpu, 100 * pollingCpu,
                                           waitingCpu > 0 && waitingCpu <= 0.15 ? "met" : "NOT MET");
                             });
}
