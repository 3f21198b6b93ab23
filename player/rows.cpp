#include "player/replayer.h"

// Placeholder until row processing lands: a song ticks without reading its rows.
void tickSong(Song* song) { (void)song; }
