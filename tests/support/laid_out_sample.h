// A sample laid out as the loader lays it out: one zero frame before frame 0, the frames, the
// guard frame at the loop end and padding, in a block of exactly that size (so a read past it is
// a sanitizer's error).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "player/song.h"

namespace xmtest {

struct LaidOutSample {
  LaidOutSample(std::vector<int16_t> frames, uint8_t mode, uint32_t loopStart, uint32_t loopLength)
      : block(frames.size() + 9, 0) {
    std::copy(frames.begin(), frames.end(), block.begin() + 1);
    s.data = block.data() + 1;
    s.length = static_cast<uint32_t>(frames.size());
    s.loopMode = mode;
    s.loopStart = mode == vantrel::kLoopNone ? 0 : loopStart;
    s.loopLength = mode == vantrel::kLoopNone ? s.length : loopLength;
    const uint32_t end = s.loopStart + s.loopLength;
    if (mode == vantrel::kLoopForward) s.data[end] = s.data[s.loopStart];
    if (mode == vantrel::kLoopPingPong) s.data[end] = s.data[end - 1];
  }
  std::vector<int16_t> block;
  vantrel::Sample s{};
};

}  // namespace xmtest
