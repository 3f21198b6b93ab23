// The frame loop and the window procedure: pacing by the tick counter, Escape's three hops, the
// frame limit, and the exit status.
#include <gtest/gtest.h>

#include "platform/headless/headless_presenter.h"
#include "shell/globals.h"
#include "shell/messages.h"
#include "shell/program.h"

namespace {

using namespace shell;

struct Counter {
  int frames = 0;
};

void CountFrame(void* context, int64_t, const uint16_t*, int, int) { ++static_cast<Counter*>(context)->frames; }

TEST(FrameLoop, EscapeEndsTheProgramWithStatusZero) {
  ResetProgramState();
  platform::HeadlessPresenter view;
  view.PushEvent({platform::EventType::KeyDown, 'x'});  // any other key leaves it running
  view.PushEvent({platform::EventType::KeyDown, platform::kKeyEscape});
  Counter counter;
  RunOptions options;
  options.frameSink = CountFrame;
  options.frameSinkContext = &counter;
  const RunResult result = RunProgram(&view, options);
  EXPECT_EQ(result.exitCode, 0);
  // Escape posts WM_DESTROY, whose handling posts the quit; the loop keeps rendering until it
  // takes the quit message: one pass per message here, so a handful of frames.
  EXPECT_GE(counter.frames, 2);
  EXPECT_LE(counter.frames, 4);
  EXPECT_FALSE(view.cursorVisible());  // hidden at start-up, never shown again
  EXPECT_EQ(display.ddSurface, nullptr);  // shutdown destroyed the display
}

TEST(FrameLoop, FrameLimitEndsThroughTheEscapePath) {
  ResetProgramState();
  platform::HeadlessPresenter view;
  RunOptions options;
  options.frameLimit = 7;
  const RunResult result = RunProgram(&view, options);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.framesRendered, 7);
  EXPECT_EQ(view.presentedFrames(), 7);
}

// A frame runs only when more than 15 ms have passed since the previous one ended: a clock that
// advances 5 ms per reading gives a frame every fourth reading or so, never two in 15 ms.
TEST(FrameLoop, FramesWaitForSixteenMilliseconds) {
  ResetProgramState();
  platform::HeadlessPresenter slow(0, 5);
  RunOptions options;
  options.frameLimit = 20;
  const RunResult result = RunProgram(&slow, options);
  EXPECT_EQ(result.framesRendered, 20);
  // 20 frames need at least 20 × 16 ms of clock: at 5 ms per reading that is well over 64 readings;
  // the exact count depends on how many readings a pass takes, so check only the lower bound.
  EXPECT_GE(slow.Ticks(), 20u * 16u);
}

// The tick counter wraps past 2^32 - 1 between frames: the unsigned difference keeps frames coming.
TEST(FrameLoop, TickCounterWrapDoesNotStopFrames) {
  ResetProgramState();
  platform::HeadlessPresenter view(0xFFFFFF00u, 16);
  RunOptions options;
  options.frameLimit = 40;
  const RunResult result = RunProgram(&view, options);
  EXPECT_EQ(result.framesRendered, 40);
  EXPECT_LT(view.Ticks(), 0xFFFFFF00u);  // the clock did wrap
}

// The loop waits in the view between passes, but never while a posted message waits to be taken:
// with a limit of 5 frames, passes 1–4 each end in a wait; pass 5 posts the end of the run, pass
// 6 takes it (posting the quit) and pass 7 takes the quit, none of them waiting.
TEST(FrameLoop, WaitsInTheViewOnlyWhenNoMessageIsPending) {
  ResetProgramState();
  platform::HeadlessPresenter view;
  RunOptions options;
  options.frameLimit = 5;
  const RunResult result = RunProgram(&view, options);
  EXPECT_EQ(result.framesRendered, 5);
  EXPECT_EQ(view.waitCalls(), 4);
}

// A driver that cannot block runs the same loop a step at a time: the same frames, the same end.
TEST(FrameStep, StepsDrivenFromOutsideRunTheSameLoop) {
  struct Sums {
    uint64_t hash = 1469598103934665603ull;
    int frames = 0;
  };
  auto sink = [](void* context, int64_t, const uint16_t* pixels, int width, int height) {
    auto* sums = static_cast<Sums*>(context);
    for (int i = 0; i < width * height; i += 97) sums->hash = (sums->hash ^ pixels[i]) * 1099511628211ull;
    ++sums->frames;
  };
  auto options = [&](Sums* sums) {
    RunOptions o;
    o.frameLimit = 30;
    o.music.enabled = false;
    o.frameSink = sink;
    o.frameSinkContext = sums;
    return o;
  };

  ResetProgramState();
  platform::HeadlessPresenter blockingView;
  Sums blocking;
  const RunResult whole = RunProgram(&blockingView, options(&blocking));

  ResetProgramState();
  platform::HeadlessPresenter steppedView;
  Sums stepped;
  ProgramRun run;
  ASSERT_TRUE(BeginRun(&steppedView, options(&stepped), &run));
  int passes = 0;
  while (FrameStep(&run)) ++passes;
  EXPECT_FALSE(FrameStep(&run)) << "a finished run stays finished";
  const RunResult result = EndRun(&run);

  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.framesRendered, whole.framesRendered);
  EXPECT_EQ(stepped.frames, 30);
  EXPECT_EQ(stepped.hash, blocking.hash);
  EXPECT_EQ(passes, 31);  // 30 with a frame, one taking the posted destroy; the quit ends the next
  EXPECT_EQ(steppedView.waitCalls(), 0) << "stepping from outside, nothing waits in the view";
  EXPECT_EQ(display.ddSurface, nullptr) << "EndRun ran the shutdown";
}

TEST(FrameStep, WithoutAWindowThereIsNothingToRun) {
  ResetProgramState();
  ProgramRun run;
  EXPECT_FALSE(BeginRun(nullptr, RunOptions{}, &run));
  EXPECT_EQ(run.result.exitCode, 1);
  EXPECT_EQ(run.result.failure, "cannot open the window");
}

TEST(WindowProcedure, MessagesAreAnsweredAsTheWindowExpects) {
  ResetProgramState();
  platform::HeadlessPresenter view;
  mainWindow = &view;
  EXPECT_EQ(WindowProc(&view, WM_PAINT, 0, 0), 0);
  EXPECT_EQ(WindowProc(&view, WM_CREATE, 0, 0), 0);
  Message m{};
  EXPECT_FALSE(PeekMessage(&m));  // neither posts anything
  WindowProc(&view, WM_KEYDOWN, VK_ESCAPE, 0);
  ASSERT_TRUE(PeekMessage(&m));
  EXPECT_EQ(m.message, WM_DESTROY);
  DispatchMessage(m);
  ASSERT_TRUE(PeekMessage(&m));
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 0u);
  // Closing the view destroys the window the same way.
  view.PushEvent({platform::EventType::Quit, 0});
  ASSERT_TRUE(PeekMessage(&m));
  EXPECT_EQ(m.message, WM_CLOSE);
  DispatchMessage(m);
  ASSERT_TRUE(PeekMessage(&m));
  EXPECT_EQ(m.message, WM_DESTROY);
  ClearMessages();
}

}  // namespace
