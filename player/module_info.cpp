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

}  // namespace vantrel
