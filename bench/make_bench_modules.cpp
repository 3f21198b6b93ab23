// Writes the behaviour modules of bench/modules: one small XM module per playback behaviour, made
// with the test XM writer, for bench/peer_compare.py to play through xmrender and the other module
// players side by side. Each module is a few seconds to ~20 s of sustained tones, so the band
// spectra and levels have something to measure, and isolates one behaviour. The folder's README.md
// is written from the same table, so it always describes what the files hold.
//   make_bench_modules <directory>          write every module and README.md
//   make_bench_modules --check <directory>  exit 1 naming each file that is missing or differs
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/generated_files.h"
#include "tests/support/xm_writer.h"

namespace {

using namespace xmtest;

// ---------------------------------------------------------------------------------------------
// Notes and effects

constexpr uint8_t keyOff = 97;

// "C-4", "F#5" -> 1..96 (C-0 is 1); "off" -> key-off.
uint8_t note(const char* name) {
  if (std::strcmp(name, "off") == 0) return keyOff;
  static const char* const names[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
  for (int semitone = 0; semitone < 12; ++semitone) {
    if (std::strncmp(name, names[semitone], 2) == 0) return static_cast<uint8_t>(1 + (name[2] - '0') * 12 + semitone);
  }
  std::fprintf(stderr, "bad note name %s\n", name);
  std::abort();
}

// Effect column codes; the letters are FastTracker 2's names.
enum Fx : uint8_t {
  arpeggio = 0x0,
  portaUp = 0x1,
  portaDown = 0x2,
  tonePorta = 0x3,
  vibrato = 0x4,
  tremolo = 0x7,
  setPan = 0x8,
  sampleOffset = 0x9,
  volSlide = 0xA,
  setVolume = 0xC,
  patternBreak = 0xD,
  extended = 0xE,
  speedTempo = 0xF,
  globalVolume = 16,  // G
  globalSlide = 17,   // H
  keyOffAt = 20,      // K
  envelopePos = 21,   // L
  panSlide = 25,      // P
  multiRetrig = 27,   // R
  tremor = 29,        // T
  extraFine = 33,     // X
};

uint8_t ext(int sub, int x) { return static_cast<uint8_t>((sub << 4) | x); }

// Volume column bytes.
uint8_t vSet(int v) { return static_cast<uint8_t>(0x10 + v); }  // 0..64
uint8_t vSlideDown(int x) { return static_cast<uint8_t>(0x60 + x); }
uint8_t vSlideUp(int x) { return static_cast<uint8_t>(0x70 + x); }
uint8_t vFineDown(int x) { return static_cast<uint8_t>(0x80 + x); }
uint8_t vFineUp(int x) { return static_cast<uint8_t>(0x90 + x); }
uint8_t vVibSpeed(int x) { return static_cast<uint8_t>(0xA0 + x); }
uint8_t vVibDepth(int x) { return static_cast<uint8_t>(0xB0 + x); }
uint8_t vPan(int x) { return static_cast<uint8_t>(0xC0 + x); }
uint8_t vPanLeft(int x) { return static_cast<uint8_t>(0xD0 + x); }
uint8_t vPanRight(int x) { return static_cast<uint8_t>(0xE0 + x); }
uint8_t vPorta(int x) { return static_cast<uint8_t>(0xF0 + x); }

// One pattern being written: cells addressed by row and channel.
class Grid {
 public:
  Grid(int rows, int channels) : rows_(rows), channels_(channels), notes_(static_cast<size_t>(rows * channels)) {}

  XmNote& at(int row, int channel) { return notes_.at(static_cast<size_t>(row * channels_ + channel)); }
  void play(int row, int channel, const char* name, int instrument = 0, int volume = 0, int effect = 0, int parameter = 0) {
    at(row, channel) = XmNote{note(name), static_cast<uint8_t>(instrument), static_cast<uint8_t>(volume),
                              static_cast<uint8_t>(effect), static_cast<uint8_t>(parameter)};
  }
  void fx(int row, int channel, int effect, int parameter) {
    at(row, channel).effect = static_cast<uint8_t>(effect);
    at(row, channel).parameter = static_cast<uint8_t>(parameter);
  }
  void vol(int row, int channel, int volume) { at(row, channel).volume = static_cast<uint8_t>(volume); }
  void instrument(int row, int channel, int instrument) { at(row, channel).instrument = static_cast<uint8_t>(instrument); }

  XmPattern pattern() const {
    XmPattern p;
    p.rows = rows_;
    p.notes = notes_;
    return p;
  }

 private:
  int rows_;
  int channels_;
  std::vector<XmNote> notes_;
};

// ---------------------------------------------------------------------------------------------
// Samples and instruments

constexpr double twoPi = 6.283185307179586;
constexpr int cycle = 64;  // frames per cycle: C-4 (8363 Hz) sounds at about 131 Hz
constexpr int peak = 10000;

// One cycle of a tone made of the given harmonic amplitudes, scaled to a peak of 1.
std::vector<double> harmonicCycle(const std::vector<double>& harmonics) {
  std::vector<double> v(cycle, 0.0);
  double top = 0.0;
  for (int i = 0; i < cycle; ++i) {
    for (size_t k = 0; k < harmonics.size(); ++k) v[static_cast<size_t>(i)] += harmonics[k] * std::sin(twoPi * static_cast<double>((k + 1) * static_cast<size_t>(i)) / cycle);
    top = std::max(top, std::fabs(v[static_cast<size_t>(i)]));
  }
  for (double& x : v) x /= top;
  return v;
}

const std::vector<double> bright = {1.0, 0.5, 0.33, 0.25, 0.2, 0.16};
const std::vector<double> hollow = {1.0, 0.0, 0.4, 0.0, 0.25, 0.0, 0.15};
const std::vector<double> soft = {1.0, 0.15};

XmSample looped(const std::vector<double>& harmonics, const std::string& name) {
  XmSample s;
  s.name = name;
  s.sixteenBit = true;
  for (double x : harmonicCycle(harmonics)) s.pcm.push_back(static_cast<int32_t>(std::lround(x * peak)));
  s.loopType = 1;
  s.loopStart = 0;
  s.loopLength = cycle;
  return s;
}

// A plucked tone: the bright cycle decaying over 200 cycles (about 1.5 s at C-4), not looped.
XmSample pluckSample() {
  XmSample s;
  s.name = "pluck";
  s.sixteenBit = true;
  const std::vector<double> wave = harmonicCycle(bright);
  const int frames = cycle * 200;
  for (int i = 0; i < frames; ++i) {
    const double decay = std::exp(-5.0 * i / frames);
    s.pcm.push_back(static_cast<int32_t>(std::lround(wave[static_cast<size_t>(i % cycle)] * decay * peak)));
  }
  return s;
}

// A drum: a falling low thump and a burst of noise, about 0.5 s at C-4, not looped.
XmSample drumSample() {
  XmSample s;
  s.name = "drum";
  s.sixteenBit = true;
  uint32_t noise = 12345;
  double phase = 0.0;
  for (int i = 0; i < 4000; ++i) {
    noise = noise * 1103515245u + 12345u;
    const double white = static_cast<double>((noise >> 16) & 0x7FFF) / 16384.0 - 1.0;
    phase += twoPi / (60.0 + i * 0.02);
    const double v = 0.6 * std::sin(phase) * std::exp(-i / 1500.0) + 0.4 * white * std::exp(-i / 500.0);
    s.pcm.push_back(static_cast<int32_t>(std::lround(v * peak)));
  }
  return s;
}

// A very short click: `frames` frames of a square wave at full level, no fade at either end.
XmSample clickSample(int frames, int period) {
  XmSample s;
  s.name = "click " + std::to_string(frames);
  s.sixteenBit = true;
  for (int i = 0; i < frames; ++i) s.pcm.push_back((i % period) < period / 2 ? peak : -peak);
  return s;
}

// A long sample for sample offsets: 4096 frames, the hollow tone fading into the bright one over
// the first half, then the bright one steady; the second half loops.
XmSample offsetSample(bool loop) {
  XmSample s;
  s.name = loop ? "long looped" : "long";
  s.sixteenBit = true;
  const std::vector<double> a = harmonicCycle(hollow);
  const std::vector<double> b = harmonicCycle(bright);
  for (int i = 0; i < 4096; ++i) {
    const double mix = std::min(1.0, i / 2048.0);
    const double level = 0.4 + 0.6 * mix;
    const size_t k = static_cast<size_t>(i % cycle);
    s.pcm.push_back(static_cast<int32_t>(std::lround(((1.0 - mix) * a[k] + mix * b[k]) * level * peak)));
  }
  if (loop) {
    s.loopType = 1;
    s.loopStart = 2048;
    s.loopLength = 2048;
  }
  return s;
}

XmInstrument instrument(const std::string& name, const XmSample& sample) {
  XmInstrument in;
  in.name = name;
  in.samples = {sample};
  return in;
}

XmInstrument lead() { return instrument("lead", looped(bright, "bright cycle")); }
XmInstrument organ() { return instrument("organ", looped(hollow, "hollow cycle")); }
XmInstrument flute() { return instrument("flute", looped(soft, "soft cycle")); }
XmInstrument pluck() { return instrument("pluck", pluckSample()); }
XmInstrument drum() { return instrument("drum", drumSample()); }

// A sustaining volume envelope: attack, decay to the sustain point, release after key-off.
XmEnvelope sustainEnvelope() {
  XmEnvelope e;
  e.points = {{0, 0}, {4, 64}, {12, 40}, {40, 0}};
  e.sustainPoint = 2;
  e.type = 1 | 2;
  return e;
}

XmModule song(uint16_t channels, std::vector<XmInstrument> instruments) {
  XmModule m;
  m.trackerName = "FastTracker v2.00";
  m.channels = channels;
  m.flags = 1;
  m.speed = 6;
  m.bpm = 125;
  m.instruments = std::move(instruments);
  return m;
}

void addPatterns(XmModule& m, const std::vector<Grid>& grids) {
  m.patterns.clear();
  m.orders.clear();
  for (size_t i = 0; i < grids.size(); ++i) {
    m.patterns.push_back(grids[i].pattern());
    m.orders.push_back(static_cast<uint8_t>(i));
  }
}

// A quiet bass line on `channel`: one note every 16 rows from `notes`, so tests that move one voice
// still sound like music. Instrument `instrument` should be a sustained one.
void bassLine(Grid& g, int channel, int rows, int instrument, const std::vector<const char*>& notes) {
  for (int row = 0, i = 0; row < rows; row += 16, ++i) g.play(row, channel, notes[static_cast<size_t>(i) % notes.size()], instrument, vSet(24));
}

// ---------------------------------------------------------------------------------------------
// The modules

XmModule finePortamento() {
  XmModule m = song(2, {lead(), organ()});
  Grid g(64, 2);
  g.play(0, 0, "C-4", 1);
  for (int row : {4, 6, 8}) g.fx(row, 0, extended, ext(1, 8));  // up in steps of half a semitone
  g.fx(10, 0, extended, ext(1, 0xF));
  g.fx(12, 0, extended, ext(1, 0));  // E10: its own last value
  g.fx(16, 0, extended, ext(2, 0xF));
  g.fx(18, 0, extended, ext(2, 0));
  for (int row : {20, 22}) g.fx(row, 0, extended, ext(2, 4));
  g.play(32, 0, "G-4", 1);
  for (int row = 33; row < 40; ++row) g.fx(row, 0, extended, ext(1, 1));  // 1/16 semitone steps
  for (int row = 40; row < 48; ++row) g.fx(row, 0, extended, ext(2, 2));
  g.play(48, 0, "C-5", 1, 0, extended, ext(1, 6));
  g.fx(52, 0, extended, ext(2, 0));  // E20 after E16: 2 (E2's own last value), or 6 if E1 and E2 shared one
  g.fx(56, 0, extended, ext(1, 0));
  bassLine(g, 1, 64, 2, {"C-3", "C-3", "G-2", "C-3"});
  addPatterns(m, {g});
  return m;
}

XmModule glissando() {
  XmModule m = song(2, {lead(), organ()});
  Grid a(48, 2);
  a.play(0, 0, "C-4", 1);
  a.play(8, 0, "C-5", 0, 0, tonePorta, 0x02);  // smooth slide up an octave
  for (int row = 9; row < 32; ++row) a.fx(row, 0, tonePorta, 0);
  a.play(32, 0, "C-4", 1);
  a.fx(36, 0, extended, ext(3, 1));  // glissando on
  a.play(40, 0, "C-5", 0, 0, tonePorta, 0x02);
  for (int row = 41; row < 48; ++row) a.fx(row, 0, tonePorta, 0);
  Grid b(48, 2);
  for (int row = 0; row < 16; ++row) b.fx(row, 0, tonePorta, 0);  // the slide goes on in semitones
  b.play(16, 0, "G-3", 0, 0, tonePorta, 0x03);  // and down
  for (int row = 17; row < 32; ++row) b.fx(row, 0, tonePorta, 0);
  b.fx(32, 0, extended, ext(3, 0));  // glissando off again
  b.play(34, 0, "D-4", 0, 0, tonePorta, 0x03);
  for (int row = 35; row < 48; ++row) b.fx(row, 0, tonePorta, 0);
  bassLine(a, 1, 48, 2, {"C-3", "C-3", "F-2"});
  bassLine(b, 1, 48, 2, {"C-3", "G-2", "G-2"});
  addPatterns(m, {a, b});
  return m;
}

// Sections of 16 rows, one per waveform control value: a note with vibrato (or tremolo), a new note
// halfway that restarts the waveform unless bit 2 is set, and a row of rest.
XmModule waveforms(int effect, int sub) {
  XmModule m = song(2, {lead(), organ()});
  const int controls[] = {0, 1, 2, 3, 4, 5, 6};
  std::vector<Grid> grids;
  Grid g(64, 2);
  int row = 0;
  for (int control : controls) {
    if (row == 64) {
      grids.push_back(g);
      g = Grid(64, 2);
      row = 0;
    }
    g.fx(row, 0, extended, ext(sub, control));
    g.play(row + 1, 0, "C-4", 1, 0, effect, 0x3C);
    for (int r = row + 2; r < row + 9; ++r) g.fx(r, 0, effect, 0);
    g.play(row + 9, 0, "E-4", 1, 0, effect, 0);
    for (int r = row + 10; r < row + 15; ++r) g.fx(r, 0, effect, 0);
    row += 16;
  }
  grids.push_back(g);
  for (Grid& grid : grids) bassLine(grid, 1, 64, 2, {"C-3", "A-2"});
  addPatterns(m, grids);
  return m;
}

XmModule finetune() {
  XmModule m = song(2, {lead(), organ()});
  Grid a(64, 2);
  Grid b(64, 2);
  for (int x = 0; x < 16; ++x) {
    a.play(x * 4, 0, "C-4", 1, 0, extended, ext(5, x));  // finetune -8/8 .. +7/8 of a semitone in 16ths
    b.play(x * 4, 0, "A-4", 0, 0, extended, ext(5, 15 - x));  // without an instrument number
  }
  bassLine(a, 1, 64, 2, {"C-3"});
  bassLine(b, 1, 64, 2, {"A-2"});
  addPatterns(m, {a, b});
  return m;
}

// Each row of the melody is a step up a scale, so the order in which rows are played is heard.
const char* const scale[] = {"C-4", "D-4", "E-4", "F-4", "G-4", "A-4", "B-4", "C-5",
                             "D-5", "E-5", "F-5", "G-5", "A-5", "B-5", "C-6", "D-6"};

XmModule patternLoop() {
  XmModule m = song(3, {pluck(), organ()});
  // Pattern 0: rows 0-3 three times (the loop starts at row 0 without an E60), then rows 4-7 twice.
  // (No further E61 after a finished loop without a new E60: with the loop count kept per channel
  // that would loop for ever, and the song would have no length to compare.)
  Grid a(16, 3);
  for (int row = 0; row < 16; ++row) a.play(row, 0, scale[row], 1, vSet(48));
  a.fx(3, 0, extended, ext(6, 2));
  a.fx(4, 0, extended, ext(6, 0));
  a.fx(7, 0, extended, ext(6, 1));
  // Pattern 1: loops on two channels, one inside the other: channel 0 loops rows 0-15 twice,
  // channel 1 loops rows 4-7 three times on each pass.
  Grid b(16, 3);
  for (int row = 0; row < 16; ++row) b.play(row, 0, scale[15 - row], 1, vSet(48));
  b.fx(0, 0, extended, ext(6, 0));
  b.fx(15, 0, extended, ext(6, 1));
  b.fx(4, 1, extended, ext(6, 0));
  b.fx(7, 1, extended, ext(6, 2));
  // Pattern 2: a loop whose end is the pattern's last row (where the next pattern starts after it
  // is a known quirk), then a pattern without any loop.
  Grid c(16, 3);
  for (int row = 0; row < 16; ++row) c.play(row, 0, scale[(row * 3) % 16], 1, vSet(48));
  c.fx(8, 0, extended, ext(6, 0));
  c.fx(15, 0, extended, ext(6, 1));
  Grid d(8, 3);
  for (int row = 0; row < 8; ++row) d.play(row, 0, scale[row * 2], 1, vSet(48));
  for (Grid* grid : {&a, &b, &c}) grid->play(0, 2, "C-3", 2, vSet(20));
  d.play(0, 2, "G-2", 2, vSet(20));
  addPatterns(m, {a, b, c, d});
  return m;
}

XmModule retrigger() {
  XmModule m = song(2, {pluck(), organ()});
  Grid g(64, 2);
  g.play(0, 0, "C-4", 1, 0, extended, ext(9, 3));
  g.play(8, 0, "E-4", 1, 0, extended, ext(9, 2));
  g.play(16, 0, "G-4", 1, 0, extended, ext(9, 4));
  g.play(24, 0, "C-5", 1, 0, extended, ext(9, 1));  // every tick
  g.play(32, 0, "G-4", 1);
  g.fx(36, 0, extended, ext(9, 3));  // no note on the row: the playing note again
  g.play(40, 0, "E-4", 1, 0, extended, ext(9, 0));  // E90
  g.play(48, 0, "C-4", 1, vSet(32), extended, ext(9, 3));  // a set volume on the row
  g.play(56, 0, "G-3", 1, vSlideDown(4), extended, ext(9, 2));  // a volume slide across the retriggers
  for (int row = 57; row < 60; ++row) g.fx(row, 0, extended, ext(9, 2));
  bassLine(g, 1, 64, 2, {"C-3", "E-2", "C-3", "G-2"});
  addPatterns(m, {g});
  return m;
}

XmModule fineVolumeSlide() {
  XmModule m = song(2, {lead(), organ()});
  Grid g(64, 2);
  g.play(0, 0, "C-4", 1, vSet(64));
  for (int row = 2; row < 16; row += 2) g.fx(row, 0, extended, ext(0xB, 4));  // down 4 a row, tick 0 only
  for (int row = 16; row < 28; row += 2) g.fx(row, 0, extended, ext(0xA, 3));
  g.fx(28, 0, extended, ext(0xA, 0));  // EA0 and EB0: each its own last value
  g.fx(30, 0, extended, ext(0xB, 0));
  g.play(32, 0, "G-4", 1, vSet(8));
  for (int row = 33; row < 48; ++row) g.fx(row, 0, extended, ext(0xA, 0xF));  // up to the top and past it
  for (int row = 48; row < 64; ++row) g.fx(row, 0, extended, ext(0xB, 0xF));  // down to silence
  bassLine(g, 1, 64, 2, {"C-3", "C-3", "G-2", "G-2"});
  addPatterns(m, {g});
  return m;
}

XmModule noteCut() {
  XmModule m = song(2, {lead(), organ()});
  Grid g(64, 2);
  const int ticks[] = {0, 1, 2, 3, 5, 6, 9};  // at speed 6: EC6 and EC9 never come
  const char* notes[] = {"C-4", "E-4", "G-4", "C-5", "G-4", "E-4", "C-4"};
  for (int i = 0; i < 7; ++i) g.play(i * 8, 0, notes[i], 1, 0, extended, ext(0xC, ticks[i]));
  g.play(56, 0, "D-4", 1);
  g.fx(60, 0, extended, ext(0xC, 2));  // on a row without a note
  bassLine(g, 1, 64, 2, {"C-3", "A-2", "F-2", "G-2"});
  addPatterns(m, {g});
  return m;
}

XmModule noteDelay() {
  XmModule m = song(3, {lead(), drum(), organ()});
  Grid g(64, 3);
  for (int row = 0; row < 64; row += 4) g.play(row, 1, "C-4", 2, vSet(24));  // the beat
  const int ticks[] = {1, 3, 5, 6, 9};  // at speed 6: ED6 and ED9 are past the row's end
  const char* notes[] = {"E-4", "G-4", "C-5", "A-4", "F-4"};
  for (int i = 0; i < 5; ++i) g.play(i * 8, 0, notes[i], 1, 0, extended, ext(0xD, ticks[i]));
  g.play(40, 0, "D-4", 1, vSet(40), extended, ext(0xD, 2));  // the volume column waits too
  g.fx(44, 0, extended, ext(0xD, 3));                          // ED without a note
  g.play(48, 0, "off", 0, 0, extended, ext(0xD, 4));           // a delayed key-off
  g.play(52, 0, "G-4", 1, 0, extended, ext(0xD, 0));           // ED0
  g.instrument(56, 0, 1);
  g.fx(56, 0, extended, ext(0xD, 3));  // an instrument alone, delayed
  bassLine(g, 2, 64, 3, {"C-3", "G-2"});
  addPatterns(m, {g});
  return m;
}

XmModule patternDelay() {
  XmModule m = song(2, {pluck(), organ()});
  Grid g(32, 2);
  for (int row = 0; row < 16; ++row) g.play(row, 0, scale[row], 1, vSet(48));
  g.fx(3, 0, extended, ext(0xE, 1));  // the row lasts two rows; its note is played once
  g.fx(6, 0, extended, ext(0xE, 3));
  g.fx(9, 0, volSlide, 0x04);          // a tick effect runs through every repeat
  g.fx(9, 1, extended, ext(0xE, 2));   // the delay from another channel
  g.play(16, 0, "C-5", 1, 0, extended, ext(0xE, 0xF));  // 16 rows' time
  g.play(20, 0, "G-4", 1, 0, extended, ext(9, 3));      // retrigger under a delay
  g.fx(20, 1, extended, ext(0xE, 2));
  g.play(24, 0, "E-4", 1, 0, extended, ext(0xD, 2));    // note delay under a pattern delay
  g.fx(24, 1, extended, ext(0xE, 1));
  for (int row = 0; row < 32; row += 8) g.play(row, 1, row % 16 == 0 ? "C-3" : "G-2", 2, vSet(20), g.at(row, 1).effect, g.at(row, 1).parameter);
  addPatterns(m, {g});
  return m;
}

XmModule patternDelayBreak() {
  XmModule m = song(3, {pluck(), organ()});
  // Pattern 0: a delay and a pattern break on the same row (to row 4 of the next pattern).
  Grid a(16, 3);
  for (int row = 0; row < 16; ++row) a.play(row, 0, scale[row], 1, vSet(48));
  a.fx(7, 0, extended, ext(0xE, 3));
  a.fx(7, 1, patternBreak, 0x04);
  // Pattern 1: a delay on the row that ends a pattern loop, and a delay on the loop's start row.
  Grid b(16, 3);
  for (int row = 0; row < 16; ++row) b.play(row, 0, scale[15 - row], 1, vSet(48));
  b.fx(6, 0, extended, ext(6, 0));
  b.fx(6, 1, extended, ext(0xE, 1));
  b.fx(9, 0, extended, ext(6, 2));
  b.fx(9, 1, extended, ext(0xE, 2));
  // Pattern 2: a break and a delay on the same row in the other order of channels, to row 2.
  Grid c(16, 3);
  for (int row = 0; row < 16; ++row) c.play(row, 0, scale[(row * 5) % 16], 1, vSet(48));
  c.fx(10, 0, patternBreak, 0x02);
  c.fx(10, 1, extended, ext(0xE, 2));
  Grid d(16, 3);
  for (int row = 0; row < 16; ++row) d.play(row, 0, scale[(row * 7) % 16], 1, vSet(48));
  for (Grid* grid : {&a, &b, &c, &d}) grid->play(0, 2, "C-3", 2, vSet(20));
  addPatterns(m, {a, b, c, d});
  return m;
}

XmModule volumeColumnVolume() {
  XmModule m = song(2, {lead(), organ()});
  Grid g(64, 2);
  g.play(0, 0, "C-4", 1, vSet(64));
  g.vol(4, 0, vSet(32));
  g.vol(8, 0, vSet(0));
  g.vol(10, 0, vSet(48));
  for (int row = 12; row < 20; ++row) g.vol(row, 0, vSlideDown(2));  // ticks 1..5 only
  for (int row = 20; row < 28; ++row) g.vol(row, 0, vSlideUp(3));
  g.vol(28, 0, vSlideDown(0));  // slides with 0 do nothing
  g.play(32, 0, "G-4", 1, vSet(40));
  for (int row = 33; row < 40; ++row) g.vol(row, 0, vFineDown(4));  // tick 0 only
  for (int row = 40; row < 48; ++row) g.vol(row, 0, vFineUp(6));
  g.play(48, 0, "E-4", 1, vSet(16), setVolume, 0x40);  // Cxx after the column
  g.play(52, 0, "C-4", 1, vSlideDown(8));             // a slide on a new note's row
  g.play(56, 0, "G-3", 1, vSlideUp(4), setVolume, 0x08);
  for (int row = 57; row < 64; ++row) g.vol(row, 0, vSlideUp(4));
  bassLine(g, 1, 64, 2, {"C-3", "C-3", "G-2", "C-3"});
  addPatterns(m, {g});
  return m;
}

XmModule volumeColumnVibrato() {
  XmModule m = song(2, {lead(), organ()});
  Grid g(64, 2);
  g.play(0, 0, "C-4", 1);
  g.vol(2, 0, vVibSpeed(4));  // speed alone: no vibrato yet
  for (int row = 4; row < 12; ++row) g.vol(row, 0, vVibDepth(8));
  g.play(16, 0, "E-4", 1, vVibSpeed(8));
  for (int row = 17; row < 24; ++row) g.vol(row, 0, vVibDepth(0));  // depth 0: the last depth
  for (int row = 24; row < 32; ++row) g.fx(row, 0, vibrato, 0x00);   // 400 takes the column's values
  g.play(32, 0, "G-4", 1, vVibDepth(0xC), vibrato, 0x22);            // both on one row
  for (int row = 33; row < 40; ++row) g.vol(row, 0, vVibDepth(0xC));
  g.play(48, 0, "C-5", 1, 0, vibrato, 0x34);
  for (int row = 49; row < 56; ++row) g.vol(row, 0, vVibDepth(0));   // 4xy's depth kept
  bassLine(g, 1, 64, 2, {"C-3", "A-2", "G-2", "C-3"});
  addPatterns(m, {g});
  return m;
}

XmModule volumeColumnPanning() {
  XmModule m = song(1, {lead()});
  Grid g(64, 1);
  g.play(0, 0, "C-4", 1, vPan(0));  // hard left
  g.vol(8, 0, vPan(0xF));           // right (0xF0)
  g.vol(16, 0, vPan(8));            // centre
  for (int row = 20; row < 28; ++row) g.vol(row, 0, vPanLeft(2));
  for (int row = 28; row < 44; ++row) g.vol(row, 0, vPanRight(4));
  g.play(44, 0, "G-4", 1, vPan(4));
  for (int row = 48; row < 52; ++row) g.vol(row, 0, vPanLeft(0));   // slide left by 0
  g.vol(52, 0, vPan(0xC));
  for (int row = 56; row < 60; ++row) g.vol(row, 0, vPanRight(0));  // slide right by 0
  addPatterns(m, {g});
  return m;
}

XmModule volumeColumnPortamento() {
  XmModule m = song(2, {lead(), organ()});
  Grid g(64, 2);
  g.play(0, 0, "C-4", 1);
  g.play(4, 0, "G-4", 0, vPorta(2));  // speed 2 in the column is 3x20 in the effect column
  for (int row = 5; row < 12; ++row) g.vol(row, 0, vPorta(0));
  g.play(12, 0, "C-4", 0, vPorta(0));  // F0: the last speed
  for (int row = 13; row < 20; ++row) g.vol(row, 0, vPorta(0));
  g.play(20, 0, "E-4", 0, 0, tonePorta, 0x08);  // shares its memory with 3xx
  for (int row = 21; row < 28; ++row) g.vol(row, 0, vPorta(0));
  g.play(32, 0, "C-5", 1, vPorta(0xF));  // the fastest, with an instrument number
  g.play(40, 0, "G-3", 0, vPorta(1), volSlide, 0x02);  // column portamento beside a volume slide
  for (int row = 41; row < 52; ++row) g.vol(row, 0, vPorta(0));
  g.play(52, 0, "C-4", 1, vSet(64));
  g.play(56, 0, "D-4", 0, vPorta(4), vibrato, 0x48);  // and beside vibrato
  for (int row = 57; row < 64; ++row) g.vol(row, 0, vPorta(0));
  bassLine(g, 1, 64, 2, {"C-3", "C-3", "G-2", "C-3"});
  addPatterns(m, {g});
  return m;
}

XmModule envelopeOnePoint() {
  // A drum kit as MIDI converters write it: the envelope on, a single point, no fade-out. A key-off
  // releases the envelope, which has nowhere to go, so the sound rings on.
  XmInstrument kit = drum();
  kit.volumeEnvelope.points = {{0, 64}};
  kit.volumeEnvelope.type = 1;
  XmInstrument held = lead();
  held.volumeEnvelope.points = {{0, 40}};
  held.volumeEnvelope.type = 1;
  XmInstrument fading = organ();
  fading.volumeEnvelope.points = {{0, 64}};
  fading.volumeEnvelope.type = 1 | 2;
  fading.fadeout = 0x400;
  XmInstrument plain = drum();  // the same drum without an envelope: a key-off cuts it
  XmModule m = song(3, {kit, held, fading, plain});
  Grid g(64, 3);
  for (int row = 0; row < 32; row += 4) {
    g.play(row, 0, row % 8 == 0 ? "C-4" : "G-4", 1);
    g.play(row + 1, 0, "off");
  }
  for (int row = 32; row < 64; row += 4) {
    g.play(row, 0, row % 8 == 0 ? "C-4" : "G-4", 4);
    g.play(row + 1, 0, "off");
  }
  g.play(0, 1, "C-5", 2);
  g.play(8, 1, "off");  // held at 40 after the key-off
  g.play(24, 1, "G-4", 2);
  g.play(28, 1, "off");
  g.play(40, 2, "E-4", 3);
  g.play(44, 2, "off");  // fades out
  g.play(52, 2, "C-4", 3);
  g.play(53, 2, "off");
  addPatterns(m, {g});
  return m;
}

XmModule envelopeSustainLoop() {
  XmInstrument sustained = lead();
  sustained.volumeEnvelope = sustainEnvelope();
  sustained.fadeout = 0x200;
  XmInstrument looping = organ();  // a loop without sustain: a slow pulse that goes on after key-off
  looping.volumeEnvelope.points = {{0, 64}, {6, 16}, {12, 64}, {18, 40}};
  looping.volumeEnvelope.loopStart = 0;
  looping.volumeEnvelope.loopEnd = 2;
  looping.volumeEnvelope.type = 1 | 4;
  looping.fadeout = 0x100;
  XmInstrument both = lead();  // sustain inside a loop: the loop runs until key-off, then the tail
  both.volumeEnvelope.points = {{0, 0}, {3, 64}, {9, 24}, {15, 64}, {21, 24}, {40, 0}};
  both.volumeEnvelope.sustainPoint = 4;
  both.volumeEnvelope.loopStart = 1;
  both.volumeEnvelope.loopEnd = 4;
  both.volumeEnvelope.type = 1 | 2 | 4;
  XmInstrument sameSustainAndLoopEnd = organ();  // sustain at the loop's end point
  sameSustainAndLoopEnd.volumeEnvelope.points = {{0, 64}, {8, 20}, {16, 56}, {30, 0}};
  sameSustainAndLoopEnd.volumeEnvelope.sustainPoint = 2;
  sameSustainAndLoopEnd.volumeEnvelope.loopStart = 1;
  sameSustainAndLoopEnd.volumeEnvelope.loopEnd = 2;
  sameSustainAndLoopEnd.volumeEnvelope.type = 1 | 2 | 4;
  XmModule m = song(2, {sustained, looping, both, sameSustainAndLoopEnd});
  Grid a(64, 2);
  a.play(0, 0, "C-4", 1);
  a.play(8, 0, "off");
  a.play(16, 0, "E-4", 1);
  a.play(17, 0, "off");  // key-off during the attack
  a.play(24, 0, "G-4", 1);
  a.play(40, 0, "off");
  a.play(48, 1, "C-4", 2);
  a.play(60, 1, "off");
  Grid b(64, 2);
  b.play(0, 0, "C-4", 3);
  b.play(20, 0, "off");
  b.play(32, 0, "G-4", 4);
  b.play(48, 0, "off");
  addPatterns(m, {a, b});
  return m;
}

XmModule envelopeFadeout() {
  std::vector<XmInstrument> instruments;
  for (uint16_t fade : {0x080, 0x400, 0xFFF}) {
    XmInstrument in = lead();
    in.volumeEnvelope.points = {{0, 64}, {4, 48}};
    in.volumeEnvelope.sustainPoint = 1;
    in.volumeEnvelope.type = 1 | 2;
    in.fadeout = fade;
    instruments.push_back(in);
  }
  XmInstrument noEnvelope = organ();  // a key-off without an envelope cuts the note
  noEnvelope.fadeout = 0x400;
  instruments.push_back(noEnvelope);
  XmModule m = song(2, instruments);
  Grid g(64, 2);
  g.play(0, 0, "C-4", 1);
  g.play(4, 0, "off");
  g.play(16, 0, "E-4", 2);
  g.play(20, 0, "off");
  g.play(28, 0, "G-4", 3);
  g.play(32, 0, "off");
  g.play(36, 0, "C-4", 4);
  g.play(40, 0, "off");
  g.play(44, 0, "G-4", 2);
  g.play(48, 0, "off", 2);  // a key-off with an instrument number
  g.play(56, 0, "C-5", 1);
  g.play(58, 0, "off");
  g.play(60, 0, "E-5", 0);  // a note without an instrument in the fade
  g.play(0, 1, "C-3", 4, vSet(16));
  g.play(32, 1, "G-2", 4, vSet(16));
  addPatterns(m, {g});
  return m;
}

XmModule autoVibrato() {
  std::vector<XmInstrument> instruments;
  struct Setting {
    uint8_t type, sweep, depth, rate;
  };
  // Each waveform (0 sine, 1 square, 2 and 3 the ramps), then sweeps, a deep fast one.
  const Setting settings[] = {{0, 0, 8, 8}, {1, 0, 8, 8}, {2, 0, 8, 8}, {3, 0, 8, 8},
                              {0, 0x80, 12, 6}, {0, 0x20, 15, 20}};
  for (const Setting& s : settings) {
    XmInstrument in = lead();
    in.name = "auto vibrato " + std::to_string(s.type);
    in.vibratoType = s.type;
    in.vibratoSweep = s.sweep;
    in.vibratoDepth = s.depth;
    in.vibratoRate = s.rate;
    instruments.push_back(in);
  }
  XmModule m = song(1, instruments);
  Grid a(48, 1);
  Grid b(48, 1);
  for (int i = 0; i < 6; ++i) {
    Grid& g = i < 3 ? a : b;
    const int row = (i % 3) * 16;
    g.play(row, 0, "C-4", i + 1);
    g.play(row + 8, 0, "G-4", i + 1);
    g.play(row + 15, 0, "off");  // no envelope: cut
  }
  addPatterns(m, {a, b});
  return m;
}

XmModule panningLaw() {
  XmInstrument left = lead();
  left.name = "sample panned left";
  left.samples[0].panning = 0;
  XmInstrument right = lead();
  right.name = "sample panned right";
  right.samples[0].panning = 255;
  XmModule m = song(2, {lead(), left, right});
  Grid a(64, 2);
  const std::pair<const char*, int> spots[] = {{"C-4", 0x00}, {"E-4", 0xFF}, {"G-4", 0x80}, {"C-5", 0x40}, {"G-4", 0xC0}};
  for (int i = 0; i < 5; ++i) a.play(i * 8, 0, spots[i].first, 1, 0, setPan, spots[i].second);
  a.play(40, 0, "C-4", 1, 0, setPan, 0x00);
  for (int row = 41; row < 64; ++row) a.fx(row, 0, setPan, (row - 40) * 11);  // left to right, row by row
  Grid b(64, 2);
  b.play(0, 0, "C-4", 2);  // the sample's own panning
  b.play(8, 0, "E-4", 3);
  b.play(16, 0, "G-4", 1);  // 128: centre
  b.play(24, 0, "C-4", 2);
  b.play(26, 0, "E-4", 0);  // a note without an instrument keeps the channel's panning
  b.play(28, 0, "G-4", 0, 0, setPan, 0xE0);
  b.play(30, 0, "C-5", 0);
  for (int row = 32; row < 64; row += 4) {  // two voices answering each other across the stereo field
    b.play(row, 0, scale[(row / 4) % 8], 1, 0, setPan, 0x10);
    b.play(row + 2, 1, scale[(row / 4 + 2) % 8], 1, 0, setPan, 0xF0);
  }
  addPatterns(m, {a, b});
  return m;
}

XmModule panningEnvelope() {
  XmInstrument sweep = lead();  // left to right and back, looping
  sweep.panningEnvelope.points = {{0, 0}, {24, 64}, {48, 0}};
  sweep.panningEnvelope.loopStart = 0;
  sweep.panningEnvelope.loopEnd = 2;
  sweep.panningEnvelope.type = 1 | 4;
  XmInstrument sustained = organ();  // to the right and held there until key-off, then back to the left
  sustained.panningEnvelope.points = {{0, 32}, {10, 60}, {30, 4}};
  sustained.panningEnvelope.sustainPoint = 1;
  sustained.panningEnvelope.type = 1 | 2;
  sustained.volumeEnvelope = sustainEnvelope();
  sustained.volumeEnvelope.points = {{0, 64}, {10, 64}, {60, 0}};
  sustained.volumeEnvelope.sustainPoint = 1;
  XmInstrument onePoint = lead();  // a single point, far left
  onePoint.panningEnvelope.points = {{0, 8}};
  onePoint.panningEnvelope.type = 1;
  XmModule m = song(1, {sweep, sustained, onePoint});
  Grid g(96, 1);
  g.play(0, 0, "C-4", 1);
  g.play(24, 0, "G-4", 1, 0, setPan, 0xE0);  // the envelope around a channel panned right
  g.play(48, 0, "C-4", 2);
  g.play(64, 0, "off");
  g.play(80, 0, "E-4", 3);
  g.fx(88, 0, setPan, 0xFF);
  addPatterns(m, {g});
  return m;
}

XmModule volumeResolution() {
  XmModule m = song(4, {pluck(), lead()});
  // Pattern 0: a held note at volumes 1..8, then the same with the global volume at 8.
  Grid a(64, 4);
  for (int v = 1; v <= 8; ++v) a.play((v - 1) * 4, 0, "C-4", 2, vSet(v));
  a.play(32, 0, "C-4", 2, vSet(64));
  a.fx(32, 1, globalVolume, 0x08);
  for (int v = 8; v >= 1; --v) a.play(36 + (8 - v) * 3, 0, "G-4", 2, vSet(v * 8));
  a.play(60, 0, "off");
  a.fx(60, 1, globalVolume, 0x40);
  // Pattern 1: a plucked phrase and its echoes at 16, 8, 4, 2 and 1, three rows apart.
  Grid b(64, 4);
  const char* phrase[] = {"C-5", "G-4", "E-4", "C-4"};
  for (int i = 0; i < 4; ++i) {
    const int row = i * 16;
    b.play(row, 0, phrase[i], 1, vSet(64));
    const int echoes[] = {16, 8, 4, 2, 1};
    for (int e = 0; e < 5; ++e) b.play(row + 3 * (e + 1), 1 + e % 3, phrase[i], 1, vSet(echoes[e]));
  }
  addPatterns(m, {a, b});
  return m;
}

XmModule ramping() {
  XmModule m = song(3, {instrument("click 16", clickSample(16, 8)), instrument("click 48", clickSample(48, 16)),
                        instrument("click 200", clickSample(200, 32)), lead()});
  m.speed = 3;
  Grid a(64, 3);
  for (int row = 0; row < 64; ++row) {
    if (row % 2 == 0) a.play(row, 0, row % 8 == 0 ? "C-5" : "G-4", 1);
    if (row % 4 == 1) a.play(row, 1, "C-4", 2);
    if (row % 8 == 6) a.play(row, 2, "C-3", 3);
  }
  // Pattern 1: a held tone whose volume jumps every row, and notes cut and restarted hard.
  Grid b(64, 3);
  b.play(0, 0, "C-4", 4);
  for (int row = 1; row < 32; ++row) b.fx(row, 0, setVolume, row % 2 ? 0x08 : 0x40);
  for (int row = 32; row < 64; row += 2) {
    b.play(row, 0, row % 4 ? "G-4" : "C-4", 4);
    b.fx(row + 1, 0, extended, ext(0xC, 0));
  }
  addPatterns(m, {a, b});
  return m;
}

XmModule noteWithoutInstrument() {
  XmModule m = song(2, {lead(), organ()});
  Grid g(64, 2);
  g.play(0, 1, "C-4", 0);  // nothing has played on the channel yet: no sound
  g.play(4, 1, "G-3", 2, vSet(24));
  g.play(0, 0, "C-4", 1);
  g.play(4, 0, "E-4", 0);  // the same instrument again
  g.fx(8, 0, setVolume, 0x10);
  g.play(12, 0, "G-4", 0);  // keeps volume 16
  g.play(16, 0, "C-5", 1);  // back to the sample's volume
  g.play(20, 0, "off");     // no envelope: the key-off cuts
  g.play(24, 0, "D-4", 0);  // after a key-off
  g.play(32, 0, "E-4", 2);
  g.play(36, 0, "G-4", 0);  // the organ
  g.play(40, 0, "C-4", 0, vSet(40));
  g.play(44, 0, "E-4", 0, 0, setVolume, 0x30);
  g.play(48, 0, "C-4", 1, vSet(20));
  g.play(52, 0, "G-4", 0);
  g.play(56, 0, "C-5", 0);
  addPatterns(m, {g});
  return m;
}

XmModule instrumentWithoutNote() {
  XmInstrument quiet = organ();
  quiet.samples[0].volume = 24;
  XmInstrument enveloped = lead();
  enveloped.volumeEnvelope = sustainEnvelope();
  enveloped.fadeout = 0x100;
  XmModule m = song(1, {lead(), quiet, enveloped});
  Grid g(64, 1);
  g.play(0, 0, "C-4", 1, vSet(16));
  g.instrument(4, 0, 1);  // the sample's volume back, the sound goes on
  g.fx(8, 0, setVolume, 0x10);
  g.instrument(12, 0, 1);
  g.instrument(16, 0, 2);  // another instrument without a note
  g.instrument(20, 0, 1);
  g.play(24, 0, "G-4", 3);
  g.play(32, 0, "off");
  g.instrument(36, 0, 3);  // after a key-off: the envelope again?
  g.play(44, 0, "off");
  g.instrument(48, 0, 3);
  g.play(52, 0, "E-4", 1);
  g.instrument(54, 0, 3);  // an enveloped instrument on a plain note
  g.instrument(58, 0, 1);
  addPatterns(m, {g});
  return m;
}

XmModule tonePortamentoNewInstrument() {
  XmInstrument quiet = organ();
  quiet.samples[0].volume = 24;
  XmInstrument twoSamples;  // the organ below C-4, the flute from C-4 on
  twoSamples.name = "split";
  twoSamples.samples = {looped(hollow, "hollow"), looped(soft, "soft")};
  for (int i = 48; i < 96; ++i) twoSamples.sampleMap[i] = 1;
  XmModule m = song(2, {lead(), quiet, twoSamples});
  Grid g(64, 2);
  g.play(0, 0, "C-4", 1);
  g.play(4, 0, "G-4", 2, 0, tonePorta, 0x08);  // slides on the lead's sample at the organ's volume?
  for (int row = 5; row < 12; ++row) g.fx(row, 0, tonePorta, 0);
  g.play(16, 0, "C-4", 2);
  g.play(20, 0, "E-4", 1, 0, tonePorta, 0x08);
  for (int row = 21; row < 28; ++row) g.fx(row, 0, tonePorta, 0);
  g.play(32, 0, "G-3", 3);  // the split instrument's low sample
  g.play(36, 0, "E-4", 3, 0, tonePorta, 0x06);  // to a note of its other sample
  for (int row = 37; row < 44; ++row) g.fx(row, 0, tonePorta, 0);
  g.play(48, 0, "C-4", 1);
  g.play(52, 0, "G-3", 3, vPorta(4));  // the column's portamento with a new instrument
  for (int row = 53; row < 60; ++row) g.vol(row, 0, vPorta(0));
  bassLine(g, 1, 64, 2, {"C-3", "A-2", "G-2", "C-3"});
  addPatterns(m, {g});
  return m;
}

XmModule speedZero() {
  XmModule m = song(2, {lead(), organ()});
  Grid g(32, 2);
  for (int row = 0; row < 32; row += 2) g.play(row, 0, scale[row / 2], 1);
  g.fx(8, 1, speedTempo, 0x03);
  g.fx(16, 1, speedTempo, 0x00);  // F00
  g.fx(24, 1, speedTempo, 0x06);
  for (int row = 0; row < 32; row += 8) g.play(row, 1, "C-3", 2, vSet(20), g.at(row, 1).effect, g.at(row, 1).parameter);
  addPatterns(m, {g, g});
  return m;
}

XmModule headerTempoZero() {
  XmModule m = song(2, {lead(), organ()});
  m.bpm = 0;
  Grid g(32, 2);
  for (int row = 0; row < 32; row += 2) g.play(row, 0, scale[row / 2], 1);
  g.fx(16, 1, speedTempo, 0x7D);  // tempo 125 set halfway
  for (int row = 0; row < 32; row += 8) g.play(row, 1, "C-3", 2, vSet(20), g.at(row, 1).effect, g.at(row, 1).parameter);
  addPatterns(m, {g});
  return m;
}

XmModule headerSpeedZero() {
  XmModule m = headerTempoZero();
  m.bpm = 125;
  m.speed = 0;
  Grid g(32, 2);
  for (int row = 0; row < 32; row += 2) g.play(row, 0, scale[row / 2], 1);
  g.fx(16, 1, speedTempo, 0x06);  // speed 6 set halfway
  for (int row = 0; row < 32; row += 8) g.play(row, 1, "C-3", 2, vSet(20), g.at(row, 1).effect, g.at(row, 1).parameter);
  addPatterns(m, {g});
  return m;
}

XmModule notesPastRange() {
  XmInstrument high = flute();
  high.name = "three octaves up";
  high.samples[0].relativeNote = 36;
  XmInstrument low = flute();
  low.name = "four octaves down";
  low.samples[0].relativeNote = -48;
  XmInstrument highFinetune = flute();
  highFinetune.name = "up with finetune";
  highFinetune.samples[0].relativeNote = 36;
  highFinetune.samples[0].finetune = 127;
  XmModule m = song(2, {high, low, highFinetune, organ()});
  Grid a(64, 2);
  const char* upper[] = {"C-6", "G-6", "C-7", "F-7", "G-7", "A-7", "A#7", "B-7"};  // + 36: up to B-9 and past it
  for (int i = 0; i < 8; ++i) a.play(i * 4, 0, upper[i], 1);
  for (int i = 0; i < 4; ++i) a.play(32 + i * 4, 0, upper[4 + i], 3);
  a.play(48, 0, "C-7", 1, 0, portaUp, 0x20);  // sliding up past the top
  for (int row = 49; row < 56; ++row) a.fx(row, 0, portaUp, 0);
  a.play(56, 0, "off");
  Grid b(64, 2);
  const char* lower[] = {"C-6", "C-5", "C-4", "G-3", "C-3", "G-2", "C-2", "C-1"};  // - 48: down to C-0 and past it
  for (int i = 0; i < 8; ++i) b.play(i * 4, 0, lower[i], 2);
  b.play(32, 0, "C-0", 2);
  b.play(36, 0, "C-4", 2, 0, portaDown, 0x20);  // sliding down past the bottom
  for (int row = 37; row < 48; ++row) b.fx(row, 0, portaDown, 0);
  b.play(48, 0, "C-6", 2);
  bassLine(a, 1, 64, 4, {"C-3"});
  bassLine(b, 1, 64, 4, {"C-3"});
  addPatterns(m, {a, b});
  return m;
}

XmModule keyOffAtTick() {
  XmInstrument enveloped = lead();
  enveloped.volumeEnvelope = sustainEnvelope();
  enveloped.fadeout = 0x200;
  XmModule m = song(2, {enveloped, organ()});
  Grid g(64, 2);
  const int ticks[] = {0, 1, 3, 5, 6, 9};  // at speed 6: K06 and K09 never come
  const char* notes[] = {"C-4", "E-4", "G-4", "C-5", "G-4", "E-4"};
  for (int i = 0; i < 6; ++i) {
    g.play(i * 8, 0, notes[i], 1);
    g.fx(i * 8 + 2, 0, keyOffAt, ticks[i]);
  }
  g.play(48, 0, "C-4", 2);  // no envelope: the key-off cuts
  g.fx(50, 0, keyOffAt, 3);
  g.play(56, 0, "G-4", 1, 0, keyOffAt, 0);  // on the note's own row
  addPatterns(m, {g});
  return m;
}

XmModule envelopePosition() {
  XmInstrument withSustain = lead();
  withSustain.volumeEnvelope.points = {{0, 64}, {16, 8}, {32, 64}, {48, 16}, {64, 48}};
  withSustain.volumeEnvelope.sustainPoint = 4;
  withSustain.volumeEnvelope.type = 1 | 2;
  withSustain.panningEnvelope.points = {{0, 0}, {64, 64}};
  withSustain.panningEnvelope.type = 1;
  XmInstrument withoutSustain = withSustain;  // the same without the sustain flag
  withoutSustain.name = "no sustain";
  withoutSustain.volumeEnvelope.type = 1;
  XmModule m = song(1, {withSustain, withoutSustain});
  Grid g(64, 1);
  for (int half = 0; half < 2; ++half) {
    const int base = half * 32;
    g.play(base, 0, "C-4", half + 1);
    g.fx(base + 4, 0, envelopePos, 0x30);  // forward to 48
    g.fx(base + 10, 0, envelopePos, 0x08);  // back to 8
    g.fx(base + 16, 0, envelopePos, 0x00);
    g.play(base + 22, 0, "G-4", half + 1, 0, envelopePos, 0x20);  // on the note's own row
    g.fx(base + 28, 0, envelopePos, 0x60);  // past the last point
  }
  addPatterns(m, {g});
  return m;
}

XmModule multiRetrigModule() {
  XmModule m = song(2, {lead(), pluck()});
  Grid a(64, 2);
  // Every volume change x of Rxy, each on a note retriggered every 3 ticks over two rows.
  for (int x = 0; x < 16; ++x) {
    const int row = x * 4;
    a.play(row, 0, x % 2 ? "G-4" : "C-4", 1, vSet(x == 0 ? 64 : 32 + (x % 8) * 4), multiRetrig, (x << 4) | 3);
    a.fx(row + 1, 0, multiRetrig, (x << 4) | 3);
    a.fx(row + 2, 0, multiRetrig, (x << 4) | 3);
  }
  Grid b(64, 2);
  b.play(0, 1, "C-4", 2, 0, multiRetrig, 0x02);
  for (int row = 1; row < 8; ++row) b.fx(row, 1, multiRetrig, 0x00);  // R00: the last values
  b.play(8, 1, "E-4", 2, 0, multiRetrig, 0x81);
  for (int row = 9; row < 12; ++row) b.fx(row, 1, multiRetrig, 0x00);
  b.play(16, 1, "G-4", 2, vSet(40), multiRetrig, 0x05);  // interval 5 across rows
  for (int row = 17; row < 24; ++row) b.fx(row, 1, multiRetrig, 0x05);
  b.play(24, 1, "C-5", 2, 0, multiRetrig, 0x04);
  b.fx(25, 1, setVolume, 0x20);
  b.fx(26, 1, multiRetrig, 0x04);  // no note on the row
  b.fx(27, 1, multiRetrig, 0x04);
  b.play(32, 1, "G-4", 2, 0, multiRetrig, 0xB6);
  for (int row = 33; row < 40; ++row) b.fx(row, 1, multiRetrig, 0xB6);
  b.play(40, 1, "C-4", 2, vSlideDown(2), multiRetrig, 0x03);  // a volume column beside it
  for (int row = 41; row < 46; ++row) b.at(row, 1) = XmNote{0, 0, vSlideDown(1), multiRetrig, 0x03};
  addPatterns(m, {a, b});
  return m;
}

XmModule tremorTxy() {
  XmModule m = song(2, {lead(), organ()});
  Grid g(64, 2);
  const int params[] = {0x11, 0x22, 0x31, 0x13, 0x00, 0x40};
  for (int i = 0; i < 6; ++i) {
    const int row = i * 8;
    g.play(row, 0, i % 2 ? "G-4" : "C-4", 1, 0, tremor, params[i]);
    for (int r = row + 1; r < row + 6; ++r) g.fx(r, 0, tremor, params[i]);
  }
  g.play(48, 0, "E-4", 1, 0, tremor, 0x12);
  for (int r = 49; r < 52; ++r) g.fx(r, 0, tremor, 0x12);
  g.fx(53, 0, tremor, 0x12);  // a row without tremor between: the count goes on
  g.fx(54, 0, tremor, 0x12);
  g.fx(56, 0, setVolume, 0x30);  // tremor stops where it left the volume?
  bassLine(g, 1, 64, 2, {"C-3", "C-3", "G-2", "C-3"});
  addPatterns(m, {g});
  return m;
}

XmModule globalVolumeSlide() {
  XmModule m = song(2, {lead(), organ()});
  Grid g(64, 2);
  g.play(0, 0, "C-4", 1);
  g.play(0, 1, "G-3", 2, vSet(32));
  for (int row = 4; row < 12; ++row) g.fx(row, 0, globalSlide, 0x02);  // down 2 a tick
  for (int row = 12; row < 20; ++row) g.fx(row, 0, globalSlide, 0x30);
  g.fx(20, 0, globalSlide, 0x00);  // H00: the last value
  g.fx(21, 0, globalSlide, 0x00);
  g.play(24, 0, "E-4", 1, 0, globalVolume, 0x10);
  for (int row = 28; row < 32; ++row) g.fx(row, 0, globalSlide, 0xF0);  // up past 64
  g.fx(32, 0, globalVolume, 0x80);  // G80: above 64
  for (int row = 36; row < 40; ++row) g.fx(row, 0, globalSlide, 0x24);  // both halves
  g.play(40, 0, "C-5", 1, 0, globalVolume, 0x40);
  for (int row = 44; row < 56; ++row) g.fx(row, 1, globalSlide, 0x01);  // from another channel
  g.fx(60, 0, globalVolume, 0x40);
  addPatterns(m, {g});
  return m;
}

XmModule panningSlide() {
  XmModule m = song(1, {lead()});
  Grid g(64, 1);
  g.play(0, 0, "C-4", 1, 0, setPan, 0x00);
  for (int row = 1; row < 16; ++row) g.fx(row, 0, panSlide, 0x30);  // right, 3 a tick
  for (int row = 16; row < 24; ++row) g.fx(row, 0, panSlide, 0x00);  // P00: the last value
  for (int row = 24; row < 40; ++row) g.fx(row, 0, panSlide, 0x04);  // left
  g.play(40, 0, "G-4", 1, 0, setPan, 0x80);
  for (int row = 41; row < 48; ++row) g.fx(row, 0, panSlide, 0xF0);  // fast right, past the edge
  for (int row = 48; row < 56; ++row) g.fx(row, 0, panSlide, 0x2F);  // both halves
  for (int row = 56; row < 64; ++row) g.fx(row, 0, panSlide, 0x0F);
  addPatterns(m, {g});
  return m;
}

XmModule arpeggioModule() {
  XmModule m = song(2, {lead(), organ()});
  Grid g(64, 2);
  const int params[] = {0x37, 0x47, 0xC0, 0x0C, 0x12};
  for (int i = 0; i < 5; ++i) {
    const int row = i * 8;
    g.play(row, 0, "C-4", 1, 0, arpeggio, params[i]);
    for (int r = row + 1; r < row + 7; ++r) g.fx(r, 0, arpeggio, params[i]);
  }
  // The same chord at other speeds, where the pattern of ticks falls differently.
  const std::pair<int, int> speeds[] = {{3, 0x37}, {8, 0x37}, {17, 0x47}};
  for (int i = 0; i < 3; ++i) {
    const int row = 40 + i * 8;
    g.fx(row, 1, speedTempo, speeds[i].first);
    g.play(row, 0, "E-4", 1, 0, arpeggio, speeds[i].second);
    for (int r = row + 1; r < row + 4; ++r) g.fx(r, 0, arpeggio, speeds[i].second);
  }
  g.fx(63, 1, speedTempo, 6);
  bassLine(g, 1, 64, 2, {"C-3", "C-3", "A-2", "F-2"});
  addPatterns(m, {g});
  return m;
}

XmModule sampleOffsetModule() {
  XmModule m = song(2, {instrument("long", offsetSample(false)), instrument("long looped", offsetSample(true)), organ()});
  Grid g(80, 2);
  const int offsets[] = {0x00, 0x04, 0x08, 0x0C, 0x0F, 0x10, 0x11, 0x40};  // 256 frames each; 0x10 is the end
  for (int i = 0; i < 8; ++i) g.play(i * 4, 0, "C-4", 1, 0, sampleOffset, offsets[i]);
  for (int i = 0; i < 8; ++i) g.play(32 + i * 4, 0, "C-4", 2, 0, sampleOffset, offsets[i]);
  g.play(64, 0, "C-4", 1, 0, sampleOffset, 0x08);
  g.play(68, 0, "C-4", 1, 0, sampleOffset, 0x00);  // 900: the last offset again
  g.play(72, 0, "C-4", 2, 0, sampleOffset, 0x00);  // the memory is the channel's, not the instrument's
  g.play(76, 0, "C-4", 2);                          // no 9xx: from the start
  bassLine(g, 1, 80, 3, {"C-3", "G-2"});
  addPatterns(m, {g});
  return m;
}

// The same tune under each frequency table: slides, vibrato (which way it starts), arpeggio, fine
// and extra-fine slides, over several octaves.
XmModule frequencyTable(bool linear) {
  XmModule m = song(2, {lead(), organ()});
  m.flags = linear ? 1 : 0;
  Grid g(96, 2);
  g.play(0, 0, "C-3", 1, 0, portaUp, 0x08);
  for (int row = 1; row < 8; ++row) g.fx(row, 0, portaUp, 0);
  g.play(8, 0, "C-6", 1, 0, portaDown, 0x10);
  for (int row = 9; row < 16; ++row) g.fx(row, 0, portaDown, 0);
  g.play(16, 0, "C-4", 1);
  g.play(20, 0, "C-5", 0, 0, tonePorta, 0x10);
  for (int row = 21; row < 28; ++row) g.fx(row, 0, tonePorta, 0);
  g.play(32, 0, "C-4", 1, 0, vibrato, 0x2F);  // slow and deep: up first or down first
  for (int row = 33; row < 40; ++row) g.fx(row, 0, vibrato, 0);
  g.play(40, 0, "C-6", 1, 0, vibrato, 0x2F);
  for (int row = 41; row < 48; ++row) g.fx(row, 0, vibrato, 0);
  g.play(48, 0, "C-2", 1, 0, vibrato, 0x2F);
  for (int row = 49; row < 56; ++row) g.fx(row, 0, vibrato, 0);
  g.play(56, 0, "C-4", 1, 0, arpeggio, 0x47);
  for (int row = 57; row < 64; ++row) g.fx(row, 0, arpeggio, 0x47);
  g.play(64, 0, "G-4", 1);
  for (int row = 65; row < 72; ++row) g.fx(row, 0, extended, ext(1, 4));
  for (int row = 72; row < 80; ++row) g.fx(row, 0, extraFine, 0x1F);
  for (int row = 80; row < 88; ++row) g.fx(row, 0, extraFine, 0x28);
  g.play(88, 0, "C-1", 1, 0, portaUp, 0x04);  // low in the table, where Amiga periods are coarse
  for (int row = 89; row < 96; ++row) g.fx(row, 0, portaUp, 0);
  bassLine(g, 1, 96, 2, {"C-2"});
  addPatterns(m, {g});
  return m;
}

// ---------------------------------------------------------------------------------------------
// The table

struct Entry {
  const char* file;
  XmModule (*make)();
  const char* plays;
  const char* listen;
};

const Entry entries[] = {
    {"fine_portamento_e1_e2.xm", finePortamento,
     "A held lead note nudged up with E1x and down with E2x (x = 8, F, 1, 2, 4), with E10 and E20 recalling the last value; organ bass.",
     "Each step lands on the row's first tick and nowhere else; E10 and E20 each recall their own last value."},
    {"glissando_e3.xm", glissando,
     "Tone portamento up and down an octave, first smooth, then with E31 (glissando) in semitone steps, then with E30 smooth again.",
     "With E31 the slide moves in whole semitones (a chromatic run), not a glide; E30 restores the glide."},
    {"vibrato_waveforms_e4.xm", [] { return waveforms(vibrato, 4); },
     "Seven 16-row sections, one per E4x (0..6): a note with slow deep vibrato (43C), then a new note on the same waveform.",
     "Sine, ramp down, square, and what x = 3 is (players differ: random or square); with x = 4..6 the second note continues the wave instead of restarting it."},
    {"tremolo_waveforms_e7.xm", [] { return waveforms(tremolo, 7); },
     "As vibrato_waveforms_e4 with tremolo (73C) and E7x.",
     "The shape of the loudness wobble for each waveform (x = 3 as for vibrato); retrigger on the new note for x < 4 only."},
    {"finetune_e5.xm", finetune,
     "C-4 sixteen times with E50..E5F (with instrument), then A-4 sixteen times with E5F..E50 (note only).",
     "A rising (then falling) pitch in 1/16-semitone steps; E58 is the sample's own tuning."},
    {"pattern_loop_e6.xm", patternLoop,
     "A plucked scale, one step a row, with pattern loops: rows 0-3 three times (no E60), 4-7 twice; then loops on two channels, one inside the other (rows 0-15 twice, rows 4-7 three times on each pass); then a loop ending on the pattern's last row, and a plain pattern after it.",
     "The order of the scale steps (repeats heard as repeated phrases), the row the last pattern starts on, and the song's length."},
    {"retrigger_e9.xm", retrigger,
     "Plucked notes with E93, E92, E94, E91, E9x on a row without a note, E90, with a set volume and with a volume slide.",
     "Restarts every x ticks; E90 plays the note once; the set volume holds on every retrigger."},
    {"fine_volume_slide_ea_eb.xm", fineVolumeSlide,
     "A held note faded down by EB4 every other row, up by EA3, EA0/EB0 recalls, then EAF up to the top and EBF down to silence.",
     "Steps of loudness on row starts only; EA0 and EB0 recall their own last values."},
    {"note_cut_ec.xm", noteCut,
     "Notes with EC0, EC1, EC2, EC3, EC5, EC6, EC9 at speed 6, and EC2 on a row without a note.",
     "Ever longer blips, cut at the given tick; EC6 and EC9 never cut (past the row's last tick)."},
    {"note_delay_ed.xm", noteDelay,
     "Notes against a drum beat with ED1, ED3, ED5, ED6, ED9, with a volume column, ED without a note, a delayed key-off, ED0, an instrument alone delayed.",
     "Each note late by the given ticks; with ED6/ED9 at speed 6 the note is not played; ED without a note retriggers the playing one."},
    {"pattern_delay_ee.xm", patternDelay,
     "A plucked scale with EE1, EE3, EE2 from another channel under a volume slide, EEF, and pattern delays beside a retrigger and a note delay.",
     "Rows held for x extra rows without the note being replayed; the volume slide continuing through the repeats; the song's length."},
    {"pattern_delay_break.xm", patternDelayBreak,
     "Pattern delay and pattern break on one row (either channel order), and pattern delays on a pattern loop's start and end rows.",
     "The row the break lands on; the loop's count under a delay; the song's length."},
    {"volume_column_volume.xm", volumeColumnVolume,
     "A held note driven by the volume column: set volumes, slides down and up (not on tick 0), slides with 0, fine slides, Cxx beside the column, slides on note rows.",
     "Smooth slides that start after the row's first tick; fine slides as steps; Cxx wins over the column."},
    {"volume_column_vibrato.xm", volumeColumnVibrato,
     "Vibrato from the volume column: speed alone (no vibrato), depth rows, depth 0, 400 after the column's values, column and effect on the same row.",
     "Speed alone does nothing audible; depth rows wobble with the last speed; the effect column shares the values."},
    {"volume_column_panning.xm", volumeColumnPanning,
     "One voice panned by the volume column: hard left, right, centre, slides left and right, slides by 0.",
     "Where the voice sits: left, right, centre, moving; what a slide by 0 does."},
    {"volume_column_portamento.xm", volumeColumnPortamento,
     "Tone portamento from the volume column (F1, F2, F4, FF, F0), sharing its speed with 3xx, with an instrument number, beside a volume slide and beside vibrato.",
     "The glide speed (Fx is 16 times x in 3xx's units) and that F0 continues at the last speed."},
    {"envelope_one_point_keyoff.xm", envelopeOnePoint,
     "Drum hits, each followed by a key-off, with a one-point volume envelope (as MIDI-converted drum kits have) and then the same drum without an envelope; a held note with a one-point envelope at 40; a one-point envelope with fade-out.",
     "With the one-point envelope the drums ring on after the key-off; without an envelope the key-off cuts them; the held note stays at 40 after its key-off; the fade-out fades."},
    {"envelope_sustain_loop.xm", envelopeSustainLoop,
     "Volume envelopes: attack-decay-sustain with release, a key-off during the attack, a loop without sustain, a sustain point inside a loop, a sustain point on the loop's end.",
     "The loudness shape: held at the sustain point until key-off, looping pulses, the release tail after key-off."},
    {"envelope_fadeout.xm", envelopeFadeout,
     "Key-offs on an envelope with sustain and fade-outs 0x080, 0x400, 0xFFF; a key-off without an envelope; a key-off with an instrument number; a note without instrument while fading.",
     "Release tails of different lengths; the plain instrument cut at once."},
    {"auto_vibrato.xm", autoVibrato,
     "Six instruments with auto-vibrato: sine, square, ramp, ramp (other way), a slow sweep in, a fast deep one with a sweep.",
     "The wobble's shape per waveform and its fade-in with a sweep."},
    {"panning_law.xm", panningLaw,
     "One voice set hard left (800), hard right (8FF), centre (880), 840, 8C0, then swept left to right row by row; then the sample's own panning (0 and 255), a note without instrument keeping the panning, and two voices answering from left and right.",
     "Left is left and right is right; the loudness of a centred voice against a hard-panned one (the panning law)."},
    {"panning_envelope.xm", panningEnvelope,
     "Panning envelopes: a looping left-right sweep, the same around a channel panned right, a sustained one released by key-off, a one-point envelope far left, with 8FF over it.",
     "The voice moving across the stereo field and where it rests."},
    {"volume_resolution.xm", volumeResolution,
     "A held note at volumes 1..8, then at global volume 8 with volumes 64 down to 8; then a plucked phrase with echoes at 16, 8, 4, 2 and 1.",
     "Every quiet note audible, each step about the same in dB; the echo tails dying away evenly, the last ones still there."},
    {"ramping_short_samples.xm", ramping,
     "Very short clicks (16, 48 and 200 frames) in a fast rhythm; a held tone whose volume jumps every row; notes cut hard with EC0.",
     "How much of each click is heard (a volume ramp must not swallow it); clicks at volume jumps."},
    {"note_without_instrument.xm", noteWithoutInstrument,
     "Notes without an instrument number: on a channel that never had one, after a volume change, after a key-off, after switching instrument, with a column volume and with Cxx.",
     "The volume is kept (not reset to the sample's); the first note on an empty channel is silent."},
    {"instrument_without_note.xm", instrumentWithoutNote,
     "Instrument numbers without a note on a playing note: the same instrument, another one, after a key-off on an enveloped instrument.",
     "The volume jumping back to the sample's volume without a new attack; what another instrument's number does to the playing sound."},
    {"tone_portamento_new_instrument.xm", tonePortamentoNewInstrument,
     "Tone portamento to a note given with another instrument (quieter organ, or a split instrument whose target note maps to another sample), also from the volume column.",
     "Whether the sound keeps its sample and takes the new instrument's volume, or switches sample."},
    {"speed_zero_f00.xm", speedZero,
     "A scale with F03, then F00 halfway, then F06, pattern played twice.",
     "What F00 does: ignored, or the song stops there."},
    {"header_tempo_zero.xm", headerTempoZero,
     "A scale whose module header says tempo 0, with F7D (125) set halfway.",
     "The tempo before the F7D."},
    {"header_speed_zero.xm", headerSpeedZero,
     "A scale whose module header says speed 0, with F06 set halfway.",
     "The speed before the F06."},
    {"notes_past_range.xm", notesPastRange,
     "A soft tone with relative note +36 played up to B-7 (past B-9), with finetune +127, sliding up past the top; then relative note -48 down to C-0 (below C-0) and sliding down past the bottom.",
     "Which notes play and at what pitch once the note leaves the table (silence, a clamp, or a wrap)."},
    {"key_off_kxx.xm", keyOffAtTick,
     "An enveloped note released by K00, K01, K03, K05, K06, K09 at speed 6; a plain note with K03; K00 on a note's own row.",
     "The release starting on the given tick; whether K06 and K09 (past the row's last tick) release at all; the plain note cut."},
    {"envelope_position_lxx.xm", envelopePosition,
     "Envelope jumps with Lxx (forward, back, to 0, on a note's row, past the end) on an instrument with a volume sustain point, then on one without.",
     "The loudness jumping to the envelope's point; whether the panning envelope jumps too."},
    {"multi_retrig_rxy.xm", multiRetrigModule,
     "Notes retriggered every 3 ticks with each volume change R0y..RFy; R00 recall, intervals across rows, without a note, with a volume column.",
     "The loudness of each retrigger: steps down (1-5), x 2/3 and x 1/2 (6, 7), up (9-D), x 3/2 and x 2 (E, F), none (0, 8)."},
    {"tremor_txy.xm", tremorTxy,
     "Tremor T11, T22, T31, T13, T00, T40 on held notes, a row without tremor in between, Cxx afterwards.",
     "On/off gating of x+1 ticks on and y+1 ticks off; the gate continuing across rows; the volume after tremor."},
    {"global_volume_hxy.xm", globalVolumeSlide,
     "Two voices under global volume slides: down, up, H00, G10, up past 64, G80, both halves, from another channel.",
     "Both voices fading together; the ceiling at 64."},
    {"panning_slide_pxy.xm", panningSlide,
     "One voice panned left then slid right (P30), P00, left (P04), fast right past the edge, both halves, P0F.",
     "The voice moving across the stereo field at the given rate, stopping at the edges."},
    {"arpeggio.xm", arpeggioModule,
     "Arpeggios 037, 047, 0C0, 00C, 012 at speed 6, then 037 at speed 3 and 8, 047 at speed 17.",
     "The three-note cycle per tick; the order of notes at the higher speeds."},
    {"sample_offset_9xx.xm", sampleOffsetModule,
     "A 4096-frame sample (unlooped, then with its second half looped) started at 9xx offsets 0, 1024, 2048, 3072, 3840, 4096 (the end), 4352 and 16384 (past it); then 908 and 900 recalling it on each sample, and a note without 9xx.",
     "The sound starting later into the sample (a brighter tone); past the end: silence for the unlooped sample, the loop for the looped one."},
    {"frequency_table_linear.xm", [] { return frequencyTable(true); },
     "Slides up and down, tone portamento, slow deep vibrato at three octaves, arpeggio, fine and extra-fine slides, with the linear frequency table.",
     "Slides even in pitch; vibrato starting upward."},
    {"frequency_table_amiga.xm", [] { return frequencyTable(false); },
     "The same tune with the Amiga frequency table.",
     "Slides even in period (faster in pitch at the top); vibrato starting upward as with the linear table."},
};

std::string readme() {
  std::string text =
      "# Behaviour modules\n"
      "\n"
      "Small XM modules, one per playback behaviour, for comparing xmrender's output with other module\n"
      "players (`bench/peer_compare.py bench/modules`). Each holds sustained tones and several notes, so\n"
      "the band spectra and levels have something to measure, and isolates one behaviour. They say\n"
      "\"FastTracker v2.00\" in the tracker-name field, so other players treat them as FastTracker 2 files.\n"
      "\n"
      "Written by `make_bench_modules` (bench/make_bench_modules.cpp, built with the tests); do not edit\n"
      "them by hand. After changing the generator or the test XM writer:\n"
      "\n"
      "```sh\n"
      "cmake --build --preset release --target make_bench_modules\n"
      "build/release/bench/make_bench_modules bench/modules\n"
      "```\n"
      "\n"
      "The test `bench_modules_current` fails while the folder differs from what the generator writes.\n"
      "Instruments: *lead* (a bright looped cycle), *organ* (hollow, odd harmonics), *flute* (nearly a\n"
      "sine), *pluck* (the bright cycle decaying over about 1.5 s, not looped), *drum* (thump and noise).\n"
      "Speed 6 and tempo 125 (a row is 0.12 s) unless a module says otherwise; C-4 sounds at about 131 Hz.\n"
      "\n"
      "| file | what it plays | what to listen for |\n"
      "|---|---|---|\n";
  for (const Entry& e : entries) text += std::string("| `") + e.file + "` | " + e.plays + " | " + e.listen + " |\n";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
  if (!(argc == 2 || check)) {
    std::fprintf(stderr, "usage: %s [--check] <directory>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[argc - 1];
  xmtest::GeneratedFiles files;
  for (const Entry& e : entries) files.emplace_back(e.file, writeXm(e.make()));
  const std::string text = readme();
  files.emplace_back("README.md", std::vector<uint8_t>(text.begin(), text.end()));

  return xmtest::writeOrCheckFiles(files, dir, check, "make_bench_modules");
}
