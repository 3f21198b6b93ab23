// The XM loader, on modules built in code by the test XM writer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "player/loader.h"
#include "player/replayer.h"
#include "player/source.h"
#include "tests/support/xm_writer.h"

namespace {

using xmtest::XmEnvelope;
using xmtest::XmInstrument;
using xmtest::XmModule;
using xmtest::XmNote;
using xmtest::XmPattern;
using xmtest::XmSample;

struct SongDeleter {
  void operator()(Song* s) const { releaseSong(s); }
};
using SongPtr = std::unique_ptr<Song, SongDeleter>;

// The reason the last load in this file failed.
std::string lastError;
const char* loadSongError() { return lastError.c_str(); }

SongPtr loadBytes(const std::vector<uint8_t>& bytes) {
  return SongPtr(loadSongFromMemory(bytes.data(), bytes.size(), &lastError));
}

SongPtr load(const XmModule& m) { return loadBytes(xmtest::writeXm(m)); }

XmPattern emptyPattern(int rows) {
  XmPattern p;
  p.rows = rows;
  return p;
}

XmInstrument instrumentWith(std::vector<XmSample> samples) {
  XmInstrument in;
  in.samples = std::move(samples);
  return in;
}

XmSample sample8(std::vector<int32_t> pcm, uint8_t loopType = 0, uint32_t loopStart = 0, uint32_t loopLength = 0) {
  XmSample s;
  s.pcm = std::move(pcm);
  s.loopType = loopType;
  s.loopStart = loopStart;
  s.loopLength = loopLength;
  return s;
}

TEST(LoaderHeader, WrittenModuleLoadsWithItsHeaderValues) {
  XmModule m = xmtest::simpleModule();
  m.orders = {0, 1, 0};
  m.restartPosition = 1;
  m.channels = 6;
  m.flags = 1;
  m.speed = 5;
  m.bpm = 140;
  m.patterns = {emptyPattern(4), emptyPattern(8)};
  SongPtr song = load(m);
  ASSERT_NE(song, nullptr) << loadSongError();
  EXPECT_STREQ(loadSongError(), "");
  EXPECT_EQ(song->songLength, 3);
  EXPECT_EQ(song->restartPosition, 1);
  EXPECT_EQ(song->channelCount, 6);
  EXPECT_EQ(song->flags, 1);
  EXPECT_EQ(song->defaultSpeed, 5);
  EXPECT_EQ(song->defaultBpm, 140);
  EXPECT_EQ(song->orders[1], 1);
  EXPECT_EQ(song->instrumentCount, 1);
  // Not in the file: the loader's constants.
  EXPECT_EQ(song->defaultGlobalVolume, 64);
  EXPECT_EQ(song->tickHandler, &tickSong);
  // Playback fields are left for the start of playback.
  EXPECT_EQ(song->speed, 0);
  EXPECT_EQ(song->bpm, 0);
  EXPECT_EQ(song->samplesPerTick, 0);
}

TEST(LoaderHeader, PatternCountFromOrdersAndStoredPatterns) {
  struct Case {
    const char* what;
    std::vector<uint8_t> orders;
    int32_t songLength;  // -1: the number of orders
    int stored;
    int32_t used, count;
  };
  const Case cases[] = {
      // Order 12 with 9 stored: patterns 9..12 are made up as 64 empty rows.
      {"orders past the stored patterns", {0, 12, 3}, -1, 9, 13, 13},
      {"more stored than referenced", {0, 1}, -1, 5, 2, 5},
      {"song length 0 still loads stored patterns", {7}, 0, 3, 0, 3},
      // Only the first songLength orders count.
      {"orders beyond the song length ignored", {0, 1, 20}, 2, 2, 2, 2},
      // The table has 256 entries: a longer song scans all 256 and no further.
      {"song length above 256", std::vector<uint8_t>(256, 4), 300, 1, 5, 5},
      // 0x8000 and above is a negative length: nothing is scanned.
      {"negative song length", {9}, 0x8000, 1, 0, 1},
  };
  for (const Case& c : cases) {
    XmModule m;
    m.channels = 2;
    m.orders = c.orders;
    m.songLengthOverride = c.songLength;
    for (int i = 0; i < c.stored; ++i) m.patterns.push_back(emptyPattern(4));
    SongPtr song = load(m);
    ASSERT_NE(song, nullptr) << c.what << ": " << loadSongError();
    EXPECT_EQ(song->usedPatternCount, c.used) << c.what;
    EXPECT_EQ(song->patternCount, c.count) << c.what;
    for (int p = c.stored; p < song->patternCount; ++p) {
      EXPECT_EQ(song->patterns[p].rowCount, 64) << c.what;
      ASSERT_NE(song->patterns[p].notes, nullptr);
      EXPECT_EQ(song->patterns[p].notes[2 * 64 - 1].note, 0);
    }
  }
}

TEST(LoaderHeader, HeaderSizeDecidesWherePatternsStart) {
  // A header 24 bytes longer than usual: the loader must seek to 60 + header size.
  XmModule m = xmtest::simpleModule();
  m.headerSizeOverride = 300;
  SongPtr song = load(m);
  ASSERT_NE(song, nullptr) << loadSongError();
  EXPECT_EQ(song->patterns[0].rowCount, 4);
  EXPECT_EQ(song->patterns[0].notes[0].note, 49);
}

TEST(LoaderPatterns, PackedUnpackedAndEmptyNotes) {
  XmModule m;
  m.channels = 2;
  m.orders = {0, 1, 2};
  XmPattern packed = emptyPattern(2);
  packed.notes = {
      XmNote{0x31, 2, 0, 0, 0},       // written as 0x83 0x31 0x02
      XmNote{97, 128, 0x10, 0x0F, 3},  // key-off; instrument 128 is kept
      XmNote{5, 129, 0, 0, 0},        // instrument 129 becomes 0
      XmNote{0, 0, 0, 0x0C, 0x20},    // effect and parameter only
  };
  XmPattern unpacked = emptyPattern(1);
  unpacked.unpacked = true;
  unpacked.notes = {XmNote{0, 3, 0x40, 0x0A, 0x0F}, XmNote{97, 200, 1, 2, 3}};
  XmPattern zeroSize = emptyPattern(7);
  zeroSize.notes = {XmNote{1, 1, 1, 1, 1}};  // not written: packed size 0 means no data
  zeroSize.zeroPackedSize = true;
  m.patterns = {packed, unpacked, zeroSize};
  m.instruments = {instrumentWith({sample8({1, 2})})};
  SongPtr song = load(m);
  ASSERT_NE(song, nullptr) << loadSongError();

  const PatternNote* n = song->patterns[0].notes;
  EXPECT_EQ(n[0].note, 0x31);
  EXPECT_EQ(n[0].instrument, 2);
  EXPECT_EQ(n[0].volume, 0);
  EXPECT_EQ(n[1].note, 255);  // the file's 97
  EXPECT_EQ(n[1].instrument, 128);
  EXPECT_EQ(n[1].volume, 0x10);
  EXPECT_EQ(n[1].effect, 0x0F);
  EXPECT_EQ(n[1].parameter, 3);
  EXPECT_EQ(n[2].note, 5);
  EXPECT_EQ(n[2].instrument, 0);
  EXPECT_EQ(n[3].effect, 0x0C);
  EXPECT_EQ(n[3].parameter, 0x20);

  // Unpacked: a first byte 0x00 is note 0, followed by instrument, volume, effect, parameter.
  const PatternNote* u = song->patterns[1].notes;
  EXPECT_EQ(u[0].note, 0);
  EXPECT_EQ(u[0].instrument, 3);
  EXPECT_EQ(u[0].volume, 0x40);
  EXPECT_EQ(u[0].effect, 0x0A);
  EXPECT_EQ(u[0].parameter, 0x0F);
  EXPECT_EQ(u[1].note, 255);
  EXPECT_EQ(u[1].instrument, 0);

  EXPECT_EQ(song->patterns[2].rowCount, 7);
  for (int i = 0; i < 14; ++i) EXPECT_EQ(song->patterns[2].notes[i].note, 0);
  // The instrument after the patterns was found, so every pattern consumed exactly its bytes.
  EXPECT_EQ(song->instruments[0].samples[0]->length, 2u);
}

TEST(LoaderPatterns, FullyFlaggedNotesTakeSixBytesEach) {
  // 0x9F and then all five fields, zeros included: legal, written by some tools, and a byte longer
  // than a note can be in any other form.
  XmModule m = xmtest::simpleModule();
  m.patterns[0] = emptyPattern(64);
  m.patterns[0].fullyFlagged = true;
  for (int i = 0; i < 64 * m.channels; ++i) {
    m.patterns[0].notes.push_back(XmNote{static_cast<uint8_t>(1 + i % 96), 1, 0, static_cast<uint8_t>(i % 3), 0});
  }
  SongPtr song = load(m);
  ASSERT_NE(song, nullptr) << loadSongError();
  for (int i = 0; i < 64 * m.channels; ++i) {
    EXPECT_EQ(song->patterns[0].notes[i].note, 1 + i % 96) << i;
    EXPECT_EQ(song->patterns[0].notes[i].effect, i % 3) << i;
  }
  EXPECT_EQ(song->instruments[0].samples[0]->length, 8u) << "the instrument after the pattern was found";
}

TEST(LoaderPatterns, ZeroChannelsLoad) {
  XmModule m = xmtest::simpleModule();
  m.channels = 0;
  SongPtr song = load(m);
  ASSERT_NE(song, nullptr) << loadSongError();
  EXPECT_EQ(song->channelCount, 0);
  EXPECT_EQ(song->patterns[0].rowCount, 4);
  EXPECT_NE(song->patterns[0].notes, nullptr);
  EXPECT_EQ(song->instruments[0].samples[0]->length, 8u);
}

TEST(LoaderInstruments, ShortHeadersWithoutSamples) {
  // 0-sample instruments with 29- and 33-byte headers; the next instrument starts at each header end.
  XmModule m = xmtest::simpleModule();
  XmInstrument short29;
  short29.headerSizeOverride = 29;
  short29.vibratoDepth = 9;  // cut off by the header size: never read
  XmInstrument short33;
  short33.headerSizeOverride = 33;
  XmInstrument full = instrumentWith({sample8({10, 20, 30})});
  full.sampleMap[0] = 1;
  full.vibratoType = 2;
  full.vibratoSweep = 3;
  full.vibratoDepth = 4;
  full.vibratoRate = 5;
  m.instruments = {short29, short33, full};
  SongPtr song = load(m);
  ASSERT_NE(song, nullptr) << loadSongError();
  ASSERT_EQ(song->instrumentCount, 3);
  for (int i = 0; i < 2; ++i) {
    const Instrument& in = song->instruments[i];
    EXPECT_EQ(in.sampleCount, 0);
    for (Sample* s : in.samples) EXPECT_EQ(s, &emptySample);
    EXPECT_EQ(in.vibratoDepth, 0);
    EXPECT_EQ(in.volumeEnvelope.pointCount, 0);
    EXPECT_EQ(in.fadeout, 0);
  }
  const Instrument& in = song->instruments[2];
  EXPECT_EQ(in.sampleCount, 1);
  EXPECT_EQ(in.sampleMap[0], 1);
  EXPECT_EQ(in.vibratoType, 2);
  EXPECT_EQ(in.vibratoSweep, 3);
  EXPECT_EQ(in.vibratoDepth, 4);
  EXPECT_EQ(in.vibratoRate, 5);
  EXPECT_EQ(in.samples[0]->length, 3u);
  EXPECT_EQ(in.samples[0]->data[2], 30 * 256);
  for (int j = 1; j < 16; ++j) EXPECT_EQ(in.samples[j], &emptySample);
}

TEST(LoaderInstruments, EnvelopesAndFadeout) {
  XmModule m = xmtest::simpleModule();
  XmInstrument& in = m.instruments[0];
  // Volume: one point with type 1 is switched off (fewer than 2 points).
  in.volumeEnvelope.points = {{0, 64}};
  in.volumeEnvelope.type = 1;
  // Panning: three points, sustain and loop, kept as read.
  in.panningEnvelope.points = {{0, 32}, {10, 0}, {20, 64}};
  in.panningEnvelope.type = 7;
  in.panningEnvelope.sustainPoint = 1;
  in.panningEnvelope.loopStart = 0;
  in.panningEnvelope.loopEnd = 2;
  in.fadeout = 0x0800;  // stored doubled: 0x1000
  SongPtr song = load(m);
  ASSERT_NE(song, nullptr) << loadSongError();
  const Instrument& got = song->instruments[0];
  EXPECT_EQ(got.volumeEnvelope.pointCount, 1);
  EXPECT_EQ(got.volumeEnvelope.flags, 0);
  EXPECT_EQ(got.volumeEnvelope.points[0].y, 64);
  EXPECT_EQ(got.panningEnvelope.pointCount, 3);
  EXPECT_EQ(got.panningEnvelope.flags, 7);
  EXPECT_EQ(got.panningEnvelope.sustainPoint, 1);
  EXPECT_EQ(got.panningEnvelope.loopEnd, 2);
  EXPECT_EQ(got.panningEnvelope.points[1].x, 10);
  EXPECT_EQ(got.panningEnvelope.points[2].y, 64);
  EXPECT_EQ(got.fadeout, 0x1000);

  // The doubling wraps at 16 bits: 0x8001 → 0x0002.
  m.instruments[0].fadeout = 0x8001;
  song = load(m);
  ASSERT_NE(song, nullptr);
  EXPECT_EQ(song->instruments[0].fadeout, 0x0002);
}

TEST(LoaderInstruments, EnvelopeIndicesStayWithinTwelvePoints) {
  // Counts and indices beyond the 12 stored points are pulled inside, so stepping an envelope
  // can never index past its points.
  XmModule m = xmtest::simpleModule();
  XmEnvelope& e = m.instruments[0].volumeEnvelope;
  e.points = {{0, 1}, {4, 2}};
  e.pointCountOverride = 40;
  e.sustainPoint = 200;
  e.loopStart = 12;
  e.loopEnd = 255;
  e.type = 7;
  SongPtr song = load(m);
  ASSERT_NE(song, nullptr) << loadSongError();
  const Envelope& got = song->instruments[0].volumeEnvelope;
  EXPECT_EQ(got.pointCount, 12);
  EXPECT_EQ(got.sustainPoint, 11);
  EXPECT_EQ(got.loopStart, 11);
  EXPECT_EQ(got.loopEnd, 11);
  EXPECT_EQ(got.flags, 7);
}

TEST(LoaderSamples, HeaderConversion) {
  struct Case {
    const char* what;
    XmSample in;
    uint32_t length, loopStart, loopLength;
    uint8_t loopMode;
  };
  XmSample sixteen;  // 400 bytes, loop 100 + 200 bytes: halved to frames
  sixteen.sixteenBit = true;
  sixteen.pcm.assign(200, 0);
  sixteen.loopType = 1;
  sixteen.loopStart = 50;
  sixteen.loopLength = 100;
  XmSample oddLoop = sample8(std::vector<int32_t>(10, 0), 2);
  oddLoop.sixteenBit = true;  // 20 bytes; loop 3 + 7 bytes halve to 1 + 3 frames
  oddLoop.loopStartBytesOverride = 3;
  oddLoop.loopLengthBytesOverride = 7;
  const Case cases[] = {
      {"no loop", sample8(std::vector<int32_t>(100, 0), 0, 10, 20), 100, 0, 100, loopNone},
      {"forward", sample8(std::vector<int32_t>(100, 0), 1, 10, 20), 100, 10, 20, loopForward},
      {"ping-pong", sample8(std::vector<int32_t>(100, 0), 2, 10, 20), 100, 10, 20, loopPingPong},
      {"type 3 is ping-pong", sample8(std::vector<int32_t>(100, 0), 3, 10, 20), 100, 10, 20, loopPingPong},
      {"loop length 0 is no loop", sample8(std::vector<int32_t>(100, 0), 1, 10, 0), 100, 0, 100, loopNone},
      {"16-bit halves bytes to frames", sixteen, 200, 50, 100, loopForward},
      {"16-bit odd loop bytes round down", oddLoop, 10, 1, 3, loopPingPong},
      // Loops that reach past the sample are cut at its end; one that starts beyond it is dropped.
      {"loop past the end is cut", sample8(std::vector<int32_t>(100, 0), 1, 90, 30), 100, 90, 10, loopForward},
      {"loop starting past the end", sample8(std::vector<int32_t>(100, 0), 2, 100, 5), 100, 0, 100, loopNone},
      {"empty sample with a loop", sample8({}, 1, 0, 4), 0, 0, 0, loopNone},
  };
  for (const Case& c : cases) {
    XmModule m = xmtest::simpleModule();
    m.instruments[0].samples = {c.in};
    SongPtr song = load(m);
    ASSERT_NE(song, nullptr) << c.what << ": " << loadSongError();
    const Sample& s = *song->instruments[0].samples[0];
    EXPECT_EQ(s.length, c.length) << c.what;
    EXPECT_EQ(s.loopStart, c.loopStart) << c.what;
    EXPECT_EQ(s.loopLength, c.loopLength) << c.what;
    EXPECT_EQ(s.loopMode, c.loopMode) << c.what;
    EXPECT_EQ(s.data == nullptr, c.length == 0) << c.what;
  }
}

TEST(LoaderSamples, OtherHeaderFields) {
  XmModule m = xmtest::simpleModule();
  XmSample& s = m.instruments[0].samples[0];
  s.volume = 48;
  s.finetune = -16;
  s.panning = 200;
  s.relativeNote = -12;
  SongPtr song = load(m);
  ASSERT_NE(song, nullptr);
  const Sample& got = *song->instruments[0].samples[0];
  EXPECT_EQ(got.volume, 48);
  EXPECT_EQ(got.finetune, -16);
  EXPECT_EQ(got.panning, 200);
  EXPECT_EQ(got.relativeNote, -12);
}

TEST(LoaderSamples, DeltaDecoding) {
  XmModule m = xmtest::simpleModule();
  // 8-bit deltas 0x10, 0x10, 0xF0 decode to 0x1000, 0x2000, 0x1000 (the byte is the high half).
  // The 8-bit sums wrap: 127 then +2 gives -127.
  XmSample eight = sample8({0x10, 0x20, 0x10, 127, -127});
  // 16-bit deltas wrap in 16 bits: 30000 then -30000 is a delta of 5536 after wrap-around.
  XmSample sixteen;
  sixteen.sixteenBit = true;
  sixteen.pcm = {30000, -30000, -32768, 32767};
  m.instruments[0].samples = {eight, sixteen};
  SongPtr song = load(m);
  ASSERT_NE(song, nullptr) << loadSongError();
  const int16_t* a = song->instruments[0].samples[0]->data;
  EXPECT_EQ(a[0], 0x1000);
  EXPECT_EQ(a[1], 0x2000);
  EXPECT_EQ(a[2], 0x1000);
  EXPECT_EQ(a[3], 127 * 256);
  EXPECT_EQ(a[4], -127 * 256);
  const int16_t* b = song->instruments[0].samples[1]->data;
  EXPECT_EQ(b[0], 30000);
  EXPECT_EQ(b[1], -30000);
  EXPECT_EQ(b[2], -32768);
  EXPECT_EQ(b[3], 32767);
}

TEST(LoaderSamples, GuardFramesAndLeadingZeroFrame) {
  std::vector<int32_t> pcm;
  for (int i = 1; i <= 8; ++i) pcm.push_back(i);
  XmModule m = xmtest::simpleModule();
  m.instruments[0].samples = {
      sample8(pcm, 1, 2, 4),                     // forward: data[6] = data[2]
      sample8(pcm, 2, 2, 4),                     // ping-pong: data[6] = data[5]
      sample8(std::vector<int32_t>(100, 50)),    // no loop: data[100] = 0
  };
  SongPtr song = load(m);
  ASSERT_NE(song, nullptr) << loadSongError();
  const int16_t* forward = song->instruments[0].samples[0]->data;
  const int16_t* pingpong = song->instruments[0].samples[1]->data;
  const int16_t* plain = song->instruments[0].samples[2]->data;
  EXPECT_EQ(forward[6], 3 * 256);
  EXPECT_EQ(pingpong[6], 6 * 256);
  EXPECT_EQ(plain[99], 50 * 256);
  EXPECT_EQ(plain[100], 0);
  // One readable zero frame before frame 0, for a ping-pong turn at a loop start of 0.
  EXPECT_EQ(forward[-1], 0);
  EXPECT_EQ(plain[-1], 0);
}

TEST(LoaderSamples, OddSixteenBitByteCountKeepsTheNextSampleAligned) {
  // 7 bytes: 3 frames and one stray byte, which is stepped over, so the next sample reads right.
  XmSample odd;
  odd.sixteenBit = true;
  odd.pcm = {100, 200, 300};
  odd.lengthBytesOverride = 7;
  XmModule m = xmtest::simpleModule();
  m.instruments[0].samples = {odd, sample8({5, 6, 7})};
  SongPtr song = load(m);
  ASSERT_NE(song, nullptr) << loadSongError();
  EXPECT_EQ(song->instruments[0].samples[0]->length, 3u);
  EXPECT_EQ(song->instruments[0].samples[0]->data[2], 300);
  const int16_t* next = song->instruments[0].samples[1]->data;
  EXPECT_EQ(next[0], 5 * 256);
  EXPECT_EQ(next[2], 7 * 256);
}

TEST(LoaderSamples, FileEndingInsideSampleDataStillLoads) {
  // The last sample is cut after 3 of its 8 bytes. The missing deltas count as 0, so the rest
  // holds the last decoded value.
  XmModule m = xmtest::simpleModule();
  m.instruments[0].samples = {sample8({1, 2, 3, 4, 5, 6, 7, 8})};
  std::vector<uint8_t> bytes = xmtest::writeXm(m);
  bytes.resize(bytes.size() - 5);
  SongPtr song = loadBytes(bytes);
  ASSERT_NE(song, nullptr) << loadSongError();
  const Sample& s = *song->instruments[0].samples[0];
  EXPECT_EQ(s.length, 8u);
  EXPECT_EQ(s.data[2], 3 * 256);
  EXPECT_EQ(s.data[3], 3 * 256);
  EXPECT_EQ(s.data[7], 3 * 256);
  EXPECT_EQ(s.data[8], 0);  // the frame after an unlooped sample stays 0
}

TEST(LoaderRejects, BrokenModulesFailWithAReason) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* reason;
  };
  XmModule badMagic = xmtest::simpleModule();
  badMagic.badMagic = true;
  XmModule tooManySamples = xmtest::simpleModule();
  tooManySamples.instruments.push_back(instrumentWith({sample8({1})}));
  tooManySamples.instruments[1].sampleCountOverride = 17;
  XmModule tooManyChannels = xmtest::simpleModule();
  tooManyChannels.channels = 40;
  XmModule negativeChannels = xmtest::simpleModule();
  negativeChannels.channels = 0x8000;
  XmModule hugeSample = xmtest::simpleModule();
  hugeSample.instruments[0].samples[0].lengthBytesOverride = 0;  // no data follows...
  std::vector<uint8_t> hugeBytes = xmtest::writeXm(hugeSample);
  // ...but the header claims 0xFFFFFFF0 bytes: patch the sample length in place.
  const size_t sampleHeader = hugeBytes.size() - 40;
  hugeBytes[sampleHeader + 0] = 0xF0;
  hugeBytes[sampleHeader + 1] = hugeBytes[sampleHeader + 2] = hugeBytes[sampleHeader + 3] = 0xFF;
  XmModule cutPattern = xmtest::simpleModule();
  std::vector<uint8_t> cutBytes = xmtest::writeXm(cutPattern);
  cutBytes.resize(336 + 9 + 2);  // header, pattern header, then 2 of the pattern's bytes
  XmModule manyRows;             // 300 patterns of 65535 rows × 32 channels without data
  manyRows.channels = 32;
  for (int i = 0; i < 300; ++i) {
    XmPattern p = emptyPattern(0);
    p.rowCountOverride = 65535;
    p.zeroPackedSize = true;
    manyRows.patterns.push_back(p);
  }

  std::vector<uint8_t> headerOnly = xmtest::writeXm(xmtest::simpleModule());
  headerOnly.resize(60);
  std::vector<uint8_t> magicOnly(headerOnly.begin(), headerOnly.begin() + 17);
  std::vector<uint8_t> shortOrders = xmtest::writeXm(xmtest::simpleModule());
  shortOrders.resize(80);  // song length 1, but no order table

  const Case cases[] = {
      {"magic differs in one byte", xmtest::writeXm(badMagic), "not an XM module"},
      {"only the magic", magicOnly, "file ends inside its header"},
      {"the first 60 bytes", headerOnly, "file ends inside its header"},
      {"no order table", shortOrders, "file ends inside its order table"},
      {"shorter than the magic", {'E', 'x', 't'}, "not an XM module"},
      {"empty", {}, "not an XM module"},
      {"17 samples", xmtest::writeXm(tooManySamples), "instrument 2 has 17 samples; at most 16"},
      {"40 channels", xmtest::writeXm(tooManyChannels), "40 channels; at most 32"},
      {"channel count 0x8000", xmtest::writeXm(negativeChannels), "32768 channels; at most 32"},
      {"sample larger than the file", hugeBytes, "instrument 1, sample 0: 4294967280 bytes of data"},
      {"file ends inside a pattern", cutBytes, "file ends inside pattern 0"},
      {"pattern rows beyond any module", xmtest::writeXm(manyRows), "patterns hold more than"},
  };
  for (const Case& c : cases) {
    SongPtr song = loadBytes(c.bytes);
    EXPECT_EQ(song, nullptr) << c.what;
    EXPECT_NE(std::string(loadSongError()).find(c.reason), std::string::npos)
        << c.what << ": got \"" << loadSongError() << "\"";
  }
}

TEST(LoaderRejects, FilesThatCannotBeReadSayWhy) {
  std::string why;
  EXPECT_EQ(loadSongFromFile("/nonexistent/missing.xm", &why), nullptr);
  EXPECT_EQ(why, "No such file or directory");
  EXPECT_EQ(loadSongFromFile(::testing::TempDir().c_str(), &why), nullptr);
  EXPECT_EQ(why, "Is a directory");
  EXPECT_EQ(loadSongFrom(nullptr, &why), nullptr);
  EXPECT_EQ(why, "no module to read");
  EXPECT_EQ(loadSongFrom(nullptr, nullptr), nullptr) << "the reason may be left unasked for";
}

}  // namespace
