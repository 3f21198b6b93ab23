// The --trace file: one line per rendered frame, "frame state slideX slideSpeed approach" (the
// scene state the frame was drawn in, the slide's position and speed to three decimals, the 3D
// object's approach), for scripts and tests that follow the timeline.
#pragma once

#include <cstdint>
#include <cstdio>

namespace app {

// Writes frame `frame`'s line from the program-wide values as the frame left them.
void WriteTraceLine(std::FILE* file, int64_t frame);

}  // namespace app
