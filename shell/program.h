// The program: start-up, the frame loop and shutdown for one run on a view, as one call or as a
// step that a driver repeats.
#pragma once

#include <cstdint>
#include <string>

#include "shell/globals.h"
#include "shell/messages.h"
#include "shell/music_setup.h"

struct RunOptions {
  int64_t frameLimit = -1;   // stop after this many frames (through the Escape path); -1: never
  MusicSetup music;          // whether there is music, the device it plays through and its pacing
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
