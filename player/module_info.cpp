#include "player/module_info.h"

namespace vantrel {

std::string printableName(const char* stored, size_t size) {
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    const auto c = static_cast<unsigned char>(stored[i]);
    text += c == 0 ? ' ' : c < 32 || c >= 127 ? '?' : static_cast<char>(c);
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

ModuleInfo moduleInfo(const Song* song) {
  ModuleInfo info;
  if (song == nullptr) return info;
  info.name = printableName(song->name, sizeof song->name - 1);
  info.tracker = printableName(song->trackerName, sizeof song->trackerName - 1);
  info.channels = song->channelCount;
  info.orders = playedLength(song);
  info.patterns = song->patternCount;
  info.instruments = song->instrumentCount > 0 ? song->instrumentCount : 0;
  info.linearFrequencies = (song->flags & kSongLinearFrequencies) != 0;
  info.speed = song->defaultSpeed;
  info.bpm = song->defaultBpm;
  for (int i = 0; i < info.instruments && song->instruments != nullptr; ++i) {
    const Instrument& instrument = song->instruments[i];
    info.instrumentNames.push_back(printableName(instrument.name, sizeof instrument.name - 1));
    std::vector<std::string> names;
    for (int j = 0; j < instrument.sampleCount && j < kMaxInstrumentSamples; ++j) {
      const Sample* sample = instrument.samples[j];
      names.push_back(sample != nullptr ? printableName(sample->name, sizeof sample->name - 1) : "");
    }
    info.samples += static_cast<int>(names.size());
    info.sampleNames.push_back(std::move(names));
  }
  return info;
}

int patternRowCount(const Song* song, int pattern) {
  if (song == nullptr || pattern < 0 || pattern > 255) return -1;
  if (pattern < song->patternCount && song->patterns != nullptr) return song->patterns[pattern].rowCount;
  for (int i = 0; i < playedLength(song); ++i) {
    if (song->orders[i] == pattern) return orderRowCount(song, i);
  }
  return -1;
}

bool patternCell(const Song* song, int pattern, int row, int channel, vantrel_cell* cell) {
  if (cell == nullptr) return false;
  const int rows = patternRowCount(song, pattern);
  if (rows < 0 || row < 0 || row >= rows || channel < 0 || channel >= song->channelCount) return false;
  *cell = vantrel_cell{};
  const Pattern* stored = pattern < song->patternCount ? &song->patterns[pattern] : nullptr;
  // Rows past those the file holds (a pattern cut short) are empty.
  if (stored == nullptr || stored->notes == nullptr || row >= stored->heldRows) return true;
  const PatternNote& note = stored->notes[static_cast<size_t>(row) * static_cast<size_t>(song->channelCount) +
                                          static_cast<size_t>(channel)];
  // Key-off is held as 255 for playing; the module says 97.
  cell->note = note.note == 255 ? 97 : note.note;
  cell->instrument = note.instrument;
  cell->volume = note.volume;
  cell->effect = note.effect;
  cell->parameter = note.parameter;
  return true;
}

}  // namespace vantrel
