#include "tests/support/loading_modules.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace xmtest {
namespace {

constexpr double twoPi = 6.283185307179586;

// A looped 16-bit tone of `cycle` frames made of the given harmonics, at most `peak`.
XmSample tone(const std::vector<double>& harmonics, int cycle, int peak, const std::string& name) {
  std::vector<double> v(static_cast<size_t>(cycle), 0.0);
  double top = 0.0;
  for (int i = 0; i < cycle; ++i) {
    for (size_t k = 0; k < harmonics.size(); ++k) {
      v[static_cast<size_t>(i)] += harmonics[k] * std::sin(twoPi * static_cast<double>(k + 1) * i / cycle);
    }
    top = std::max(top, std::fabs(v[static_cast<size_t>(i)]));
  }
  XmSample s;
  s.name = name;
  s.sixteenBit = true;
  for (double x : v) s.pcm.push_back(static_cast<int32_t>(std::lround(x / top * peak)));
  s.loopType = 1;
  s.loopStart = 0;
  s.loopLength = static_cast<uint32_t>(cycle);
  return s;
}

// The same as 8-bit data.
XmSample tone8(const std::vector<double>& harmonics, int cycle, int peak, const std::string& name) {
  XmSample s = tone(harmonics, cycle, peak, name);
  s.sixteenBit = false;
  for (int32_t& x : s.pcm) x = x * 100 / peak;
  return s;
}

XmInstrument instrumentOf(const std::string& name, std::vector<XmSample> samples) {
  XmInstrument in;
  in.name = name;
  in.samples = std::move(samples);
  // A short release so key-offs end notes softly.
  in.volumeEnvelope.points = {{0, 64}, {4, 64}};
  in.volumeEnvelope.type = 1;
  in.fadeout = 0x0400;
  return in;
}

XmNote noteOf(int key, int instrument) { return XmNote{static_cast<uint8_t>(key), static_cast<uint8_t>(instrument), 0, 0, 0}; }

// A pattern of `rows` rows over `channels` channels, a note every `step` rows on each channel
// from `keys` (channel c plays keys[c], moved up by `shift` every other step).
XmPattern chords(int rows, int channels, int step, const std::vector<int>& keys, const std::vector<int>& instruments,
                 int shift) {
  XmPattern p;
  p.rows = rows;
  p.notes.resize(static_cast<size_t>(rows * channels));
  for (int r = 0; r < rows; r += step) {
    for (int c = 0; c < channels; ++c) {
      const int key = keys[static_cast<size_t>(c)] + ((r / step) % 2 == 1 ? shift : 0);
      p.notes[static_cast<size_t>(r * channels + c)] = noteOf(key, instruments[static_cast<size_t>(c)]);
    }
  }
  return p;
}

// The note that sample `k` of a `count`-sample instrument is mapped to: the map gives each sample
// an equal run of the 96 notes.
void spreadMap(XmInstrument& in, int count) {
  for (int n = 0; n < 96; ++n) in.sampleMap[n] = static_cast<uint8_t>(n * count / 96);
}

// A `count`-sample instrument whose samples differ in timbre, each tuned back so the notes that
// reach it sound in the middle of the range.
XmInstrument manySamples(const std::string& name, int count) {
  std::vector<XmSample> samples;
  for (int k = 0; k < count; ++k) {
    std::vector<double> harmonics = {1.0};
    for (int h = 2; h <= 2 + k % 6; ++h) harmonics.push_back((k % 2 == 0 ? 0.6 : 0.3) / h);
    XmSample s = tone(harmonics, 64, 9000 - 150 * k, name + " " + std::to_string(k));
    const int firstNote = (k * 96 + count - 1) / count;  // the lowest note (from 0) mapped to k
    s.relativeNote = static_cast<int8_t>(48 - firstNote);  // that note sounds as C-4
    s.panning = static_cast<uint8_t>(64 + (k * 37) % 128);
    samples.push_back(s);
  }
  XmInstrument in = instrumentOf(name, samples);
  spreadMap(in, count);
  return in;
}

// Notes (from 1) reaching each of the given samples of a `count`-sample instrument.
int keyFor(int sample, int count) { return (sample * 96 + count - 1) / count + 1; }

XmModule olderLayout(uint16_t version) {
  XmModule m = olderLayoutMusic();
  m.version = version;
  return m;
}

XmModule moreThan16Samples() {
  XmModule m;
  m.name = "23 and 32 samples";
  m.trackerName = "FastTracker v2.00";
  m.channels = 4;
  m.orders = {0, 1};
  m.instruments = {manySamples("twenty-three", 23), manySamples("thirty-two", 32)};
  // Pattern 0 walks instrument 1 through samples 14..22, pattern 1 instrument 2 through 16..31.
  for (int pattern = 0; pattern < 2; ++pattern) {
    const int count = pattern == 0 ? 23 : 32;
    const int first = pattern == 0 ? 14 : 16;
    const int last = count - 1;
    XmPattern p;
    p.rows = 64;
    p.notes.resize(64 * 4);
    int row = 0;
    for (int k = first; k <= last && row < 64; ++k, row += pattern == 0 ? 7 : 4) {
      p.notes[static_cast<size_t>(row * 4 + (k % 2))] = noteOf(keyFor(k, count), pattern + 1);
      // A low sample beside it on another channel, so the new slots sound against the old ones.
      p.notes[static_cast<size_t>(row * 4 + 2 + (k % 2))] = noteOf(keyFor(k % 8, count), pattern + 1);
    }
    m.patterns.push_back(p);
  }
  return m;
}

XmModule damagedSampleCount() {
  XmModule m;
  m.name = "damaged sample count";
  m.trackerName = "FastTracker v2.00";
  m.channels = 4;
  m.orders = {0, 1, 0};
  m.instruments = {instrumentOf("bright", {tone({1.0, 0.5, 0.33, 0.25}, 64, 9000, "bright")}),
                   instrumentOf("hollow", {tone({1.0, 0.0, 0.4, 0.0, 0.2}, 64, 9000, "hollow")})};
  // The last instrument's header claims 34987 samples; the file holds one, and the song never
  // plays it.
  XmInstrument damaged = instrumentOf("damaged", {tone8({1.0, 0.3}, 32, 9000, "damaged")});
  damaged.sampleCountOverride = 34987;
  m.instruments.push_back(damaged);
  m.patterns = {chords(32, 4, 8, {49, 53, 56, 61}, {1, 2, 1, 2}, 2), chords(32, 4, 4, {44, 51, 56, 60}, {2, 1, 2, 1}, -3)};
  return m;
}

XmModule truncatedLastPattern() {
  XmModule m;
  m.name = "cut inside a pattern";
  m.trackerName = "FastTracker v2.00";
  m.channels = 4;
  m.orders = {0, 1};
  m.instruments = {instrumentOf("bright", {tone({1.0, 0.5, 0.33}, 64, 9000, "bright")})};
  m.patterns = {chords(32, 4, 8, {49, 53, 56, 61}, {1, 1, 1, 1}, 2), chords(32, 4, 8, {44, 51, 56, 60}, {1, 1, 1, 1}, 3)};
  // Where the last pattern's data lies: after everything before it and its 9-byte header.
  XmModule bare = m;
  bare.instruments.clear();
  bare.patterns.pop_back();
  const size_t start = writeXm(bare).size() + 9;
  bare.patterns = m.patterns;
  const size_t end = writeXm(bare).size();
  m.truncateTo = static_cast<int64_t>(start + (end - start) / 2);
  return m;
}

}  // namespace

XmModule olderLayoutMusic() {
  XmModule m;
  m.name = "older layout";
  m.trackerName = "FastTracker v2.00";
  m.channels = 4;
  m.orders = {0, 1, 0, 2};
  m.instruments = {instrumentOf("bright", {tone({1.0, 0.5, 0.33, 0.25}, 64, 9000, "bright")}),
                   instrumentOf("hollow", {tone({1.0, 0.0, 0.4, 0.0, 0.2}, 64, 9000, "hollow")}),
                   instrumentOf("soft 8-bit", {tone8({1.0, 0.15}, 64, 9000, "soft")})};
  m.instruments[2].samples[0].panning = 200;
  m.patterns = {chords(32, 4, 8, {49, 53, 56, 61}, {1, 2, 3, 1}, 2), chords(48, 4, 6, {44, 51, 56, 60}, {2, 1, 3, 2}, -3),
                chords(16, 4, 4, {37, 44, 49, 53}, {3, 3, 1, 2}, 5)};
  // A key-off before the pattern's end, to hear the envelope's release.
  m.patterns[2].notes[15 * 4] = XmNote{97, 0, 0, 0, 0};
  return m;
}

std::vector<LoadingModule> loadingModules() {
  return {
      {"version_1_02.xm",
       "XM version 1.02: the instruments and their sample headers before the patterns, 8-byte pattern headers with "
       "the row count less one in a byte (32, 48 and 16 rows), all sample data after the patterns. Plays the same "
       "as `version_1_03.xm`.",
       "file ends inside pattern", "an XM 1.02 module", olderLayout(0x0102)},
      {"version_1_03.xm",
       "XM version 1.03: the instruments and their sample headers before the patterns (9-byte pattern headers), "
       "all sample data after the patterns.",
       "file ends inside pattern", "an XM 1.03 module", olderLayout(0x0103)},
      {"instrument_23_samples.xm",
       "An instrument of 23 samples and one of 32 (as later trackers write them; FastTracker 2 keeps 16), each "
       "sample its own timbre and panning; the notes walk through samples 14..22 and 16..31.",
       "instrument 1 has 23 samples; at most 16", "instrument 1 has 23 samples", moreThan16Samples()},
      {"sample_count_34987.xm",
       "The last instrument's header claims 34987 samples (the file holds one); the song plays the two instruments "
       "before it.",
       "instrument 3 has 34987 samples; at most 16", "instrument 3 claims 34987 samples", damagedSampleCount()},
      {"truncated_last_pattern.xm",
       "The file ends halfway through its last pattern's data: the notes that are there are kept, the rest of the "
       "pattern is empty, and no instrument follows, so the song plays its full length in silence.",
       "file ends inside pattern 1", "file ends inside pattern 1", truncatedLastPattern()},
  };
}

}  // namespace xmtest
