// The program-wide objects, constructed at load time in this order and destroyed in reverse at
// exit. The object set and its text reader belong to the effects library.
#include "shell/frame_clock.h"
#include "shell/globals.h"
#include "shell/music.h"
#include "shell/music_setup.h"

Display display;
OffscreenSurface objectSurface;
OffscreenSurface logoSurface;
OffscreenSurface caption1;
OffscreenSurface caption2;
OffscreenSurface caption3;
OffscreenSurface caption4;
FireEffect fire;
float slideX = static_cast<float>(640 + 1);  // the logo starts just beyond the right edge
SineScroller scroller;

uint32_t SceneState = 0;
uint32_t frameState = 0;
float slideSpeed = 0.0f;
vantrel::Song* song = nullptr;
WindowHandle mainWindow = nullptr;
uint32_t lastFrameTime = 0;
MusicSetup musicSetup;
uint32_t frameClock = 0;

uint32_t FrameClockMilliseconds() { return frameClock; }

void ResetProgramState() {
  SceneState = 0;
  frameState = 0;
  slideX = static_cast<float>(screenWidth + 1);
  slideSpeed = 0.0f;
  song = nullptr;
  mainWindow = nullptr;
  lastFrameTime = 0;
  musicSetup = MusicSetup{};
  frameClock = 0;
  objectApproach = -2000;
  for (int i = 0; i < 3; ++i) rotationAngle[i] = 0;
  shell::ClearMessages();
}
