// The program's entry logic: start-up, the polling frame loop, shutdown.
#include "platform/presenter.h"
#include "player/output.h"
#include "shell/shell.h"

using namespace shell;

RunResult RunProgram(WindowHandle window, const RunOptions& options) {
  RunResult result;
  if (window == nullptr) {
    result.exitCode = 1;
    result.failure = "cannot open the window";
    return result;
  }
  mainWindow = window;
  musicSetup.enabled = options.music;
  musicSetup.device = options.audioDevice;
  musicSetup.feederThread = options.feederThread;

  const bool started = Startup() != 0;
  if (!started) {
    result.failure = StartupFailure();
    PostQuitMessage(0);
  }
  lastFrameTime = mainWindow->Ticks();
  // A limit of no frames at all ends the run before the first one.
  if (options.frameLimit == 0) PostMessage(mainWindow, WM_DESTROY, 0, 0);

  Message message{};
  for (;;) {
    if (PeekMessage(&message)) {
      if (message.message == WM_QUIT) break;
      DispatchMessage(message);
    }
    // The difference is taken unsigned, so a tick counter wrapping past 2^32 - 1 keeps frames coming.
    if (started && mainWindow->Ticks() - lastFrameTime > 15 &&
        (options.frameLimit < 0 || result.framesRendered < options.frameLimit)) {
      RenderFrame();
      ++result.framesRendered;
      // Headless runs render frames as fast as the machine goes, so real time means nothing to
      // them: each frame stands for 16 ms of music instead. The device's position follows this
      // clock, and the feeder is polled right here rather than from its thread (whose real-time
      // polling could never keep up with a clock that runs this fast): every block the device
      // reaches has been rendered at the latest one frame before, and the music is the same on
      // every run.
      frameClock += frameClockStep;
      if (musicSetup.enabled && !musicSetup.feederThread) feedOnce();
      if (options.frameSink != nullptr) {
        options.frameSink(options.frameSinkContext, result.framesRendered, display.ddSurface->pixels.data(),
                          display.ddSurface->width, display.ddSurface->height);
      }
      // Reaching the frame limit ends the run the way Escape does.
      if (result.framesRendered == options.frameLimit) PostMessage(mainWindow, WM_DESTROY, 0, 0);
      lastFrameTime = mainWindow->Ticks();
    }
    // The loop polls without sleeping; a frame is due every 16 ms at the earliest.
  }

  Shutdown();
  // The device belongs to the caller and may go away after this.
  if (musicSetup.device != nullptr) setOutputDevice(nullptr);
  // The quit message carries 0 on every path; a start-up that could not open what it needs is a
  // failure all the same, and says so.
  result.exitCode = started ? static_cast<int>(message.wParam) : 1;
  return result;
}
