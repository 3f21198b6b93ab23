// Builds XM module files in memory for tests, fuzz seeds and tools.
//
// Describe a module with the records below, then call writeXm. Everything has a sensible default
// so a test sets only what it checks. Samples are given as plain PCM values (8-bit: -128..127,
// 16-bit: -32768..32767); the writer delta-encodes them. Loop bounds are given in frames and written
// in bytes. The `...Override` knobs write malformed files: a value of -1 means "derive it".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xmtest {

struct XmNote {
  uint8_t note = 0;        // 0 none, 1..96, 97 key-off
  uint8_t instrument = 0;  // 0 none, 1..128
  uint8_t volume = 0;
  uint8_t effect = 0;
  uint8_t parameter = 0;
};

struct XmPattern {
  int rows = 64;
  std::vector<XmNote> notes;  // rows × channels, row by row; missing notes are written empty
  bool unpacked = false;      // write every note as five plain bytes (the note must be < 0x80)
  bool fullyFlagged = false;  // write every note as 0x9F and all five fields, zeros included
  bool zeroPackedSize = false;  // write packed size 0 and no note data
  int32_t rowCountOverride = -1;  // row count written in the header, if not `rows` (for 0x0102: less one, in a byte)
  int32_t headerLength = -1;  // the header's length field, if not 9 (8 for 0x0102); zeros pad a longer one
  std::vector<uint8_t> trailingBytes;  // written after the notes and counted in the packed size
  std::vector<uint8_t> packedOverride;  // when not empty, written as the packed data instead of the notes
};

struct XmEnvelope {
  std::vector<std::pair<uint16_t, uint16_t>> points;  // (x, y), at most 12 are written
  int pointCountOverride = -1;
  uint8_t sustainPoint = 0;
  uint8_t loopStart = 0;
  uint8_t loopEnd = 0;
  uint8_t type = 0;  // bit 0 on, bit 1 sustain, bit 2 loop
};

struct XmSample {
  std::vector<int32_t> pcm;  // plain values; delta-encoded by the writer
  bool sixteenBit = false;
  uint8_t loopType = 0;      // 0 none, 1 forward, 2 ping-pong (3: both bits)
  uint32_t loopStart = 0;    // frames
  uint32_t loopLength = 0;   // frames
  uint8_t volume = 64;
  int8_t finetune = 0;
  uint8_t panning = 128;
  int8_t relativeNote = 0;
  std::string name;
  // Malformed-file knobs, in bytes as stored in the header. The data written is exactly
  // `lengthBytesOverride` bytes long when set (padded with zeros or cut).
  int64_t lengthBytesOverride = -1;
  int64_t loopStartBytesOverride = -1;
  int64_t loopLengthBytesOverride = -1;
  // ModPlug's 4-bit ADPCM (8-bit samples only): the data is written as a table of 16 signed steps
  // then two frames a byte, low nibble first, each frame's step the table entry nearest to it.
  bool adpcm = false;
};

struct XmInstrument {
  std::string name;
  uint8_t sampleMap[96] = {};
  XmEnvelope volumeEnvelope;
  XmEnvelope panningEnvelope;
  uint8_t vibratoType = 0;
  uint8_t vibratoSweep = 0;
  uint8_t vibratoDepth = 0;
  uint8_t vibratoRate = 0;
  uint16_t fadeout = 0;
  std::vector<XmSample> samples;
  int64_t headerSizeOverride = -1;  // default: 263 with samples, 29 without
  int32_t sampleCountOverride = -1;  // e.g. 17 or 34987; only the samples in `samples` are written
};

struct XmModule {
  std::string name = "test";
  // The "tracker name" field. Other players pick their quirks by it, so modules meant to be played
  // as FastTracker 2 plays them say "FastTracker v2.00".
  std::string trackerName = "xm_writer";
  // The format version written, which also picks the layout: 0x0104 (the patterns, then each
  // instrument with its sample headers and its sample data), 0x0103 (each instrument with its
  // sample headers, the patterns, then all sample data), 0x0102 (as 0x0103, with 8-byte pattern
  // headers that give the row count less one in a byte). Other values are written in the 0x0104
  // layout.
  uint16_t version = 0x0104;
  int64_t headerSizeOverride = -1;  // default 276: the pattern data starts at 60 + header size
  int32_t songLengthOverride = -1;  // default: orders.size()
  uint16_t restartPosition = 0;
  uint16_t channels = 4;
  int32_t patternCountOverride = -1;  // stored pattern count written in the header
  int32_t instrumentCountOverride = -1;
  uint16_t flags = 1;  // bit 0: linear frequency table
  uint16_t speed = 6;
  uint16_t bpm = 125;
  std::vector<uint8_t> orders{0};  // at most 256 are written
  std::vector<XmPattern> patterns;
  std::vector<XmInstrument> instruments;
  bool badMagic = false;         // write "Extended Module? " instead of the magic text
  int64_t truncateTo = -1;       // cut the finished file to this many bytes
};

// The complete file.
std::vector<uint8_t> writeXm(const XmModule& module);

// A small valid module: 2 channels, one 4-row pattern with a note, one instrument with an 8-bit
// forward-looped sample. Handy as a base that a test then changes.
XmModule simpleModule();

}  // namespace xmtest
