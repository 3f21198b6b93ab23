// The intro on the Win32 view: the window as the program registers and creates it, its messages
// as the shell receives them, Escape ending a real run (DirectDraw and wave-out) with the feeder
// thread joined, and the feeder's time-critical priority. This file also shows that the shell's
// message names live beside <windows.h> (GDI left out: its Polygon function would hide the 3D
// object's Polygon).
#define NOGDI
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "platform/audio.h"
#include "platform/presenter.h"
#include "platform/thread.h"
#include "platform/win32/win32.h"
#include "shell/globals.h"
#include "shell/messages.h"
#include "shell/music.h"
#include "shell/program.h"

namespace {

std::unique_ptr<platform::Presenter> OpenWindow() {
  std::string error;
  auto view = platform::CreateWin32Presenter(platform::PresenterOptions{}, nullptr, &error);
  EXPECT_NE(view, nullptr) << error;
  return view;
}

TEST(Win32Window, IsTheBorderlessPopupAtTheOriginWithTheClassStyles) {
  auto view = OpenWindow();
  ASSERT_NE(view, nullptr);
  HWND window = FindWindowA("WINCLASS1", "Vantrel DirectDraw Wrapper");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(GetClassLongPtrA(window, GCL_STYLE), CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_OWNDC);
  const auto style = static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE));
  EXPECT_EQ(style & (WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_THICKFRAME), static_cast<DWORD>(WS_POPUP | WS_VISIBLE));
  RECT area;
  ASSERT_TRUE(GetWindowRect(window, &area));
  EXPECT_EQ(area.left, 0);
  EXPECT_EQ(area.top, 0);
  EXPECT_EQ(area.right - area.left, 640);
  EXPECT_EQ(area.bottom - area.top, 480);
  const uint32_t before = GetTickCount();
  const uint32_t ticks = view->Ticks();
  EXPECT_LE(ticks - before, 1000u);  // the system's millisecond count
}

TEST(Win32Window, KeysAndClosingArriveAsTheShellsEventsAndTheWindowStays) {
  auto view = OpenWindow();
  ASSERT_NE(view, nullptr);
  HWND window = FindWindowA("WINCLASS1", nullptr);
  ASSERT_NE(window, nullptr);
  PostMessageA(window, WM_KEYDOWN, 'A', 0);
  PostMessageA(window, WM_KEYDOWN, VK_ESCAPE, 0);
  PostMessageA(window, WM_CLOSE, 0, 0);
  std::vector<platform::Event> events;
  platform::Event event;
  // One message per poll, and other messages (paint, activation) give no event: poll a while.
  for (int i = 0; i < 1000 && events.size() < 3; ++i) {
    if (view->PollEvent(&event)) events.push_back(event);
  }
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].type, platform::EventType::KeyDown);
  EXPECT_EQ(events[0].key, 'A');
  EXPECT_EQ(events[1].key, platform::kKeyEscape);
  EXPECT_EQ(events[2].type, platform::EventType::Quit);
  EXPECT_TRUE(IsWindow(window));  // the shell decides when the program ends

  // The shell turns the close into its own destroy and quit messages, as for Escape.
  shell::Message message{};
  mainWindow = view.get();
  shell::WindowProc(view.get(), WM_CLOSE, 0, 0);
  ASSERT_TRUE(shell::PeekMessage(&message));
  EXPECT_EQ(message.message, static_cast<uint32_t>(WM_DESTROY));
  shell::ClearMessages();
  mainWindow = nullptr;
}

struct EscapeAt {
  HWND window;
  int64_t frame;
};

void PressEscapeAt(void* context, int64_t frame, const uint16_t*, int, int) {
  auto* at = static_cast<EscapeAt*>(context);
  if (frame == at->frame) PostMessageA(at->window, WM_KEYDOWN, VK_ESCAPE, 0);
}

TEST(Win32Program, EscapeEndsARealRunWithStatusZeroAndTheFeederJoined) {
  ResetProgramState();
  auto view = OpenWindow();
  ASSERT_NE(view, nullptr);
  auto audio = platform::CreateWaveOutAudioDevice();
  EscapeAt at{FindWindowA("WINCLASS1", nullptr), 20};
  RunOptions options;
  options.music.device = audio.get();
  options.music.feederThread = true;
  options.frameSink = PressEscapeAt;
  options.frameSinkContext = &at;
  const RunResult result = RunProgram(view.get(), options);
  EXPECT_EQ(result.exitCode, 0) << result.failure;
  // Escape goes through the window's queue, the shell's destroy and then its quit: a frame or two
  // may still be rendered on the way.
  EXPECT_GE(result.framesRendered, 20);
  EXPECT_LE(result.framesRendered, 25);
  EXPECT_FALSE(feederThreadRunning());
  EXPECT_GT(introPlayback.outputFramesPlayed(), 0u);  // the wave-out device was playing the ring
  ResetProgramState();
}

TEST(Win32Program, TheFeederRaisesItselfToTimeCriticalPriority) {
  bool raised = false;
  int priority = 0;
  std::thread feeder([&] {
    raised = platform::RaiseCurrentThreadPriority();
    priority = GetThreadPriority(GetCurrentThread());
  });
  feeder.join();
  EXPECT_TRUE(raised);
  EXPECT_EQ(priority, THREAD_PRIORITY_TIME_CRITICAL);
}

}  // namespace
