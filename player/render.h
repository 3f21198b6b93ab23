// Offline rendering: plays a song through the same block render the audio device is fed by, and
// hands the finished 16-bit blocks to the caller instead of a device. Used by xmrender, the tests
// and the fuzz target. One offline render at a time (the player state is process-wide).
#pragma once

#include <cstdint>

#include "player/song.h"

// Sets the output up at `rate` and starts the song from its beginning. False for a null song, a
// rate out of range or when the buffers cannot be allocated.
bool beginOfflineRender(Song* song, int32_t rate);

// Renders the next `frames` stereo frames (left, right) into `out`.
void renderOffline(int16_t* out, int64_t frames);

// Frames handed out so far.
int64_t offlineFramesRendered();

// The output frame at which the song first came back to a row (order position and row) it had
// already played, or -1 while it has not. Rows are noted as their tick-0 is rendered.
int64_t offlineRepeatFrame();

// Ends the render: the song gets its tick handler back and the buffers are released.
void endOfflineRender();
