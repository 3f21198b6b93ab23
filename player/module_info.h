// What a module says about itself besides its music: its name, the tracker that saved it, its
// sizes and the names of its instruments and samples, as text fit for a terminal.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "player/song.h"
#include "vantrel/vantrel.h"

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

// The pattern data as the module holds it, for the C interface and for pattern views. The rows of
// a pattern: those it holds, 64 for one an order position names that the file does not hold (it
// plays as 64 empty rows), -1 for any other. One cell, with key-off as 97 (as the file says it):
// false for a pattern, row or channel outside the song. Patterns do not change while the song
// plays, so another thread may read them meanwhile.
int patternRowCount(const Song* song, int pattern);
bool patternCell(const Song* song, int pattern, int row, int channel, vantrel_cell* cell);

}  // namespace vantrel
