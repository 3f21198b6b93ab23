#include "player/replayer/channel.h"

#include <cmath>
#include <cstring>

namespace vantrel {

void resetChannels(Channel* channels, int count, Voice* voices) {
  if (count > kChannelTableSize) count = kChannelTableSize;
  if (count > 0) std::memset(static_cast<void*>(channels), 0, sizeof(Channel) * static_cast<size_t>(count));
  for (int i = 0; i < kChannelTableSize; ++i) channels[i].voice = &voices[i];
}

namespace {

// The untuned Amiga period of note k: 13.375 × 2^((132 − k) / 12). The twelfth is kept in single
// precision, which is what makes note 48 come out at exactly 1712.
int untunedAmigaPeriod(int k) {
  const double twelfth = static_cast<double>(1.0f / 12.0f);
  return static_cast<int>(13.375 * std::pow(2.0, static_cast<double>(132 - k) * twelfth));
}

}  // namespace

int amigaPeriod(int note, int finetune) {
  const int p = untunedAmigaPeriod(note);
  if (finetune < 0 && note != 0) {
    // Negative finetune interpolates towards the note below (a longer period).
    return p + (p - untunedAmigaPeriod(note - 1)) * -finetune / -128;
  }
  return p + (p - untunedAmigaPeriod(note + 1)) * finetune / -128;
}

int32_t periodForNote(int realNote, int finetune, bool linearTable) {
  if (linearTable) return 7680 - 64 * realNote - finetune / 2;
  return amigaPeriod(realNote, finetune);
}

int activeChannelCount(const Song* song) {
  if (song->channelCount <= 0) return 0;
  return song->channelCount < kChannelTableSize ? song->channelCount : kChannelTableSize;
}

}  // namespace vantrel
