#include "player/song.h"

#include <cstdio>
#include <cstring>

namespace vantrel {

Instrument emptyInstrument{};
Sample emptySample{};

namespace {

// Rows an order position names no pattern for are played as this many empty rows, like the
// patterns a file references but does not store.
constexpr int32_t kEmptyPatternRows = 64;

}  // namespace

SavedBy savedByName(const char* trackerName) {
  char name[21] = {};
  std::strncpy(name, trackerName, 20);
  if (std::strcmp(name, "FastTracker v2.00   ") == 0) return {SavingTracker::kFastTracker2, 0};
  if (std::strcmp(name, "                    ") == 0) return {SavingTracker::kBlank, 0};
  if (std::strncmp(name, "MilkyTracker", 12) == 0) return {SavingTracker::kMilkyTracker, 0};
  if (std::strncmp(name, "FastTracker v 2.00", 18) == 0) return {SavingTracker::kModPlug, modPlugVersion(1, 16, 0, 0)};
  unsigned v[4] = {};
  if (std::sscanf(name, "OpenMPT %u.%u.%u.%u", &v[0], &v[1], &v[2], &v[3]) == 4) {
    for (unsigned& part : v) part &= 0xFF;
    return {SavingTracker::kModPlug, modPlugVersion(v[0], v[1], v[2], v[3])};
  }
  return {SavingTracker::kOther, 0};
}

int32_t playedLength(const Song* song) {
  if (song->songLength <= 0) return 0;
  return song->songLength < 256 ? song->songLength : 256;
}

int32_t restartOrder(const Song* song) {
  if (song->restartPosition < 0 || song->restartPosition >= playedLength(song)) return 0;
  return song->restartPosition;
}

const Pattern* orderPattern(const Song* song, int32_t orderPosition) {
  if (orderPosition < 0 || orderPosition >= 256 || song->patterns == nullptr) return nullptr;
  const int32_t index = song->orders[orderPosition];
  if (index >= song->patternCount) return nullptr;
  return &song->patterns[index];
}

int32_t orderRowCount(const Song* song, int32_t orderPosition) {
  const Pattern* pattern = orderPattern(song, orderPosition);
  return pattern != nullptr ? pattern->rowCount : kEmptyPatternRows;
}

const PatternNote* rowNotes(const Song* song, int32_t orderPosition, int32_t row) {
  const Pattern* pattern = orderPattern(song, orderPosition);
  if (pattern == nullptr || pattern->notes == nullptr || song->channelCount <= 0) return nullptr;
  if (row < 0 || row >= pattern->rowCount || row >= pattern->heldRows) return nullptr;
  return pattern->notes + static_cast<long>(row) * song->channelCount;
}

const Instrument& instrumentAt(const Song* song, uint8_t instrument) {
  if (instrument < song->instrumentCount && song->instruments != nullptr) {
    return song->instruments[instrument];
  }
  return emptyInstrument;
}

Sample* sampleFor(const Song* song, uint8_t instrument, uint8_t note) {
  if (instrument >= song->instrumentCount || song->instruments == nullptr) return &emptySample;
  // Notes are kept below 96 by the row reader; the test guards channels set up by other means.
  if (note >= 96) return &emptySample;
  const Instrument& in = song->instruments[instrument];
  const uint8_t k = in.sampleMap[note];
  if (k >= kMaxInstrumentSamples || in.samples[k] == nullptr) return &emptySample;
  return in.samples[k];
}

}  // namespace vantrel
