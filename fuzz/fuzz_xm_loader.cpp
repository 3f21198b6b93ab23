// Loads arbitrary bytes as an XM module, with the intro's reading and with the trackers' (which
// recovers what it can from damaged and cut-short files), and releases the songs: the loader alone,
// so thousands of inputs a second reach its corners (header sizes, layouts, packed notes, counts,
// sample data). Any out-of-bounds access, leak, or allocation far beyond the input's size is a
// finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "player/loader.h"

using namespace vantrel;

namespace {

// Walks what was loaded, so a record left half-built shows up here rather than in a player: the
// ends of every pattern's notes (the address sanitizer guards what lies beyond them), every
// sample's guard frame, and the sample each distinct entry of a note map leads to. Kept to what
// can be half-built or reached by a note, so the loader, not the walk, takes the fuzzer's time.
uint32_t walk(const Song* song) {
  uint32_t sum = 0;
  const int64_t channels = song->channelCount > 0 ? song->channelCount : 0;
  for (int p = 0; p < song->patternCount; ++p) {
    // Orders name patterns 0 to 255; of the rest, the last.
    if (p > 255 && p + 1 < song->patternCount) continue;
    const Pattern& pattern = song->patterns[p];
    if (pattern.heldRows > pattern.rowCount || (pattern.heldRows > 0 && pattern.notes == nullptr)) __builtin_trap();
    const int64_t notes = int64_t{pattern.heldRows} * channels;
    if (notes > 0) sum += pattern.notes[0].note + pattern.notes[notes - 1].note;
  }
  for (int i = 0; i < song->instrumentCount; ++i) {
    // Notes reach the first 128 instruments; of the rest (which the intro's reading keeps), the last.
    if (i >= kMaxNamedInstruments && i + 1 < song->instrumentCount) continue;
    const Instrument& in = song->instruments[i];
    if (in.sampleCount < 0 || in.sampleCount > kMaxInstrumentSamples) __builtin_trap();
    for (int j = 0; j < kMaxInstrumentSamples; ++j) {
      const Sample* s = in.samples[j];
      if (s == nullptr) {
        if (j < in.sampleCount) __builtin_trap();  // a sample it holds is always there
        continue;
      }
      if (s->length > 0) sum += static_cast<uint16_t>(s->data[s->loopStart + s->loopLength]);
    }
    for (int note = 0; note < 96; ++note) {
      if (note > 0 && in.sampleMap[note] == in.sampleMap[note - 1]) continue;
      sum += sampleFor(song, static_cast<uint8_t>(i), static_cast<uint8_t>(note))->length;
    }
  }
  return sum;
}

// VANTREL_FUZZ_READING=intro or =tracker fuzzes one reading alone (to measure it); both by default.
bool readingWanted(bool recover) {
  static const char* only = std::getenv("VANTREL_FUZZ_READING");
  if (only == nullptr) return true;
  return std::strcmp(only, recover ? "tracker" : "intro") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t sum = 0;
  for (const bool recover : {false, true}) {
    if (!readingWanted(recover)) continue;
    std::string error;
    std::string warnings;
    LoadOptions options;
    options.recover = recover;
    options.warnings = &warnings;
    Song* song = loadSongFromMemory(data, size, &error, options);
    if (song == nullptr) {
      // A failure always says why; the trackers' reading never warns about a file it refused.
      if (error.empty()) __builtin_trap();
      continue;
    }
    if (!recover && !warnings.empty()) __builtin_trap();  // the intro's reading never warns
    sum += walk(song);
    releaseSong(song);
  }
  // Uses the sum, so the walks above are not optimised away.
  return sum == 0xFFFFFFFFu ? 1 : 0;
}
