// The program's entry logic: start-up, the frame loop (as a step that a driver repeats), shutdown.
#include "platform/presenter.h"
#include "shell/frame_clock.h"
#include "shell/music.h"
#include "shell/program.h"
#include "shell/startup.h"
#include "shell/timeline.h"

using namespace shell;

bool BeginRun(WindowHandle window, const RunOptions& options, ProgramRun* run) {
  *run = ProgramRun{};
  run->options = options;
  if (window == nullptr) {
    run->result.exitCode = 1;
    run->result.failure = "cannot open the window";
    return false;
  }
  mainWindow = window;
  musicSetup = options.music;

  run->started = Startup() != 0;
  if (!run->started) {
    run->result.failure = StartupFailure();
    PostQuitMessage(0);
  }
  lastFrameTime = mainWindow->Ticks();
  // A limit of no frames at all ends the run before the first one.
  if (options.frameLimit == 0) PostMessage(mainWindow, WM_DESTROY, 0, 0);
  return true;
}

bool FrameStep(ProgramRun* run) {
  if (run->finished) return false;
  const RunOptions& options = run->options;
  RunResult& result = run->result;
  if (PeekMessage(&run->message)) {
    if (run->message.message == WM_QUIT) {
      run->finished = true;
      return false;
    }
    DispatchMessage(run->message);
  }
  // The difference is taken unsigned, so a tick counter wrapping past 2^32 - 1 keeps frames coming.
  if (run->started && mainWindow->Ticks() - lastFrameTime >= kFrameInterval &&
      (options.frameLimit < 0 || result.framesRendered < options.frameLimit)) {
    RenderFrame();
    ++result.framesRendered;
    // Headless runs render frames as fast as the machine goes, so real time means nothing to
    // them: each frame stands for 16 ms of music instead. The device's position follows this
    // clock, and the feeder is polled right here rather than from its thread (whose real-time
    // polling could never keep up with a clock that runs this fast): every block the device
    // reaches has been rendered at the latest one frame before, and the music is the same on
    // every run.
    frameClock += kFrameClockStep;
    if (musicSetup.enabled && !musicSetup.feederThread) feedOnce();
    if (options.frameSink != nullptr) {
      options.frameSink(options.frameSinkContext, result.framesRendered, display.ddSurface->pixels.data(),
                        display.ddSurface->width, display.ddSurface->height);
    }
    // Reaching the frame limit ends the run the way Escape does.
    if (result.framesRendered == options.frameLimit) PostMessage(mainWindow, WM_DESTROY, 0, 0);
    lastFrameTime = mainWindow->Ticks();
  }
  return true;
}

RunResult EndRun(ProgramRun* run) {
  Shutdown();
  // The device belongs to the caller and may go away after this.
  if (musicSetup.device != nullptr) setOutputDevice(nullptr);
  // The quit message carries 0 on every path; a start-up that could not open what it needs is a
  // failure all the same, and says so.
  run->result.exitCode = run->started ? static_cast<int>(run->message.wParam) : 1;
  return run->result;
}

RunResult RunProgram(WindowHandle window, const RunOptions& options) {
  ProgramRun run;
  if (!BeginRun(window, options, &run)) return run.result;
  while (FrameStep(&run)) {
    // A posted message is taken by the very next pass; otherwise nothing can happen before the
    // next frame is due or input arrives, and the view sleeps until then instead of the loop
    // spinning. A view without real time (headless) does not wait.
    if (!MessagesPending()) mainWindow->WaitUntilTick(NextFrameTick());
  }
  return EndRun(&run);
}
