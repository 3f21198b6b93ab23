// The replayer's clock: the tick handler that the loader installs in every Song.
#pragma once

#include "player/song.h"

// One tick of the song: reads a row on tick 0, runs the continuous effects on the others.
void tickSong(Song* song);
