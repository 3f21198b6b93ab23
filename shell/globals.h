// The program-wide objects and values the spine works on, constructed at load time in this order
// (globals.cpp) and destroyed in reverse at exit, and the one reset that puts them back.
#pragma once

#include <cstdint>

#include "display/screen.h"
#include "display/surface.h"
#include "effects/effects.h"
#include "player/song.h"
#include "shell/messages.h"
// Before the global `song`: the player's and the music's functions name their parameters so.
#include "shell/music.h"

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

// Puts every program-wide value back to its load-time state (tests run several intros in one
// process; the program itself starts once).
void ResetProgramState();
