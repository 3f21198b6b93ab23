// The program's spine: the window messages, the frame loop, start-up and shutdown in their fixed
// order, the scene timeline, and the program-wide objects they work on.
#pragma once

#include <cstdint>
#include <string>

#include "display/screen.h"
#include "display/surface.h"
#include "effects/effects.h"
#include "player/song.h"

namespace platform {
class AudioDevice;
class Presenter;
}

// --- Window messages -------------------------------------------------------------------------
// The loop and the window procedure speak in these messages; the platform layer's input events
// arrive as key-down and close messages. The numbers are the system's own: where <windows.h> has
// been included first its macros serve, with the same values. The functions live in the shell's
// namespace, and the function-like macros <windows.h> defines over their names (PeekMessage for
// PeekMessageA, ...) are undone here, so a file may include both headers (<windows.h> first).
#ifndef WM_CREATE
constexpr uint32_t WM_CREATE = 0x0001;
#endif
#ifndef WM_DESTROY
constexpr uint32_t WM_DESTROY = 0x0002;
#endif
#ifndef WM_PAINT
constexpr uint32_t WM_PAINT = 0x000F;
#endif
#ifndef WM_CLOSE
constexpr uint32_t WM_CLOSE = 0x0010;
#endif
#ifndef WM_QUIT
constexpr uint32_t WM_QUIT = 0x0012;
#endif
#ifndef WM_KEYDOWN
constexpr uint32_t WM_KEYDOWN = 0x0100;
#endif
#ifndef VK_ESCAPE
constexpr int VK_ESCAPE = 27;
#endif
#undef PeekMessage
#undef DispatchMessage
#undef PostMessage
#undef DefWindowProc

namespace shell {

using WindowHandle = platform::Presenter*;

struct Message {
  WindowHandle window;
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

// Takes at most one message: posted messages first, then the view's input. False when none.
bool PeekMessage(Message* message);
void DispatchMessage(const Message& message);
void PostMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
void PostQuitMessage(int exitCode);
intptr_t DefWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t WindowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Drops every pending message (a new run starts with an empty queue).
void ClearMessages();
// True while posted messages wait to be taken (input still in the view does not count).
bool MessagesPending();

}  // namespace shell

using shell::WindowHandle;

// --- Program-wide objects ----------------------------------------------------------------------
extern Display display;
extern OffscreenSurface objectSurface;
extern OffscreenSurface logoSurface;
extern OffscreenSurface caption1;
extern OffscreenSurface caption2;
extern OffscreenSurface caption3;
extern OffscreenSurface caption4;
extern FireEffect fire;
extern float slideX;
extern SineScroller scroller;

extern uint32_t SceneState;
extern uint32_t frameState;  // the state the last rendered frame was drawn in
extern float slideSpeed;
extern vantrel::Song* song;
extern WindowHandle mainWindow;
extern uint32_t lastFrameTime;

// How start-up sets up the music (not a setting of the intro itself: the program and the tests
// choose the device and the pacing).
struct MusicSetup {
  bool enabled = true;                       // false: no module source, no device, no song; silent
  platform::AudioDevice* device = nullptr;   // null: a null device on the frame clock
  // true: the feeder thread refills the ring in real time (a window run). false: the frame loop
  // polls the feeder after every frame, the device running on the frame clock (headless runs).
  bool feederThread = false;
};
extern MusicSetup musicSetup;

// Virtual time for headless runs: 16 ms per rendered frame (the loop's frame period), from 0.
constexpr uint32_t frameClockStep = 16;
extern uint32_t frameClock;
uint32_t FrameClockMilliseconds();

// Puts every program-wide value back to its load-time state (tests run several intros in one
// process; the program itself starts once).
void ResetProgramState();

// --- Start-up, frame, shutdown ----------------------------------------------------------------
// 1 when everything essential was created; 0 otherwise, with what failed in StartupFailure().
int Startup();
const std::string& StartupFailure();
int Shutdown();
int RenderFrame();

// --- The program -------------------------------------------------------------------------------
struct RunOptions {
  int64_t frameLimit = -1;   // stop after this many frames (through the Escape path); -1: never
  bool music = true;         // install the module source, open the audio output, play the song
  // Where the music goes (owned by the caller); null: a null device on the frame clock.
  platform::AudioDevice* audioDevice = nullptr;
  // Refill the ring from the feeder thread in real time (window runs); otherwise the frame loop
  // polls the feeder after every frame and the music keeps to the frame clock (headless runs).
  bool feederThread = false;
  // Called after every rendered frame with the back buffer (frame numbers from 1).
  void (*frameSink)(void* context, int64_t frame, const uint16_t* pixels, int width, int height) = nullptr;
  void* frameSinkContext = nullptr;
};

struct RunResult {
  int exitCode = 0;          // 0 after Escape or the frame limit; 1 when start-up failed
  int64_t framesRendered = 0;
  std::string failure;       // what could not be opened, when exitCode is 1 (e.g. "cannot open the
                             // audio output: ...")
};

// Runs the intro on `window` until Escape (or the frame limit): start-up, frame loop, shutdown.
// Between passes of the loop it sleeps in the view until the next frame is due or input arrives.
RunResult RunProgram(WindowHandle window, const RunOptions& options);

// --- The frame loop as a step ------------------------------------------------------------------
// RunProgram is BeginRun, FrameStep over and over, and EndRun. A driver that cannot block (a
// browser's animation-frame callback) calls the three itself, FrameStep once or more per callback.

// What one run keeps between passes of the loop.
struct ProgramRun {
  RunOptions options;
  RunResult result;
  bool started = false;   // start-up got everything essential; frames may run
  bool finished = false;  // the quit message has been taken
  shell::Message message{};  // the last message taken; the quit message once finished
};

// A frame falls due once more than 15 ms have passed since the previous one ended.
constexpr uint32_t kFrameInterval = 16;

// Start-up and what comes before the first pass. False when there is nothing to run (no window);
// run->result then says why, and neither FrameStep nor EndRun is to be called.
bool BeginRun(WindowHandle window, const RunOptions& options, ProgramRun* run);
// One pass of the frame loop: takes at most one message (leaving the loop on the quit message),
// and whether or not one was taken, renders a frame when one is due and hands it to the frame
// sink, posting the end of the run when the frame limit is reached. False once the quit message
// has been taken: the run is over and EndRun is due.
bool FrameStep(ProgramRun* run);
// The tick from which the next frame is due.
inline uint32_t NextFrameTick() { return lastFrameTime + kFrameInterval; }
// Shutdown, and the run's result.
RunResult EndRun(ProgramRun* run);
