// Writes the seed corpus of the XM loader fuzz target: a handful of small modules made with the
// test XM writer, each exercising a different part of the format.
//   make_xm_seeds <directory>          write the modules
//   make_xm_seeds --check <directory>  exit 1 naming each module that is missing or differs
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/generated_files.h"
#include "tests/support/xm_writer.h"

namespace {

using namespace xmtest;

std::vector<int32_t> wave(int frames, int amplitude, int period) {
  std::vector<int32_t> v;
  for (int i = 0; i < frames; ++i) v.push_back((i % period) * 2 * amplitude / period - amplitude);
  return v;
}

XmModule envelopesAndLoops() {
  XmModule m = simpleModule();
  m.channels = 4;
  m.orders = {0, 1, 0};
  XmPattern p;
  p.rows = 8;
  p.notes.resize(32);
  p.notes[0] = XmNote{49, 1, 0x40, 0x04, 0x44};
  p.notes[5] = XmNote{61, 2, 0, 0x0A, 0x0F};
  p.notes[12] = XmNote{97, 0, 0, 0, 0};
  p.notes[17] = XmNote{37, 1, 0xC8, 0x01, 0x10};
  m.patterns.push_back(p);

  XmInstrument& in = m.instruments[0];
  in.volumeEnvelope.points = {{0, 64}, {8, 32}, {16, 48}, {32, 0}};
  in.volumeEnvelope.type = 7;
  in.volumeEnvelope.sustainPoint = 1;
  in.volumeEnvelope.loopStart = 1;
  in.volumeEnvelope.loopEnd = 2;
  in.panningEnvelope.points = {{0, 0}, {10, 64}};
  in.panningEnvelope.type = 1;
  in.vibratoType = 1;
  in.vibratoSweep = 8;
  in.vibratoDepth = 4;
  in.vibratoRate = 16;
  in.fadeout = 0x0400;

  XmInstrument second;
  XmSample pingpong;
  pingpong.sixteenBit = true;
  pingpong.pcm = wave(64, 20000, 16);
  pingpong.loopType = 2;
  pingpong.loopStart = 0;
  pingpong.loopLength = 64;
  pingpong.finetune = -20;
  pingpong.relativeNote = 12;
  XmSample forward;
  forward.pcm = wave(48, 100, 12);
  forward.loopType = 1;
  forward.loopStart = 16;
  forward.loopLength = 32;
  second.samples = {pingpong, forward};
  for (int i = 48; i < 96; ++i) second.sampleMap[i] = 1;
  m.instruments.push_back(second);
  return m;
}

XmModule oddLayouts() {
  XmModule m = simpleModule();
  m.orders = {0, 3, 1};  // pattern 3 is not stored
  XmPattern unpacked;
  unpacked.rows = 2;
  unpacked.unpacked = true;
  unpacked.notes = {XmNote{0, 1, 0x10, 0x0F, 3}, XmNote{12, 1, 0, 0, 0}};
  XmPattern empty;
  empty.rows = 16;
  empty.zeroPackedSize = true;
  m.patterns.push_back(unpacked);
  m.patterns.push_back(empty);

  XmInstrument short29;
  short29.headerSizeOverride = 29;
  XmInstrument short33;
  short33.headerSizeOverride = 33;
  XmInstrument oddSixteen;
  XmSample odd;
  odd.sixteenBit = true;
  odd.pcm = {1000, -1000, 2000};
  odd.lengthBytesOverride = 7;
  odd.loopType = 1;
  odd.loopLength = 3;
  XmSample past;
  past.pcm = wave(20, 60, 5);
  past.loopType = 2;
  past.loopStart = 15;
  past.loopLength = 10;  // reaches past the end
  oddSixteen.samples = {odd, past};
  m.instruments = {short29, m.instruments[0], short33, oddSixteen};
  return m;
}

XmModule amigaAndTruncated() {
  XmModule m = envelopesAndLoops();
  m.flags = 0;
  m.bpm = 90;
  m.speed = 3;
  std::vector<uint8_t> whole = writeXm(m);
  m.truncateTo = static_cast<int64_t>(whole.size()) - 50;  // cut inside the last sample's data
  return m;
}

XmModule tinyLoops() {
  XmModule m = simpleModule();
  XmSample one;
  one.pcm = {50};
  one.loopType = 1;
  one.loopLength = 1;
  XmSample two;
  two.pcm = {-50, 50};
  two.loopType = 2;
  two.loopLength = 2;
  m.instruments[0].samples = {one, two};
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
  if (!(argc == 2 || check)) {
    std::fprintf(stderr, "usage: %s [--check] <directory>\n", argv[0]);
    return 2;
  }
  const std::pair<const char*, XmModule> seeds[] = {
      {"simple.xm", simpleModule()},
      {"envelopes_and_loops.xm", envelopesAndLoops()},
      {"odd_layouts.xm", oddLayouts()},
      {"amiga_truncated.xm", amigaAndTruncated()},
      {"tiny_loops.xm", tinyLoops()},
  };
  xmtest::GeneratedFiles files;
  for (const auto& [name, module] : seeds) files.emplace_back(name, writeXm(module));
  return xmtest::writeOrCheckFiles(files, argv[argc - 1], check, "make_xm_seeds");
}
