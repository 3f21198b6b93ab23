// The song model: everything the loader reads out of an XM module, plus the song's playback
// position and tempo state. Patterns are unpacked to five bytes per note; samples are 16-bit
// signed PCM with a guard frame at the loop end (and one zero frame before the data), so the
// mixer's interpolation never needs a bounds test.
#pragma once

#include <cstdint>

namespace vantrel {

struct Song;
struct Replayer;

// The tracker that saved a module, as the tracker name in its header says. The trackers' players
// take a few of FastTracker 2's ways by it: ModPlug Tracker and OpenMPT played them their own way
// until they took them up, one version at a time, and a module such a version saved is played as
// its author heard it; and FastTracker 2's panning law is given to the modules of the trackers
// that mix by it.
enum class SavingTracker : uint8_t {
  kOther,         // any other name: rst's SoundTracker, MadTracker, "FastTracker v2.00" padded with zero bytes
  kFastTracker2,  // "FastTracker v2.00" padded with spaces, as FastTracker 2 writes its name
  kBlank,         // a name of spaces only
  kMilkyTracker,  // "MilkyTracker" and its version
  kModPlug,       // "OpenMPT a.bb.cc.dd", or ModPlug Tracker's older "FastTracker v 2.00" (with a space)
};

// A ModPlug Tracker or OpenMPT version a.bb.cc.dd as one number, 0xAABBCCDD.
constexpr uint32_t modPlugVersion(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return a << 24 | b << 16 | c << 8 | d;
}

struct SavedBy {
  SavingTracker tracker;
  uint32_t modPlugVersion;  // kModPlug: the version that saved it (the older signature: 1.16); else 0
};

// What a tracker name of up to 20 bytes (as stored, terminated) says about the tracker that saved
// the module.
SavedBy savedByName(const char* trackerName);
using TickHandler = void (*)(Song* song);

struct PatternNote {
  uint8_t note;        // 0 none, 1..96 note, 255 key-off (the file's 97)
  uint8_t instrument;  // 0 none, 1..128
  uint8_t volume;      // volume-column byte as stored
  uint8_t effect;
  uint8_t parameter;
};

struct Pattern {
  int32_t rowCount;
  // The rows the file holds notes for, from the first: an empty pattern holds none (notes is
  // null), and a pattern the file ends inside holds the rows up to where it ends. The rows after
  // them are empty.
  int32_t heldRows;
  PatternNote* notes;  // heldRows × channelCount, row by row; owned
};

struct EnvelopePoint {
  uint16_t x;
  uint16_t y;
};

enum EnvelopeFlags : uint8_t {
  kEnvelopeOn = 0x01,
  kEnvelopeSustain = 0x02,
  kEnvelopeLoop = 0x04,
};

struct Envelope {
  EnvelopePoint points[12];
  uint8_t pointCount;
  uint8_t sustainPoint;
  uint8_t loopStart;
  uint8_t loopEnd;
  uint8_t flags;  // forced to 0 when pointCount < 2
  // The flags as the file has them, even for a single point: the trackers play a one-point
  // envelope as a constant level that a key-off releases into the fade-out.
  uint8_t declaredFlags;
};

enum LoopMode : uint8_t {
  kLoopNone = 1,
  kLoopForward = 2,
  kLoopPingPong = 4,
};

struct Sample {
  int16_t* data;          // length + 8 frames, zero beyond what is loaded; null when length is 0
  uint32_t length;        // frames
  uint32_t loopStart;     // frames
  uint32_t loopLength;    // frames; loopStart + loopLength is the loop end (the length when unlooped)
  uint8_t volume;         // 0..64
  int8_t finetune;
  int32_t panning;        // 0..255
  uint8_t loopMode;       // LoopMode; 0 in the shared empty sample (treated as no loop)
  int8_t relativeNote;
  char name[23];          // as stored (up to 22 bytes), terminated; not used for playing
};

// FastTracker 2 keeps 16 samples to an instrument, the intro's loader no more; later trackers write
// up to 32, which the trackers' reading keeps. Sample-map entries name slots; a slot past the
// instrument's samples holds the shared empty sample, so a 16-sample instrument plays the same
// whatever the number of slots.
constexpr int kMaxInstrumentSamples = 32;
// Pattern cells name instruments 1 to 128; a higher number reads as none.
constexpr int kMaxNamedInstruments = 128;
constexpr int kFastTrackerInstrumentSamples = 16;

struct Instrument {
  int32_t sampleCount;    // 0..16 (the intro's loader), 0..32 (the trackers' reading)
  // Slots past sampleCount point at the shared empty sample, or are all null in an instrument the
  // file does not hold; `sampleFor` reads both as the empty sample.
  Sample* samples[kMaxInstrumentSamples];
  uint8_t sampleMap[96];
  Envelope volumeEnvelope;
  Envelope panningEnvelope;
  uint8_t vibratoType;
  uint8_t vibratoSweep;
  uint8_t vibratoDepth;
  uint8_t vibratoRate;
  uint16_t fadeout;       // twice the file's value, wrapping at 16 bits
  char name[23];          // as stored (up to 22 bytes), terminated; not used for playing
};

struct Song {
  Pattern* patterns;          // patternCount, owned
  Instrument* instruments;    // instrumentCount, owned
  // Instruments [0, readInstrumentCount) were read from the file; the file ends before the rest,
  // which stay zeroed records (instruments without samples) with nothing of their own to release.
  int16_t readInstrumentCount;
  int32_t samplesToTick;
  int32_t samplesPerTick;
  int16_t songLength;
  int16_t restartPosition;
  int16_t channelCount;
  int32_t usedPatternCount;
  int32_t patternCount;
  int16_t instrumentCount;
  uint16_t flags;             // bit 0: linear frequency table
  int16_t defaultSpeed;
  int16_t defaultBpm;
  uint8_t orders[256];
  uint8_t defaultGlobalVolume;
  // Playback state, reset by each start of playback.
  int32_t globalVolume;
  uint8_t globalVolumeSlide;
  int32_t tick;
  int32_t speed;
  int32_t bpm;
  int32_t row;
  int32_t orderPosition;
  int32_t nextRow;            // -1: none
  int32_t nextOrder;          // -1: none
  int32_t patternDelay;       // rows still to repeat the current row for (pattern delay)
  int32_t repeatingRow;       // 1 while the current row is being repeated
  int32_t loopBreakRow;       // row a pattern loop last jumped to; where the next pattern starts
  TickHandler tickHandler;
  // The channels, voices and output rate the song is being played with; set by the player that
  // plays it (one player at a time), null while nobody does.
  Replayer* replayer;
  // The texts of the header, as stored (up to 20 bytes each), terminated; not used for playing.
  char name[21];
  char trackerName[21];
  SavedBy savedBy;  // from trackerName, as the loader read it
};

constexpr uint16_t kSongLinearFrequencies = 0x0001;

// Shared, all-zero records standing in for missing instruments and samples. Never released and
// never written.
extern Instrument emptyInstrument;
extern Sample emptySample;

// --- Lookups the row reader and the tick effects share -----------------------------------------

// Order positions in use: the header's song length, within the 256-entry order table.
int32_t playedLength(const Song* song);

// The order position that follows the last one; a restart position outside the song starts it
// over.
int32_t restartOrder(const Song* song);

// The pattern an order position names, or null when it names none that is stored.
const Pattern* orderPattern(const Song* song, int32_t orderPosition);

// Rows of the pattern at an order position; 64 (an empty pattern) when none is stored there.
int32_t orderRowCount(const Song* song, int32_t orderPosition);

// The cells of one row (channelCount of them), or null when the order position names no stored
// pattern or the row lies outside it; such a row plays as empty.
const PatternNote* rowNotes(const Song* song, int32_t orderPosition, int32_t row);

// The instrument with a 0-based number, and the sample it plays for a 0-based note; the shared
// empty records stand in for anything that does not exist.
const Instrument& instrumentAt(const Song* song, uint8_t instrument);
Sample* sampleFor(const Song* song, uint8_t instrument, uint8_t note);

}  // namespace vantrel
