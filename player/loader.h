// The XM module loader: reads a module through the installed module source into a Song, and
// releases it again.
#pragma once

#include <cstdint>

#include "player/song.h"

// Opens `name` through the module source, parses it and returns the song, or null on failure;
// loadSongError() then says why. The song's tick handler is tickSong.
Song* loadSong(const char* name);

// The reason the last loadSong failed, in words ("not an XM module", "instrument 3 has 17
// samples; at most 16", ...); an empty string after a successful load.
const char* loadSongError();

// Stops playback (through freeSongStopHook) and releases the song with everything it owns.
// False for a null song.
bool freeSong(Song* song);

// Called by freeSong before it releases anything, so no block render can still be reading the
// song. The audio output installs its stopPlayback here when playback starts; while it is null
// (no output linked, as in tests and tools that only load) freeSong has nothing to stop.
extern void (*freeSongStopHook)(Song* song);

// Sample data blocks carry one zero frame before frame 0 (so a ping-pong turn at a loop starting
// at 0 reads silence, not foreign memory) and 8 frames after `frames` (guard frame and padding).
// The pointer returned addresses frame 0; null when frames is 0 or memory runs out.
int16_t* allocateSampleData(uint32_t frames);
void releaseSampleData(int16_t* data);
