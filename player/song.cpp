#include "player/song.h"

Instrument emptyInstrument{};
Sample emptySample{};
