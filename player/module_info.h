// What a module says about itself besides its music: its name, the tracker that saved it, its
// sizes and the names of its instruments and samples, as text fit for a terminal.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "player/song.h"

namespace vantrel {

struct ModuleInfo {
  std::string name;
  std::string tracker;
  int channels = 0;
  int orders = 0;        // order positions played
  int patterns = 0;
  int instruments = 0;
  int samples = 0;       // all instruments' samples together
  bool linearFrequencies = false;
  int speed = 0;         // initial ticks per row
  int bpm = 0;           // initial beats per minute
  std::vector<std::string> instrumentNames;
  std::vector<std::vector<std::string>> sampleNames;  // per instrument
};

ModuleInfo moduleInfo(const Song* song);

// A stored name as text: `size` bytes, zero bytes read as spaces, trailing spaces dropped, and
// anything a terminal could take for a control sequence (or that is not ASCII) replaced by '?'.
std::string printableName(const char* stored, size_t size);

}  // namespace vantrel
