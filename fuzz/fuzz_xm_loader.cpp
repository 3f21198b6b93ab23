// Loads arbitrary bytes as an XM module and releases the song: the loader alone, so thousands of
// inputs a second reach its corners (header sizes, packed notes, counts, sample data). Any
// out-of-bounds access, leak, or allocation far beyond the input's size is a finding.
#include <cstddef>
#include <cstdint>

#include "player/loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Song* song = loadSongFromMemory(data, size, nullptr);
  if (song == nullptr) return 0;
  // Walk what was loaded, so a record left half-built shows up here rather than in a player.
  uint32_t sum = 0;
  for (int p = 0; p < song->patternCount; ++p) {
    const Pattern& pattern = song->patterns[p];
    const int64_t notes = int64_t{pattern.rowCount} * (song->channelCount > 0 ? song->channelCount : 0);
    for (int64_t n = 0; n < notes; ++n) sum += pattern.notes[n].note;
  }
  for (int i = 0; i < song->instrumentCount; ++i) {
    const Instrument& in = song->instruments[i];
    for (int j = 0; j < 16; ++j) {
      const Sample* s = in.samples[j];
      if (s->length > 0) sum += static_cast<uint16_t>(s->data[s->loopStart + s->loopLength]);
    }
  }
  releaseSong(song);
  // Uses the sum, so the walk above is not optimised away.
  return sum == 0xFFFFFFFFu ? 1 : 0;
}
