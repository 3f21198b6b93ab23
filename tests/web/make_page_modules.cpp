// Writes the modules the browser suite plays in the page's module player, with the test XM writer:
//   make_page_modules <directory>
//
// listening.xm: 32 channels (the most a module has, for the meters at a phone's width), 16 order
// positions of 16 rows at speed 3 and 125 BPM with no tempo change, so every order lasts 0.96 s
// and the song 15.36 s; where the song is at any moment is known from the order alone. Every
// channel starts a looped note at each pattern's first row and stops it at row 12, so the meters
// move.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/generated_files.h"
#include "tests/support/xm_writer.h"

namespace {

using namespace xmtest;

XmModule listening() {
  XmModule m;
  m.name = "Page listening test";
  m.trackerName = "FastTracker v2.00";
  m.channels = 32;
  m.speed = 3;
  m.bpm = 125;
  m.orders.clear();
  constexpr int orders = 16;
  constexpr int rows = 16;
  for (int order = 0; order < orders; ++order) {
    m.orders.push_back(static_cast<uint8_t>(order));
    XmPattern pattern;
    pattern.rows = rows;
    pattern.notes.resize(static_cast<size_t>(rows) * m.channels);
    for (int channel = 0; channel < m.channels; ++channel) {
      const auto note = static_cast<uint8_t>(25 + (order * 5 + channel * 3) % 48);
      const auto volume = static_cast<uint8_t>(0x10 + 0x08 + (channel * 7 + order) % 0x38);
      pattern.notes[channel] = XmNote{note, 1, volume, 0, 0};
      pattern.notes[12 * m.channels + channel] = XmNote{97, 0, 0, 0, 0};
    }
    m.patterns.push_back(pattern);
  }
  XmInstrument instrument;
  instrument.name = "saw";
  XmSample saw;
  for (int i = 0; i < 32; ++i) saw.pcm.push_back(i * 8 - 128);
  saw.loopType = 1;
  saw.loopLength = 32;
  saw.volume = 24;
  instrument.samples.push_back(saw);
  m.instruments.push_back(instrument);
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_page_modules <directory>\n");
    return 2;
  }
  const GeneratedFiles files{{"listening.xm", writeXm(listening())}};
  return writeOrCheckFiles(files, argv[1], false, "make_page_modules");
}
