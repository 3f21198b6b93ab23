// The module player's interface: module sources, loading, the song model, mixing and playback.
// The player depends on neither the display nor SDL.
#pragma once

#include "player/channel.h"
#include "player/loader.h"
#include "player/mixer.h"
#include "player/output.h"
#include "player/replayer.h"
#include "player/song.h"
#include "player/source.h"
