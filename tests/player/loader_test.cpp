// The XM loader, on modules built in code by the test XM writer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "player/loader.h"
#include "player/replayer/replayer.h"
#include "player/source.h"
#include "tests/support/loading_modules.h"
#include "tests/support/xm_writer.h"

using namespace vantrel;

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
      EXPECT_EQ(song->patterns[p].heldRows, 0) << c.what;  // empty: no notes kept for it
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
  EXPECT_EQ(song->patterns[2].heldRows, 0);  // an empty pattern keeps no notes
  EXPECT_EQ(rowNotes(song.get(), 2, 3), nullptr);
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
  EXPECT_EQ(song->patterns[0].heldRows, 0);  // no channels: no notes to keep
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
      {"no loop", sample8(std::vector<int32_t>(100, 0), 0, 10, 20), 100, 0, 100, kLoopNone},
      {"forward", sample8(std::vector<int32_t>(100, 0), 1, 10, 20), 100, 10, 20, kLoopForward},
      {"ping-pong", sample8(std::vector<int32_t>(100, 0), 2, 10, 20), 100, 10, 20, kLoopPingPong},
      {"type 3 is ping-pong", sample8(std::vector<int32_t>(100, 0), 3, 10, 20), 100, 10, 20, kLoopPingPong},
      {"loop length 0 is no loop", sample8(std::vector<int32_t>(100, 0), 1, 10, 0), 100, 0, 100, kLoopNone},
      {"16-bit halves bytes to frames", sixteen, 200, 50, 100, kLoopForward},
      {"16-bit odd loop bytes round down", oddLoop, 10, 1, 3, kLoopPingPong},
      // Loops that reach past the sample are cut at its end; one that starts beyond it is dropped.
      {"loop past the end is cut", sample8(std::vector<int32_t>(100, 0), 1, 90, 30), 100, 90, 10, kLoopForward},
      {"loop starting past the end", sample8(std::vector<int32_t>(100, 0), 2, 100, 5), 100, 0, 100, kLoopNone},
      {"empty sample with a loop", sample8({}, 1, 0, 4), 0, 0, 0, kLoopNone},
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

// --- The trackers' reading ----------------------------------------------------------------------

namespace recovery {

std::string lastWarnings;

SongPtr loadAs(const std::vector<uint8_t>& bytes, bool recover) {
  LoadOptions options;
  options.recover = recover;
  options.warnings = &lastWarnings;
  return SongPtr(loadSongFromMemory(bytes.data(), bytes.size(), &lastError, options));
}

// The module fields two songs hold, compared field by field (patterns, instruments, sample data).
void expectSameSong(const Song& a, const Song& b, const char* what) {
  ASSERT_EQ(a.patternCount, b.patternCount) << what;
  ASSERT_EQ(a.channelCount, b.channelCount) << what;
  for (int p = 0; p < a.patternCount; ++p) {
    ASSERT_EQ(a.patterns[p].rowCount, b.patterns[p].rowCount) << what << ": pattern " << p;
    ASSERT_EQ(a.patterns[p].heldRows, b.patterns[p].heldRows) << what << ": pattern " << p;
    const size_t notes = static_cast<size_t>(a.patterns[p].heldRows * a.channelCount);
    if (notes > 0) {
      EXPECT_EQ(std::memcmp(a.patterns[p].notes, b.patterns[p].notes, notes * sizeof(PatternNote)), 0)
          << what << ": pattern " << p;
    }
  }
  ASSERT_EQ(a.instrumentCount, b.instrumentCount) << what;
  for (int i = 0; i < a.instrumentCount; ++i) {
    const Instrument& x = a.instruments[i];
    const Instrument& y = b.instruments[i];
    ASSERT_EQ(x.sampleCount, y.sampleCount) << what << ": instrument " << i;
    EXPECT_EQ(std::memcmp(x.sampleMap, y.sampleMap, sizeof x.sampleMap), 0) << what;
    EXPECT_EQ(x.fadeout, y.fadeout) << what;
    for (int j = 0; j < x.sampleCount; ++j) {
      const Sample& s = *x.samples[j];
      const Sample& t = *y.samples[j];
      ASSERT_EQ(s.length, t.length) << what << ": instrument " << i << " sample " << j;
      EXPECT_EQ(s.loopStart, t.loopStart) << what;
      EXPECT_EQ(s.loopLength, t.loopLength) << what;
      EXPECT_EQ(s.loopMode, t.loopMode) << what;
      EXPECT_EQ(s.panning, t.panning) << what;
      EXPECT_EQ(std::memcmp(s.data, t.data, (s.length + 1) * sizeof(int16_t)), 0) << what << ": sample data";
    }
  }
}

TEST(LoaderRecovery, ModulesAsPeopleHaveThemLoadForTheTrackersAndFailForTheIntro) {
  for (const xmtest::LoadingModule& m : xmtest::loadingModules()) {
    const std::vector<uint8_t> bytes = xmtest::writeXm(m.module);
    SongPtr intro = loadAs(bytes, false);
    EXPECT_EQ(intro, nullptr) << m.file;
    EXPECT_NE(lastError.find(m.introReason), std::string::npos) << m.file << ": got \"" << lastError << "\"";
    EXPECT_EQ(lastWarnings, "") << m.file;

    SongPtr tracker = loadAs(bytes, true);
    ASSERT_NE(tracker, nullptr) << m.file << ": " << lastError;
    EXPECT_NE(lastWarnings.find(m.warning), std::string::npos) << m.file << ": got \"" << lastWarnings << "\"";
    EXPECT_EQ(lastWarnings.find('\n'), std::string::npos) << "one line: " << lastWarnings;
  }
}

TEST(LoaderRecovery, ModulesTheIntroReadsAreReadTheSameWithoutAWord) {
  // Every stored form of the 1.04 layout: packed, unpacked, empty patterns, 8- and 16-bit samples,
  // a 0-sample instrument, envelopes, the 16-sample limit itself.
  XmModule m = xmtest::simpleModule();
  m.orders = {0, 1, 2, 0};
  XmPattern unpacked = emptyPattern(3);
  unpacked.unpacked = true;
  unpacked.notes = {XmNote{1, 1, 0x20, 0x0C, 0x30}, XmNote{97, 0, 0, 0, 0}};
  XmPattern empty = emptyPattern(7);
  empty.zeroPackedSize = true;
  m.patterns.push_back(unpacked);
  m.patterns.push_back(empty);
  XmInstrument sixteen;
  for (int k = 0; k < 16; ++k) {
    XmSample s = sample8({k, -k, 2 * k}, 1, 0, 3);
    s.sixteenBit = k % 2 == 1;
    sixteen.samples.push_back(s);
  }
  m.instruments.push_back(XmInstrument{});
  m.instruments.push_back(sixteen);
  const std::vector<uint8_t> bytes = xmtest::writeXm(m);
  SongPtr intro = loadAs(bytes, false);
  ASSERT_NE(intro, nullptr) << lastError;
  SongPtr tracker = loadAs(bytes, true);
  ASSERT_NE(tracker, nullptr) << lastError;
  EXPECT_EQ(lastWarnings, "");
  expectSameSong(*intro, *tracker, "the 1.04 layout");
}

TEST(LoaderRecovery, OlderLayoutsLoadToTheSongOfThe104Layout) {
  const XmModule music = xmtest::olderLayoutMusic();
  SongPtr reference = loadAs(xmtest::writeXm(music), true);
  ASSERT_NE(reference, nullptr) << lastError;
  for (const uint16_t version : {uint16_t{0x0102}, uint16_t{0x0103}}) {
    XmModule m = music;
    m.version = version;
    SongPtr song = loadAs(xmtest::writeXm(m), true);
    ASSERT_NE(song, nullptr) << lastError;
    expectSameSong(*reference, *song, version == 0x0102 ? "1.02" : "1.03");
    EXPECT_EQ(song->patterns[1].rowCount, 48);
  }
  // 1.02 keeps a pattern's row count less one in a byte: 0 is 1 row, 255 is 256 rows.
  XmModule rows = xmtest::simpleModule();
  rows.version = 0x0102;
  rows.orders = {0, 1};
  rows.patterns = {emptyPattern(1), emptyPattern(256)};
  SongPtr song = loadAs(xmtest::writeXm(rows), true);
  ASSERT_NE(song, nullptr) << lastError;
  EXPECT_EQ(song->patterns[0].rowCount, 1);
  EXPECT_EQ(song->patterns[1].rowCount, 256);
  EXPECT_EQ(song->instruments[0].samples[0]->length, 8u) << "the sample data after the patterns";
}

TEST(LoaderRecovery, InstrumentsOfUpTo32SamplesKeepEverySample) {
  for (const int count : {17, 23, 32}) {
    XmModule m = xmtest::simpleModule();
    XmInstrument many;
    for (int k = 0; k < count; ++k) many.samples.push_back(sample8(std::vector<int32_t>(static_cast<size_t>(k + 1), k)));
    for (int n = 0; n < 96; ++n) many.sampleMap[n] = static_cast<uint8_t>(n % count);
    m.instruments.push_back(many);
    m.instruments.push_back(xmtest::simpleModule().instruments[0]);  // read from where the last sample ends
    SongPtr song = loadAs(xmtest::writeXm(m), true);
    ASSERT_NE(song, nullptr) << count << ": " << lastError;
    EXPECT_NE(lastWarnings.find("instrument 2 has " + std::to_string(count) + " samples"), std::string::npos) << lastWarnings;
    const Instrument& in = song->instruments[1];
    ASSERT_EQ(in.sampleCount, count);
    for (int k = 0; k < count; ++k) {
      // Note k plays sample k: k + 1 frames of the value k (8-bit, so k × 256).
      const Sample* s = sampleFor(song.get(), 1, static_cast<uint8_t>(k));
      ASSERT_EQ(s, in.samples[k]);
      EXPECT_EQ(s->length, static_cast<uint32_t>(k + 1));
      EXPECT_EQ(s->data[k], k * 256);
    }
    for (int k = count; k < kMaxInstrumentSamples; ++k) EXPECT_EQ(in.samples[k], &emptySample);
    EXPECT_EQ(song->instruments[2].samples[0]->length, 8u) << "the next instrument is where the file has it";
  }
}

TEST(LoaderRecovery, ImpossibleSampleCountsKeep32AndStayWithinTheFile) {
  for (const int count : {33, 300, 34987, 65535}) {
    XmModule m = xmtest::simpleModule();
    m.instruments[0].sampleCountOverride = count;
    const std::vector<uint8_t> bytes = xmtest::writeXm(m);
    SongPtr song = loadAs(bytes, true);
    ASSERT_NE(song, nullptr) << count << ": " << lastError;
    EXPECT_NE(lastWarnings.find("instrument 1 claims " + std::to_string(count) + " samples"), std::string::npos)
        << lastWarnings;
    const Instrument& in = song->instruments[0];
    EXPECT_EQ(in.sampleCount, kMaxInstrumentSamples);
    EXPECT_EQ(in.samples[0]->length, 8u) << "the one real header";
    for (int k = 0; k < in.sampleCount; ++k) EXPECT_LE(in.samples[k]->length, bytes.size()) << "sample " << k;
  }
}

TEST(LoaderRecovery, AFileCutInsideAPatternKeepsTheNotesThatAreThere) {
  // Two 4-row patterns of two channels, every cell a note (two bytes packed): pattern 1's data is
  // cut after its fifth note (row 2, channel 0).
  XmModule m;
  m.channels = 2;
  m.orders = {0, 1, 2};
  for (int p = 0; p < 2; ++p) {
    XmPattern pattern = emptyPattern(4);
    for (int n = 0; n < 8; ++n) pattern.notes.push_back(XmNote{static_cast<uint8_t>(10 * p + n + 1), 0, 0, 0, 0});
    m.patterns.push_back(pattern);
  }
  XmPattern last = emptyPattern(16);
  last.zeroPackedSize = true;  // its 9-byte header alone
  m.patterns.push_back(last);
  m.instruments.push_back(instrumentWith({sample8({1, 2, 3})}));
  const int64_t pattern1 = 336 + 9 + 16;
  struct Case {
    const char* what;
    int64_t cut;
    int pattern1Notes;     // notes of pattern 1 kept
    const char* warning;
  } cases[] = {
      {"inside pattern 1's data", pattern1 + 9 + 2 * 5 + 1, 5, "file ends inside pattern 1 at row 2 of 4"},
      {"inside pattern 1's header", pattern1 + 4, -1, "file ends before pattern 1: patterns 1 to 2 play as 64 empty rows"},
      {"before the instruments", 336 + 9 + 16 + 9 + 16 + 9, 8, "file ends before instrument 1: it is empty"},
  };
  for (const Case& c : cases) {
    XmModule cut = m;
    cut.truncateTo = c.cut;
    SongPtr intro = loadAs(xmtest::writeXm(cut), false);
    if (c.pattern1Notes < 8) {
      EXPECT_EQ(intro, nullptr) << c.what;
      EXPECT_EQ(lastError, "file ends inside pattern 1") << c.what;
    }
    SongPtr song = loadAs(xmtest::writeXm(cut), true);
    ASSERT_NE(song, nullptr) << c.what << ": " << lastError;
    EXPECT_NE(lastWarnings.find(c.warning), std::string::npos) << c.what << ": " << lastWarnings;
    EXPECT_EQ(song->patterns[0].notes[7].note, 8) << c.what;
    if (c.pattern1Notes < 0) {
      // The patterns the file does not hold play as 64 empty rows, as patterns it never stored.
      EXPECT_EQ(song->patternCount, 1) << c.what << ": only the pattern the file holds is kept";
      EXPECT_EQ(orderRowCount(song.get(), 1), 64) << c.what;
      EXPECT_EQ(orderRowCount(song.get(), 2), 64) << c.what;
      EXPECT_EQ(rowNotes(song.get(), 1, 0), nullptr) << c.what;
    } else {
      ASSERT_EQ(song->patterns[1].rowCount, 4) << c.what;
      for (int n = 0; n < 8; ++n) {
        EXPECT_EQ(song->patterns[1].notes[n].note, n < c.pattern1Notes ? 11 + n : 0) << c.what << ": note " << n;
      }
    }
    EXPECT_EQ(song->instruments[0].sampleCount, 0) << c.what << ": no instrument follows";
  }
}

TEST(LoaderRecovery, ClaimsBeyondTheFileCostNoMoreThanTheFile) {
  // A pattern of 32 channels claiming 65535 rows over a few hundred bytes: the rows its packed data
  // holds are kept, the rest read as empty rows.
  XmModule rows;
  rows.channels = 32;
  XmPattern claimed = emptyPattern(4);
  claimed.rowCountOverride = 65535;
  claimed.notes = {XmNote{49, 1, 0, 0, 0}};
  rows.patterns = {claimed};
  const std::vector<uint8_t> bytes = xmtest::writeXm(rows);
  SongPtr song = loadAs(bytes, true);
  ASSERT_NE(song, nullptr) << lastError;
  EXPECT_NE(lastWarnings.find("pattern 0 holds notes for 4 of its 65535 rows"), std::string::npos) << lastWarnings;
  const Pattern& pattern = song->patterns[0];
  EXPECT_EQ(pattern.rowCount, 65535);
  EXPECT_LE(int64_t{pattern.heldRows} * 32, static_cast<int64_t>(bytes.size()) + 32);
  ASSERT_NE(rowNotes(song.get(), 0, 0), nullptr);
  EXPECT_EQ(rowNotes(song.get(), 0, 0)[0].note, 49);
  EXPECT_EQ(rowNotes(song.get(), 0, 60000), nullptr);  // beyond the file: an empty row

  // A file claiming 65535 patterns and 32767 instruments that ends after its first pattern: the
  // instruments it does not hold are left as zeroed records (nothing read or written for them),
  // and the trackers keep only the pattern it holds (the others would play as empty rows anyway).
  XmModule counts = xmtest::simpleModule();
  counts.patternCountOverride = 65535;
  counts.instrumentCountOverride = 32767;
  counts.instruments.clear();
  const std::vector<uint8_t> claims = xmtest::writeXm(counts);
  EXPECT_EQ(loadAs(claims, false), nullptr) << "the intro's reading: a pattern header beyond the end";
  SongPtr cut = loadAs(claims, true);
  ASSERT_NE(cut, nullptr) << lastError;
  EXPECT_EQ(cut->patternCount, 1);
  EXPECT_EQ(orderRowCount(cut.get(), 0), 4);
  EXPECT_EQ(cut->instrumentCount, 128);
  EXPECT_EQ(cut->readInstrumentCount, 0);
  EXPECT_NE(lastWarnings.find("file ends before pattern 1: patterns 1 to 65534 play as 64 empty rows"), std::string::npos)
      << lastWarnings;
  EXPECT_NE(lastWarnings.find("file ends before instrument 1"), std::string::npos) << lastWarnings;

  // More instruments than notes can name (1 to 128): the trackers keep 128, in either layout (the
  // older one still finds its patterns behind them); the intro's reading keeps them all.
  for (const uint16_t version : {uint16_t{0x0104}, uint16_t{0x0103}}) {
    XmModule many = xmtest::simpleModule();
    many.version = version;
    many.instruments.resize(300);
    many.instruments[129] = instrumentWith({sample8({1, 2, 3})});
    const std::vector<uint8_t> file = xmtest::writeXm(many);
    SongPtr tracker = loadAs(file, true);
    ASSERT_NE(tracker, nullptr) << lastError;
    EXPECT_EQ(tracker->instrumentCount, 128);
    EXPECT_NE(lastWarnings.find("300 instruments, more than the 128 notes can name"), std::string::npos) << lastWarnings;
    EXPECT_EQ(tracker->instruments[0].samples[0]->length, 8u) << "the first instrument's sample";
    ASSERT_NE(rowNotes(tracker.get(), 0, 0), nullptr);
    EXPECT_EQ(rowNotes(tracker.get(), 0, 0)[0].note, xmtest::simpleModule().patterns[0].notes[0].note)
        << "the patterns behind the instruments";
    if (version == 0x0104) {
      SongPtr intro = loadAs(file, false);
      ASSERT_NE(intro, nullptr) << lastError;
      EXPECT_EQ(intro->instrumentCount, 300);
    }
  }
}

TEST(LoaderRecovery, SampleSizesBeyondTheFileAreCutToIt) {
  XmModule m = xmtest::simpleModule();
  m.instruments[0].samples[0].lengthBytesOverride = 0;
  std::vector<uint8_t> bytes = xmtest::writeXm(m);
  const size_t sampleHeader = bytes.size() - 40;
  bytes[sampleHeader + 0] = 0xF0;  // 0xFFFFFFF0 bytes, no loop
  bytes[sampleHeader + 1] = bytes[sampleHeader + 2] = bytes[sampleHeader + 3] = 0xFF;
  bytes[sampleHeader + 14] = 0;
  SongPtr intro = loadAs(bytes, false);
  EXPECT_EQ(intro, nullptr);
  EXPECT_NE(lastError.find("4294967280 bytes of data"), std::string::npos) << lastError;
  SongPtr song = loadAs(bytes, true);
  ASSERT_NE(song, nullptr) << lastError;
  const Sample& s = *song->instruments[0].samples[0];
  EXPECT_EQ(s.length, bytes.size()) << "no more than the file holds";
  EXPECT_EQ(s.loopStart + s.loopLength, s.length);
  EXPECT_NE(lastWarnings.find("instrument 1, sample 0 claims 4294967280 bytes of data"), std::string::npos) << lastWarnings;
}

TEST(LoaderRecovery, WhatIsNoModuleFailsForTheTrackersToo) {
  XmModule badMagic = xmtest::simpleModule();
  badMagic.badMagic = true;
  std::vector<uint8_t> headerOnly = xmtest::writeXm(xmtest::simpleModule());
  headerOnly.resize(60);
  std::vector<uint8_t> shortOrders = xmtest::writeXm(xmtest::simpleModule());
  shortOrders.resize(80);
  XmModule tooManyChannels = xmtest::simpleModule();
  tooManyChannels.channels = 65;
  XmModule manyRows;
  manyRows.channels = 32;
  for (int i = 0; i < 300; ++i) {
    XmPattern p = emptyPattern(0);
    p.rowCountOverride = 65535;
    p.zeroPackedSize = true;
    manyRows.patterns.push_back(p);
  }
  const struct {
    std::vector<uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {xmtest::writeXm(badMagic), "not an XM module"},
      {{'E', 'x', 't'}, "not an XM module"},
      {headerOnly, "file ends inside its header"},
      {shortOrders, "file ends inside its order table"},
      {xmtest::writeXm(tooManyChannels), "65 channels; at most 64"},
      {xmtest::writeXm(manyRows), "patterns hold more than"},
  };
  for (const auto& c : cases) {
    SongPtr song = loadAs(c.bytes, true);
    EXPECT_EQ(song, nullptr) << c.reason;
    EXPECT_NE(lastError.find(c.reason), std::string::npos) << "got \"" << lastError << "\"";
  }
}

TEST(LoaderRecovery, ManyRecoveriesAreSpeltOutFirstFourThenCounted) {
  XmModule m = xmtest::simpleModule();
  for (int i = 0; i < 6; ++i) {
    XmInstrument many;
    for (int k = 0; k < 17; ++k) many.samples.push_back(sample8({k}));
    m.instruments.push_back(many);
  }
  SongPtr song = loadAs(xmtest::writeXm(m), true);
  ASSERT_NE(song, nullptr) << lastError;
  EXPECT_EQ(lastWarnings,
            "instrument 2 has 17 samples, more than FastTracker 2's 16; instrument 3 has 17 samples, more than "
            "FastTracker 2's 16; instrument 4 has 17 samples, more than FastTracker 2's 16; instrument 5 has 17 "
            "samples, more than FastTracker 2's 16; and 2 more");
}

TEST(LoaderRecovery, OptionsFollowTheProfile) {
  std::string warnings = "stale";
  EXPECT_FALSE(loadOptionsFor(introProfile).recover);
  EXPECT_TRUE(loadOptionsFor(trackerProfile, &warnings).recover);
  const std::vector<uint8_t> bytes = xmtest::writeXm(xmtest::simpleModule());
  SongPtr song(loadSongFromMemory(bytes.data(), bytes.size(), nullptr, loadOptionsFor(trackerProfile, &warnings)));
  ASSERT_NE(song, nullptr);
  EXPECT_EQ(warnings, "") << "cleared by every load";
}

TEST(LoaderRecovery, EachPatternKeepsToItsHeaderAndPackedSize) {
  // Three patterns of one note each (instruments 1, 2, 3) and three instruments behind them. The
  // trackers' reading starts a pattern's notes where its header length says and the next pattern
  // where its packed size says, so whatever the first pattern holds, the rest of the file is read
  // from its place: its second and third patterns keep their notes, the instruments their samples.
  // Each of these lost every pattern and instrument after the first.
  struct Case {
    const char* what;
    int32_t headerLength;
    std::vector<uint8_t> trailing;
    std::vector<uint8_t> packed;
  } cases[] = {
      {"a header of 12 bytes", 12, {}, {}},
      {"four padding bytes counted in the packed size", -1, {0, 0, 0, 0}, {}},
      // An unpacked note (first byte below 0x80) where a packed one stood: it decodes past the
      // packed size, which stops it.
      {"a note that decodes past the packed size", -1, {}, {0x83, 49, 1, 0x80, 0x80, 0x31}},
  };
  for (const Case& c : cases) {
    XmModule m;
    m.channels = 1;
    m.orders = {0, 1, 2};
    for (int p = 0; p < 3; ++p) {
      XmPattern pattern = emptyPattern(4);
      pattern.notes = {XmNote{49, static_cast<uint8_t>(p + 1), 0, 0, 0}};
      m.patterns.push_back(pattern);
    }
    m.patterns[0].headerLength = c.headerLength;
    m.patterns[0].trailingBytes = c.trailing;
    m.patterns[0].packedOverride = c.packed;
    for (int i = 0; i < 3; ++i) m.instruments.push_back(instrumentWith({sample8({i + 1, i + 2, i + 3, i + 4})}));
    const std::vector<uint8_t> bytes = xmtest::writeXm(m);
    SongPtr song = loadAs(bytes, true);
    ASSERT_NE(song, nullptr) << c.what << ": " << lastError;
    ASSERT_NE(rowNotes(song.get(), 0, 0), nullptr) << c.what;
    EXPECT_EQ(rowNotes(song.get(), 0, 0)[0].note, 49) << c.what;
    for (int p = 1; p < 3; ++p) {
      ASSERT_NE(rowNotes(song.get(), p, 0), nullptr) << c.what;
      EXPECT_EQ(rowNotes(song.get(), p, 0)[0].instrument, p + 1) << c.what << ": pattern " << p;
    }
    ASSERT_EQ(song->readInstrumentCount, 3) << c.what << ": " << lastWarnings;
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(song->instruments[i].sampleCount, 1) << c.what;
      EXPECT_EQ(song->instruments[i].samples[0]->data[0], (i + 1) * 256) << c.what << ": instrument " << i + 1;
    }
  }
}

TEST(LoaderRecovery, ModPlugAdpcmSamplesAreDecoded) {
  // An 8-bit sample marked as ModPlug's 4-bit ADPCM takes 16 + (frames + 1) / 2 bytes: the trackers'
  // reading decodes it (a ramp of steps the table holds exactly: 0, 1, 3, 7, 15, 31, 63) and reads
  // the next instrument from its place; the 7 frames were read as 7 bytes and the next instrument
  // from the middle of the data (in a real module, as one claiming 34,987 samples).
  XmModule m = xmtest::simpleModule();
  XmSample adpcm = sample8({0, 1, 3, 7, 15, 31, 63});
  adpcm.adpcm = true;
  m.instruments = {instrumentWith({adpcm}), instrumentWith({sample8({5, 6, 7})})};
  SongPtr song = loadAs(xmtest::writeXm(m), true);
  ASSERT_NE(song, nullptr) << lastError;
  ASSERT_EQ(song->readInstrumentCount, 2) << lastWarnings;
  const Sample& s = *song->instruments[0].samples[0];
  ASSERT_EQ(s.length, 7u);
  const int16_t ramp[] = {0, 1, 3, 7, 15, 31, 63};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(s.data[i], ramp[i] * 256) << "frame " << i;
  ASSERT_EQ(song->instruments[1].sampleCount, 1);
  EXPECT_EQ(song->instruments[1].samples[0]->data[0], 5 * 256) << "the instrument after it, from its place";
}

}  // namespace recovery

}  // namespace
