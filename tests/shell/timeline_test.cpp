// The scene timeline, run headless through the real start-up: positions, durations and
// transitions of every state, traced frame by frame.
#include <gtest/gtest.h>

#include <vector>

#include "platform/headless/headless_presenter.h"
#include "shell/globals.h"
#include "shell/program.h"
#include "shell/startup.h"
#include "shell/timeline.h"

namespace {

struct FrameTrace {
  uint32_t state;       // state the frame ran in
  int32_t drawnX;       // column the logo or caption was drawn at (trunc of slideX before the step)
  float slideSpeed;     // after the frame
  int32_t approachSeen; // objectApproach as AnimateObject saw it
  int32_t angleBefore;
  int32_t angleAfter;
  uint16_t logoProbe;   // back-buffer pixel at column 639, row 120 (inside the logo band, below the fire)
};

// Runs the intro for `frames` frames once, with the logo painted solid so its edge can be seen.
std::vector<FrameTrace> TraceTimeline(int frames) {
  ResetProgramState();
  static platform::HeadlessPresenter view;
  mainWindow = &view;
  EXPECT_EQ(Startup(), 1) << StartupFailure();
  if (uint16_t* logo = logoSurface.Lock()) {
    for (int i = 0; i < logoSurface.width * logoSurface.height; ++i) logo[i] = 0x07E0;
    logoSurface.Unlock();
  }
  std::vector<FrameTrace> trace;
  for (int f = 0; f < frames; ++f) {
    FrameTrace t{};
    t.state = SceneState;
    t.drawnX = static_cast<int32_t>(slideX);
    t.approachSeen = objectApproach;
    t.angleBefore = rotationAngle[0];
    RenderFrame();
    t.slideSpeed = slideSpeed;
    t.angleAfter = rotationAngle[0];
    t.logoProbe = display.ddSurface->pixels[120 * 640 + 639];
    trace.push_back(t);
  }
  Shutdown();
  return trace;
}

class Timeline : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { trace = new std::vector<FrameTrace>(TraceTimeline(1300)); }
  static void TearDownTestSuite() { delete trace; }
  // 1-based frame numbers, as a viewer counts them.
  static const FrameTrace& Frame(int n) { return (*trace)[n - 1]; }
  static int FirstFrameOfState(uint32_t state, int from = 1) {
    for (int n = from; n <= static_cast<int>(trace->size()); ++n)
      if (Frame(n).state == state) return n;
    return -1;
  }
  static int RunLength(int start) {
    int n = start;
    while (n <= static_cast<int>(trace->size()) && Frame(n).state == Frame(start).state) ++n;
    return n - start;
  }
  static std::vector<FrameTrace>* trace;
};
std::vector<FrameTrace>* Timeline::trace = nullptr;

// The logo starts at 641 (wholly off screen), stays at 640 while the speed builds up, and its
// first column shows on frame 6 at x = 639.
TEST_F(Timeline, LogoSlidesInFromBeyondTheRightEdge) {
  EXPECT_EQ(Frame(1).drawnX, 641);
  for (int n = 2; n <= 5; ++n) EXPECT_EQ(Frame(n).drawnX, 640) << n;
  EXPECT_EQ(Frame(6).drawnX, 639);
  EXPECT_EQ(Frame(5).logoProbe, 0);       // nothing of the logo visible yet
  EXPECT_EQ(Frame(6).logoProbe, 0x07E0);  // its first column
  // The last three positions of the slide, accelerating.
  EXPECT_EQ(Frame(111).drawnX, 30);
  EXPECT_EQ(Frame(112).drawnX, 19);
  EXPECT_EQ(Frame(113).drawnX, 8);
}

// State 0 lasts 113 frames; frame 114 shows the logo at rest with the object.
TEST_F(Timeline, LogoStateEndsAfterFrame113) {
  EXPECT_EQ(Frame(113).state, 0u);
  EXPECT_EQ(Frame(114).state, 1u);
  EXPECT_NEAR(Frame(112).slideSpeed, 11.2f, 0.05f);  // 0.1 more every frame: 11.3 on the last one
  EXPECT_FLOAT_EQ(Frame(113).slideSpeed, 0.0f);      // reset on the way into state 1
}

// AnimateObject never runs in state 0, and exactly once per frame from then on (angles + 2).
TEST_F(Timeline, ObjectAnimatesOncePerFrameAfterTheLogo) {
  for (int n = 1; n <= 113; ++n) ASSERT_EQ(Frame(n).angleAfter, 0) << n;
  for (int n = 114; n <= 1300; ++n) ASSERT_EQ(Frame(n).angleAfter - Frame(n).angleBefore, 2) << n;
}

// 40 frames of approach: AnimateObject sees -2000, -1950, …, -50, then 0 for good.
TEST_F(Timeline, ObjectFliesInForFortyFrames) {
  EXPECT_EQ(RunLength(114), 40);
  for (int k = 0; k < 40; ++k) EXPECT_EQ(Frame(114 + k).approachSeen, -2000 + 50 * k);
  EXPECT_EQ(Frame(154).state, 2u);
  for (int n = 154; n <= 1300; ++n) ASSERT_EQ(Frame(n).approachSeen, 0) << n;
}

// The scroller state lasts the 291 drawn frames plus the one that reports the text gone by; the
// captions then take 218, 181, 159 and 177 frames, and the scroller comes back.
TEST_F(Timeline, StatesFollowInOrderWithTheirDurations) {
  EXPECT_EQ(RunLength(154), 292);
  const int first = FirstFrameOfState(6);
  EXPECT_EQ(first, 154 + 292);
  struct Step { uint32_t state; int frames; } steps[] = {{6, 218}, {7, 181}, {8, 159}, {9, 177}};
  int n = first;
  for (const Step& s : steps) {
    EXPECT_EQ(Frame(n).state, s.state);
    EXPECT_EQ(RunLength(n), s.frames) << "state " << s.state;
    n += s.frames;
  }
  EXPECT_EQ(Frame(n).state, 2u);  // back to the scroller, without end
}

// Each caption enters at 640 and slows by 0.033 per frame (640, 634, 628, …); caption 1 is last
// drawn at -300 and the next frame draws caption 2 at 640.
TEST_F(Timeline, CaptionSlidesEnterAtTheRightEdgeAndSteerThroughTheCentre) {
  const int first = FirstFrameOfState(6);
  EXPECT_EQ(Frame(first).drawnX, 640);
  EXPECT_EQ(Frame(first + 1).drawnX, 634);
  EXPECT_EQ(Frame(first + 2).drawnX, 628);
  EXPECT_EQ(Frame(first + 217).drawnX, -300);
  EXPECT_EQ(Frame(first + 218).drawnX, 640);
  EXPECT_EQ(Frame(first + 218).state, 7u);
  // The speed falls while the centre is right of the screen centre, then rises.
  EXPECT_LT(Frame(first + 10).slideSpeed, 6.0f);
  EXPECT_GT(Frame(first + 217).slideSpeed, Frame(first + 150).slideSpeed);
}

// Positions turn into columns by truncation toward zero: -0.7 draws at column 0, not -1.
TEST(TimelineColumns, NegativePositionsTruncateTowardZero) {
  ResetProgramState();
  platform::HeadlessPresenter view;
  mainWindow = &view;
  ASSERT_EQ(Startup(), 1);
  if (uint16_t* p = caption1.Lock()) {
    for (int i = 0; i < 306 * 20; ++i) p[i] = static_cast<uint16_t>(i % 306 + 1);  // column number + 1
    caption1.Unlock();
  }
  SceneState = 6;
  slideX = -0.7f;
  slideSpeed = 0.0f;
  RenderFrame();
  EXPECT_EQ(display.ddSurface->pixels[345 * 640 + 0], 1);  // caption column 0 at screen column 0
  Shutdown();
}

TEST(TimelineStartup, FailedStartupNamesWhatFailedAndRendersNothing) {
  ResetProgramState();
  platform::HeadlessPresenter view;
  view.PushEvent({platform::EventType::KeyDown, 'a'});
  const RunResult result = RunProgram(nullptr, RunOptions{});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.failure, "cannot open the window");
}

}  // namespace
