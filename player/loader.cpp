#include "player/loader.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "player/replayer/replayer.h"
#include "player/source.h"

namespace vantrel {

int16_t* allocateSampleData(uint32_t frames) {
  if (frames == 0) return nullptr;
  // One zero frame in front, `frames` frames, then the guard frame and padding.
  auto* block = static_cast<int16_t*>(std::calloc(static_cast<size_t>(frames) + 9, sizeof(int16_t)));
  return block == nullptr ? nullptr : block + 1;
}

void releaseSampleData(int16_t* data) {
  if (data != nullptr) std::free(data - 1);
}

namespace {

// The notes the patterns claim, in all (a pattern header of nine bytes can claim 65535 × 32): only
// those the file holds take memory, but a claim beyond four times the largest module FastTracker 2
// can write (256 × 256 × 32 = 2 097 152 notes) is no module.
constexpr int64_t kNoteBudget = int64_t{1} << 23;

// Where the reason for a failed load goes; each load has its own, so loads on several threads do
// not mix their reasons up.
thread_local std::string* errorText = nullptr;

// A reason or a warning in words, from printf's format and arguments; at most a line.
std::string formatted(const char* format, va_list args) {
  char text[200];
  std::vsnprintf(text, sizeof text, format, args);
  return text;
}

void setError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = formatted(format, args);
  va_end(args);
  if (errorText != nullptr) *errorText = text;
}

// Little-endian reads through the stream. Bytes a short read did not deliver read as 0; the
// functions say whether everything arrived.
class Reader {
 public:
  explicit Reader(ModuleStream* stream) : stream_(stream) {
    streamSeek(stream_, 0, 2);
    size_ = streamTell(stream_);
    streamSeek(stream_, 0, 0);
  }

  bool bytes(void* destination, int32_t count) {
    std::memset(destination, 0, static_cast<size_t>(count));
    return streamRead(destination, count, stream_) == count;
  }
  bool u8(uint8_t& value) { return bytes(&value, 1); }
  bool u16(uint16_t& value) {
    uint8_t b[2];
    const bool ok = bytes(b, 2);
    value = static_cast<uint16_t>(b[0] | b[1] << 8);
    return ok;
  }
  bool u32(uint32_t& value) {
    uint8_t b[4];
    const bool ok = bytes(b, 4);
    value = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
            static_cast<uint32_t>(b[3]) << 24;
    return ok;
  }

  int32_t tell() { return streamTell(stream_); }
  // Absolute positions are computed in 64 bits; the source stops a seek at the end of the data.
  void seekTo(int64_t position) {
    streamSeek(stream_, static_cast<int32_t>(std::clamp<int64_t>(position, 0, INT32_MAX)), 0);
  }
  void skip(int32_t count) { streamSeek(stream_, count, 1); }
  int32_t size() const { return size_; }
  int64_t remaining() { return std::max<int64_t>(0, int64_t{size_} - tell()); }

 private:
  ModuleStream* stream_;
  int32_t size_ = 0;
};

}  // namespace

void releaseSong(Song* song) {
  if (song == nullptr) return;
  if (song->instruments != nullptr) {
    for (int i = 0; i < std::min<int>(song->instrumentCount, song->readInstrumentCount); ++i) {
      Instrument& in = song->instruments[i];
      for (int j = 0; j < std::min(in.sampleCount, kMaxInstrumentSamples); ++j) {
        Sample* s = in.samples[j];
        if (s == nullptr || s == &emptySample) continue;
        releaseSampleData(s->data);
        std::free(s);
      }
    }
    std::free(song->instruments);
  }
  if (song->patterns != nullptr) {
    for (int i = 0; i < song->patternCount; ++i) {
      if (song->patterns[i].notes != nullptr) std::free(song->patterns[i].notes);
    }
    std::free(song->patterns);
  }
  std::free(song);
}

namespace {

PatternNote* allocateNotes(int64_t count) {
  return static_cast<PatternNote*>(std::calloc(static_cast<size_t>(std::max<int64_t>(count, 1)), sizeof(PatternNote)));
}

// The layouts FastTracker 2 wrote. 1.04 keeps each instrument's sample data right after its sample
// headers, behind the patterns; 1.02 and 1.03 put the instruments with their sample headers
// before the patterns and all sample data after them, and 1.02 gives a pattern one byte for its
// row count (less one) in an 8-byte header.
enum class Layout { kVersion104, kVersion103, kVersion102 };

// One load: the stream, how it is read, and what the trackers' reading took differently.
class Load {
 public:
  Load(Reader& reader, const LoadOptions& options) : in(reader), recover(options.recover) {}

  // Notes one recovery; the same words twice are said once.
  void warn(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = formatted(format, args);
    va_end(args);
    for (const std::string& said : warnings_) {
      if (said == text) return;
    }
    warnings_.emplace_back(text);
  }

  // All of them on one line; a damaged file can hold many, so only the first few are kSpelt out.
  std::string warnings() const {
    constexpr size_t kSpelt = 4;
    std::string line;
    for (size_t i = 0; i < warnings_.size() && i < kSpelt; ++i) {
      if (!line.empty()) line += "; ";
      line += warnings_[i];
    }
    if (warnings_.size() > kSpelt) line += "; and " + std::to_string(warnings_.size() - kSpelt) + " more";
    return line;
  }

  Reader& in;
  const bool recover;
  Layout layout = Layout::kVersion104;
  // Set once the file has been found to end before a pattern, an instrument or sample data, so
  // that each is said once.
  bool patternsCut = false;
  bool instrumentsCut = false;
  bool dataCut = false;

 private:
  std::vector<std::string> warnings_;
};

// Decodes up to `count` packed notes from `data`; returns the notes decoded (all `count` unless
// the data ran out) and the bytes they took in *used.
int64_t unpackNotes(const uint8_t* data, int64_t available, PatternNote* notes, int64_t count, int64_t* used) {
  int64_t at = 0;
  int64_t n = 0;
  for (; n < count; ++n) {
    int64_t next = at;
    if (next >= available) break;
    const uint8_t b = data[next++];
    uint8_t fields[5] = {};
    bool complete = true;
    if (b & 0x80) {
      for (int f = 0; f < 5 && complete; ++f) {
        if (b & (1 << f)) {
          if (next >= available) {
            complete = false;
          } else {
            fields[f] = data[next++];
          }
        }
      }
    } else if (next + 4 > available) {
      complete = false;
    } else {
      fields[0] = b;
      std::memcpy(fields + 1, data + next, 4);
      next += 4;
    }
    if (!complete) break;
    at = next;
    PatternNote& note = notes[n];
    note.note = fields[0] == 97 ? 255 : fields[0];
    note.instrument = fields[1] > 128 ? 0 : fields[1];
    note.volume = fields[2];
    note.effect = fields[3];
    note.parameter = fields[4];
  }
  *used = at;
  return n;
}

bool readPatterns(Load& load, Song* song, int storedCount) {
  Reader& in = load.in;
  const int64_t channels = song->channelCount;
  const bool shortHeaders = load.layout == Layout::kVersion102;
  int64_t notesDeclared = 0;
  for (int p = 0; p < song->patternCount; ++p) {
    Pattern& pattern = song->patterns[p];
    uint16_t rows = 64;
    uint16_t packedSize = 0;
    if (p < storedCount) {
      uint8_t header[9] = {};
      const int32_t headerBytes = shortHeaders ? 8 : 9;
      const int64_t headerStart = in.tell();
      if (!in.bytes(header, headerBytes)) {
        if (!load.recover) {
          setError("file ends inside pattern %d", p);
          return false;
        }
        // The patterns the file no longer holds play as patterns it never stored: 64 empty rows.
        if (!load.patternsCut) {
          if (p + 1 < storedCount) {
            load.warn("file ends before pattern %d: patterns %d to %d play as 64 empty rows", p, p, storedCount - 1);
          } else {
            load.warn("file ends before pattern %d: it plays as 64 empty rows", p);
          }
        }
        load.patternsCut = true;
        // The patterns from here on are none the file holds: an order naming one plays 64 empty
        // rows as for any pattern the file never stored, so they need no records of their own.
        song->patternCount = p;
        return true;
      }
      if (shortHeaders) {
        rows = static_cast<uint16_t>(header[5] + 1);
        packedSize = static_cast<uint16_t>(header[6] | header[7] << 8);
      } else {
        rows = static_cast<uint16_t>(header[5] | header[6] << 8);
        packedSize = static_cast<uint16_t>(header[7] | header[8] << 8);
      }
      // The trackers' reading honours the header's own length, longer than the usual nine bytes
      // (eight in the oldest layout): the notes start where it says. One shorter than the fields
      // just read, or reaching past the file's end, cannot be meant and is left unread.
      if (load.recover) {
        const int64_t declared = static_cast<int64_t>(header[0] | header[1] << 8 | header[2] << 16) |
                                 static_cast<int64_t>(header[3]) << 24;
        if (declared > headerBytes && declared - headerBytes <= in.remaining()) in.seekTo(headerStart + declared);
      }
    }
    const int64_t count = channels * rows;
    notesDeclared += count;
    if (notesDeclared > kNoteBudget) {
      setError("patterns hold more than %lld notes", static_cast<long long>(kNoteBudget));
      return false;
    }
    // Every packed note takes at least one byte: more notes than bytes left cannot be there.
    if (!load.recover && packedSize != 0 && count > in.remaining()) {
      setError("file ends inside pattern %d", p);
      return false;
    }
    pattern.rowCount = rows;
    // An empty pattern holds no notes: its rows read as empty without a byte stored for them.
    if (packedSize == 0 || count == 0) continue;

    // The intro's reading does not trust the packed size: the notes are decoded until all are
    // found, from a chunk large enough for the worst case (a flag byte and all five fields: six
    // bytes each) or the rest of the file. The trackers' reading keeps each pattern's notes within
    // its packed size, and the next pattern starts where that size says, so a damaged pattern (one
    // that decodes past its size, or holds padding) loses only its own rows. Every note takes at
    // least a byte, so no more rows are kept than the chunk can fill: a damaged file's memory
    // follows its size, not the rows it claims.
    const int32_t start = in.tell();
    const int64_t chunk = std::min<int64_t>(load.recover ? int64_t{packedSize} : count * 6, in.remaining());
    const int64_t heldRows = std::min<int64_t>(rows, (chunk + channels - 1) / channels);
    const int64_t held = heldRows * channels;
    pattern.notes = allocateNotes(held);
    auto* bytes = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(std::max<int64_t>(chunk, 1))));
    if (pattern.notes == nullptr || bytes == nullptr) {
      std::free(bytes);
      setError("out of memory for pattern %d", p);
      return false;
    }
    pattern.heldRows = static_cast<int32_t>(heldRows);
    const bool got = in.bytes(bytes, static_cast<int32_t>(chunk));
    int64_t used = 0;
    const int64_t decoded = got ? unpackNotes(bytes, chunk, pattern.notes, held, &used) : 0;
    std::free(bytes);
    if (decoded < count) {
      if (!load.recover) {
        setError("file ends inside pattern %d", p);
        return false;
      }
      // The trackers play the notes that are there; the rest of the pattern is empty.
      if (chunk < packedSize) {
        load.warn("file ends inside pattern %d at row %lld of %u: the rest of it plays empty", p,
                  static_cast<long long>(decoded / channels), static_cast<unsigned>(rows));
        load.patternsCut = true;
      } else {
        load.warn("pattern %d holds notes for %lld of its %u rows in its %u bytes: the rest of it plays empty", p,
                  static_cast<long long>(decoded / channels), static_cast<unsigned>(rows),
                  static_cast<unsigned>(packedSize));
      }
    }
    in.seekTo(int64_t{start} + (load.recover ? int64_t{packedSize} : used));
  }
  return true;
}

void readEnvelopePoints(const uint8_t* bytes, Envelope& envelope) {
  for (int i = 0; i < 12; ++i) {
    envelope.points[i].x = static_cast<uint16_t>(bytes[4 * i] | bytes[4 * i + 1] << 8);
    envelope.points[i].y = static_cast<uint16_t>(bytes[4 * i + 2] | bytes[4 * i + 3] << 8);
  }
}

// The envelope holds 12 points; counts and indices that reach past them are pulled back inside,
// so nothing that steps an envelope can index beyond its points.
void settleEnvelope(Envelope& envelope) {
  envelope.pointCount = std::min<uint8_t>(envelope.pointCount, 12);
  envelope.sustainPoint = std::min<uint8_t>(envelope.sustainPoint, 11);
  envelope.loopStart = std::min<uint8_t>(envelope.loopStart, 11);
  envelope.loopEnd = std::min<uint8_t>(envelope.loopEnd, 11);
  envelope.declaredFlags = envelope.pointCount > 0 ? envelope.flags : 0;
  if (envelope.pointCount < 2) envelope.flags = 0;
}

void readInstrumentHeader(Reader& in, Instrument& instrument) {
  uint8_t block[96 + 48 + 48 + 16];
  in.skip(4);  // sample header size: always taken to be 40
  in.bytes(block, sizeof block);
  std::memcpy(instrument.sampleMap, block, 96);
  readEnvelopePoints(block + 96, instrument.volumeEnvelope);
  readEnvelopePoints(block + 144, instrument.panningEnvelope);
  const uint8_t* t = block + 192;
  instrument.volumeEnvelope.pointCount = t[0];
  instrument.panningEnvelope.pointCount = t[1];
  instrument.volumeEnvelope.sustainPoint = t[2];
  instrument.volumeEnvelope.loopStart = t[3];
  instrument.volumeEnvelope.loopEnd = t[4];
  instrument.panningEnvelope.sustainPoint = t[5];
  instrument.panningEnvelope.loopStart = t[6];
  instrument.panningEnvelope.loopEnd = t[7];
  instrument.volumeEnvelope.flags = t[8];
  instrument.panningEnvelope.flags = t[9];
  instrument.vibratoType = t[10];
  instrument.vibratoSweep = t[11];
  instrument.vibratoDepth = t[12];
  instrument.vibratoRate = t[13];
  instrument.fadeout = static_cast<uint16_t>(2 * (t[14] | t[15] << 8));
  settleEnvelope(instrument.volumeEnvelope);
  settleEnvelope(instrument.panningEnvelope);
}

// A loop that reaches past the sample is cut at its end (or dropped if it starts beyond it), so
// the guard frame and every position the mixer reaches stay inside the data.
void fitLoop(Sample& s) {
  if (uint64_t{s.loopStart} + s.loopLength > s.length) {
    if (s.loopStart >= s.length) {
      s.loopStart = 0;
      s.loopLength = s.length;
      s.loopMode = kLoopNone;
    } else {
      s.loopLength = s.length - s.loopStart;
    }
  }
}

struct SampleBytes {
  uint32_t bytes;  // as stored in the header (before halving)
  bool sixteenBit;
  // ModPlug's 4-bit ADPCM (the reserved byte 0xAD on an 8-bit sample): a table of 16 signed steps,
  // then two frames a byte, low nibble first, each adding its step to the last frame.
  bool adpcm = false;
};

// The bytes a sample's data takes in the file.
int64_t storedDataBytes(const Sample& s, const SampleBytes& stored) {
  if (stored.adpcm) return 16 + (int64_t{s.length} + 1) / 2;
  return stored.sixteenBit ? 2 * int64_t{s.length} : int64_t{s.length};
}

SampleBytes readSampleHeader(Reader& in, Sample& s, bool trackers) {
  uint8_t h[40];
  in.bytes(h, sizeof h);
  auto u32 = [&](int at) {
    return static_cast<uint32_t>(h[at]) | static_cast<uint32_t>(h[at + 1]) << 8 |
           static_cast<uint32_t>(h[at + 2]) << 16 | static_cast<uint32_t>(h[at + 3]) << 24;
  };
  const uint32_t storedLength = u32(0);
  s.length = storedLength;
  s.loopStart = u32(4);
  s.loopLength = u32(8);
  s.volume = h[12];
  s.finetune = static_cast<int8_t>(h[13]);
  const uint8_t type = h[14];
  s.loopMode = kLoopNone;
  if (type & 0x01) s.loopMode = kLoopForward;
  if (type & 0x02) s.loopMode = kLoopPingPong;
  const bool sixteenBit = (type & 0x10) != 0;
  if (s.loopMode == kLoopNone) {
    s.loopStart = 0;
    s.loopLength = s.length;
  }
  if (sixteenBit) {
    s.length >>= 1;
    s.loopStart >>= 1;
    s.loopLength >>= 1;
  }
  if (s.loopLength == 0) {
    s.loopStart = 0;
    s.loopLength = s.length;
    s.loopMode = kLoopNone;
  }
  fitLoop(s);
  s.panning = h[15];
  s.relativeNote = static_cast<int8_t>(h[16]);
  std::memcpy(s.name, h + 18, 22);
  SampleBytes stored{storedLength, sixteenBit};
  // The trackers' reading knows ModPlug's compressed samples; without it the data would be read at
  // twice its size and everything after it from the wrong place.
  constexpr uint8_t adpcmMark = 0xAD;
  stored.adpcm = trackers && !sixteenBit && h[17] == adpcmMark;
  return stored;
}

// Reads the sample's data; false when the file ended before all of it.
bool readSampleData(Reader& in, Sample& s, const SampleBytes& stored) {
  if (s.length == 0) return true;
  if (stored.adpcm) {
    int8_t steps[16];
    bool complete = in.bytes(steps, 16);
    std::vector<uint8_t> packed(static_cast<size_t>((int64_t{s.length} + 1) / 2));
    complete = in.bytes(packed.data(), static_cast<int32_t>(packed.size())) && complete;
    uint8_t value = 0;
    for (uint32_t i = 0; i < s.length; ++i) {
      const uint8_t code = (i & 1) ? packed[i / 2] >> 4 : packed[i / 2] & 0x0F;
      value = static_cast<uint8_t>(value + steps[code]);
      s.data[i] = static_cast<int16_t>(static_cast<uint16_t>(value) << 8);
    }
    const uint32_t loopEnd = s.loopStart + s.loopLength;
    if (s.loopMode == kLoopForward) s.data[loopEnd] = s.data[s.loopStart];
    if (s.loopMode == kLoopPingPong) s.data[loopEnd] = s.data[loopEnd - 1];
    return complete;
  }
  const uint32_t byteCount = stored.sixteenBit ? 2 * s.length : s.length;
  auto* raw = reinterpret_cast<uint8_t*>(s.data);
  // What the file does not hold stays zero: a module cut short inside its sample data plays the
  // part that is there.
  const bool complete = in.bytes(raw, static_cast<int32_t>(byteCount));
  uint16_t sum = 0;
  if (stored.sixteenBit) {
    for (uint32_t i = 0; i < s.length; ++i) {
      sum = static_cast<uint16_t>(sum + (raw[2 * i] | raw[2 * i + 1] << 8));
      s.data[i] = static_cast<int16_t>(sum);
    }
    // An odd byte count holds one byte beyond the last whole frame; step over it so the next
    // sample's data starts where the file has it.
    if (stored.bytes & 1) in.skip(1);
  } else {
    // Expanded back to front: frame i takes bytes 2i and 2i+1, which lie at or after byte i.
    for (uint32_t k = s.length; k-- > 0;) s.data[k] = static_cast<int16_t>(raw[k]);
    uint8_t sum8 = 0;
    for (uint32_t i = 0; i < s.length; ++i) {
      sum8 = static_cast<uint8_t>(sum8 + static_cast<uint8_t>(s.data[i]));
      s.data[i] = static_cast<int16_t>(static_cast<uint16_t>(sum8) << 8);
    }
  }
  const uint32_t loopEnd = s.loopStart + s.loopLength;
  if (s.loopMode == kLoopForward) s.data[loopEnd] = s.data[s.loopStart];
  if (s.loopMode == kLoopPingPong) s.data[loopEnd] = s.data[loopEnd - 1];
  return complete;
}

// A sample whose header has been read and whose data is still to come.
struct PendingSample {
  Sample* sample;
  SampleBytes stored;
  int instrument;  // from 1, as the messages count
  int index;       // from 0
};

// Sample data is allocated from header values before the file can show it holds them; a size the
// file cannot hold even once (or all samples together not twice) is refused by the intro's reading
// and cut to what the file can hold by the trackers'.
bool sizeSample(Load& load, Sample& s, SampleBytes& stored, int64_t& sampleBytesTotal, int instrument, int index) {
  const int64_t fileSize = load.in.size();
  const int64_t frameBytes = stored.sixteenBit ? 2 : 1;
  const int64_t bytes = storedDataBytes(s, stored);
  const int64_t before = sampleBytesTotal;
  sampleBytesTotal += bytes;
  if (bytes > fileSize || sampleBytesTotal > 2 * fileSize) {
    if (!load.recover) {
      setError("instrument %d, sample %d: %lld bytes of data, the file holds %lld", instrument, index,
               static_cast<long long>(bytes), static_cast<long long>(fileSize));
      return false;
    }
    const int64_t allowed = std::max<int64_t>(0, std::min(fileSize, 2 * fileSize - before));
    // An ADPCM sample's bytes hold two frames each, after its table.
    s.length = static_cast<uint32_t>(stored.adpcm ? std::max<int64_t>(0, allowed - 16) * 2 : allowed / frameBytes);
    stored.bytes = static_cast<uint32_t>(s.length * frameBytes);
    sampleBytesTotal = before + storedDataBytes(s, stored);
    fitLoop(s);
    load.warn("instrument %d, sample %d claims %lld bytes of data, more than the file holds: cut to %lld", instrument,
              index, static_cast<long long>(bytes), static_cast<long long>(stored.bytes));
  }
  // The mixer mirrors ping-pong positions in signed 32.32 arithmetic, which holds twice the loop
  // end only below 2^30 frames (a sample of more than a gigabyte).
  constexpr uint32_t kFrameLimit = (uint32_t{1} << 30) - 1;
  if (s.length > kFrameLimit) {
    if (!load.recover) {
      setError("instrument %d, sample %d: %u frames; at most %u", instrument, index, s.length, kFrameLimit);
      return false;
    }
    s.length = kFrameLimit;
    stored.bytes = static_cast<uint32_t>(s.length * frameBytes);
    fitLoop(s);
    load.warn("instrument %d, sample %d: cut to %u frames", instrument, index, kFrameLimit);
  }
  return true;
}

// Reads instrument i's header and its sample headers and allocates the samples' data, which is
// left in `pending` to be read where the layout has it.
bool readInstrument(Load& load, Song* song, int i, int64_t& sampleBytesTotal, std::vector<PendingSample>& pending) {
  Reader& in = load.in;
  Instrument& instrument = song->instruments[i];
  const int64_t start = in.tell();
  if (load.recover && start >= in.size()) {
    if (!load.instrumentsCut) {
      if (i + 1 < song->instrumentCount) {
        load.warn("file ends before instrument %d: instruments %d to %d are empty", i + 1, i + 1,
                  static_cast<int>(song->instrumentCount));
      } else {
        load.warn("file ends before instrument %d: it is empty", i + 1);
      }
    }
    load.instrumentsCut = true;
  }
  // Nothing of it is in the file, nor of those after it: they stay the zeroed records they were
  // allocated as, instruments without samples whose slots are empty (a note on one finds the empty
  // sample), and none of them is written, so a count far beyond the file costs no more than its
  // untouched allocation. The caller stops here.
  if (start >= in.size()) return true;
  song->readInstrumentCount = static_cast<int16_t>(i + 1);
  uint32_t headerSize = 0;
  in.u32(headerSize);
  const int64_t headerEnd = start + headerSize;
  in.bytes(instrument.name, 22);  // the type byte after the name means nothing
  in.skip(1);
  uint16_t sampleCount = 0;
  in.u16(sampleCount);
  int kept = sampleCount;
  if (sampleCount > kFastTrackerInstrumentSamples) {
    if (!load.recover) {
      setError("instrument %d has %u samples; at most 16", i + 1, static_cast<unsigned>(sampleCount));
      return false;
    }
    if (sampleCount > kMaxInstrumentSamples) {
      // No tracker writes more than 32: the count is damaged. The trackers keep 32.
      kept = kMaxInstrumentSamples;
      load.warn("instrument %d claims %u samples, more than any tracker writes: read as %d", i + 1,
                static_cast<unsigned>(sampleCount), kept);
    } else {
      load.warn("instrument %d has %u samples, more than FastTracker 2's 16", i + 1,
                static_cast<unsigned>(sampleCount));
    }
  }
  instrument.sampleCount = kept;
  if (kept == 0) {
    for (Sample*& slot : instrument.samples) slot = &emptySample;
    in.seekTo(headerEnd);
    return true;
  }
  readInstrumentHeader(in, instrument);
  in.seekTo(headerEnd);

  for (int j = 0; j < kept; ++j) {
    auto* s = static_cast<Sample*>(std::calloc(1, sizeof(Sample)));
    if (s == nullptr) {
      setError("out of memory for instrument %d", i + 1);
      return false;
    }
    instrument.samples[j] = s;
    SampleBytes stored = readSampleHeader(in, *s, load.recover);
    if (s->length != 0) {
      if (!sizeSample(load, *s, stored, sampleBytesTotal, i + 1, j)) return false;
    }
    if (s->length != 0) {
      s->data = allocateSampleData(s->length);
      if (s->data == nullptr) {
        setError("out of memory for instrument %d, sample %d", i + 1, j);
        return false;
      }
    }
    pending.push_back(PendingSample{s, stored, i + 1, j});
  }
  for (int j = kept; j < kMaxInstrumentSamples; ++j) instrument.samples[j] = &emptySample;
  return true;
}

void readPendingData(Load& load, std::vector<PendingSample>& pending) {
  for (const PendingSample& p : pending) {
    if (!readSampleData(load.in, *p.sample, p.stored) && load.recover && !load.dataCut) {
      load.warn("file ends inside the data of instrument %d, sample %d: the rest is silent", p.instrument, p.index);
      load.dataCut = true;
    }
  }
  pending.clear();
}

// Steps over an instrument's header and sample headers without keeping them (an instrument no note
// can name); its sample data, behind everything that is kept, is never reached.
void skipInstrument(Reader& in) {
  const int64_t start = in.tell();
  uint32_t headerSize = 0;
  in.u32(headerSize);
  in.skip(23);
  uint16_t sampleCount = 0;
  in.u16(sampleCount);
  const int64_t headers = int64_t{std::min<int>(sampleCount, kMaxInstrumentSamples)} * 40;
  in.seekTo(start + headerSize + headers);
}

bool allocateInstruments(Song* song, uint16_t stored) {
  // A negative count (a header value of 32768 or more) holds no instruments.
  if (song->instrumentCount < 0) song->instrumentCount = 0;
  song->readInstrumentCount = 0;
  song->instruments = static_cast<Instrument*>(
      std::calloc(static_cast<size_t>(std::max<int>(song->instrumentCount, 1)), sizeof(Instrument)));
  if (song->instruments == nullptr) {
    song->instrumentCount = 0;
    setError("out of memory for %u instruments", static_cast<unsigned>(stored));
    return false;
  }
  return true;
}

bool parse(Load& load, Song* song) {
  Reader& in = load.in;
  static const char kMagic[17] = {'E', 'x', 't', 'e', 'n', 'd', 'e', 'd', ' ', 'M',
                                  'o', 'd', 'u', 'l', 'e', ':', ' '};
  char head[17];
  in.seekTo(0);
  in.bytes(head, 17);
  if (std::memcmp(head, kMagic, 17) != 0) {
    setError("not an XM module");
    return false;
  }
  song->tickHandler = tickSong;
  song->defaultGlobalVolume = 64;
  // The module's and the tracker's names: bytes 17..36 and 38..57 (byte 37 is 0x1A).
  in.bytes(song->name, 20);
  in.skip(1);
  in.bytes(song->trackerName, 20);
  song->savedBy = savedByName(song->trackerName);

  // Every field up to the default BPM has to be there; a file cut inside them is no module to play.
  constexpr int32_t kFixedHeaderEnd = 80;
  if (in.size() < kFixedHeaderEnd) {
    setError("file ends inside its header (%d bytes)", in.size());
    return false;
  }
  uint16_t version = 0;
  in.u16(version);
  if (load.recover) {
    if (version == 0x0102) load.layout = Layout::kVersion102;
    if (version == 0x0103) load.layout = Layout::kVersion103;
    if (load.layout != Layout::kVersion104) {
      load.warn("an XM %u.%02x module: read in the layout FastTracker 2 wrote before 1.04", version >> 8,
                version & 0xFF);
    }
  }
  in.seekTo(60);
  uint32_t headerSize = 0;
  uint16_t songLength = 0, restart = 0, channels = 0, storedPatterns = 0, instruments = 0;
  uint16_t flags = 0, speed = 0, bpm = 0;
  in.u32(headerSize);
  in.u16(songLength);
  in.u16(restart);
  in.u16(channels);
  in.u16(storedPatterns);
  in.u16(instruments);
  in.u16(flags);
  in.u16(speed);
  in.u16(bpm);
  in.bytes(song->orders, 256);
  song->songLength = static_cast<int16_t>(songLength);
  song->restartPosition = static_cast<int16_t>(restart);
  song->channelCount = static_cast<int16_t>(channels);
  song->instrumentCount = static_cast<int16_t>(instruments);
  // Notes name instruments 1 to 128 (a higher number reads as none), so the trackers keep no more:
  // the rest could never be heard. Older layouts still step over their headers to find the patterns.
  int skippedInstruments = 0;
  if (load.recover && instruments > kMaxNamedInstruments) {
    skippedInstruments = instruments - kMaxNamedInstruments;
    song->instrumentCount = kMaxNamedInstruments;
    load.warn("%u instruments, more than the %d notes can name: the rest are not read", static_cast<unsigned>(instruments),
              kMaxNamedInstruments);
  }
  song->flags = flags;
  song->defaultSpeed = static_cast<int16_t>(speed);
  song->defaultBpm = static_cast<int16_t>(bpm);
  // Channel i drives voice i. The trackers play as many channels as they let a module have, 64;
  // the intro's player keeps to the 32 it was built for.
  const unsigned mostChannels = load.recover ? 64 : 32;
  if (channels > mostChannels) {
    setError("%u channels; at most %u", static_cast<unsigned>(channels), mostChannels);
    return false;
  }
  // The order table has 256 entries, whatever the song length claims.
  const int scanned = std::clamp<int>(song->songLength, 0, 256);
  if (in.size() < kFixedHeaderEnd + scanned) {
    setError("file ends inside its order table");
    return false;
  }
  in.seekTo(60 + int64_t{headerSize});

  song->usedPatternCount = 0;
  for (int i = 0; i < scanned; ++i) {
    if (song->orders[i] >= song->usedPatternCount) song->usedPatternCount = song->orders[i] + 1;
  }
  song->patternCount = std::max<int32_t>(storedPatterns, song->usedPatternCount);
  song->patterns = static_cast<Pattern*>(std::calloc(static_cast<size_t>(std::max(song->patternCount, 1)), sizeof(Pattern)));
  if (song->patterns == nullptr) {
    song->patternCount = 0;
    setError("out of memory for %u patterns", static_cast<unsigned>(storedPatterns));
    return false;
  }

  int64_t sampleBytesTotal = 0;
  std::vector<PendingSample> pending;
  if (load.layout == Layout::kVersion104) {
    if (!readPatterns(load, song, storedPatterns)) return false;
    if (!allocateInstruments(song, instruments)) return false;
    for (int i = 0; i < song->instrumentCount; ++i) {
      if (!readInstrument(load, song, i, sampleBytesTotal, pending)) return false;
      if (song->readInstrumentCount == i) break;  // the file has ended
      readPendingData(load, pending);
    }
    return true;
  }
  // The older layouts: instruments with their sample headers, the patterns, then all sample data.
  if (!allocateInstruments(song, instruments)) return false;
  for (int i = 0; i < song->instrumentCount; ++i) {
    if (!readInstrument(load, song, i, sampleBytesTotal, pending)) return false;
    if (song->readInstrumentCount == i) break;  // the file has ended
  }
  for (int i = 0; i < skippedInstruments && in.remaining() > 0; ++i) {
    // A header that does not move the position on is the same header every time: the rest step
    // over nothing either.
    const int64_t before = in.tell();
    skipInstrument(in);
    if (in.tell() == before) break;
  }
  if (!readPatterns(load, song, storedPatterns)) return false;
  readPendingData(load, pending);
  return true;
}

}  // namespace

LoadOptions loadOptionsFor(const PlaybackProfile& profile, std::string* warnings) {
  LoadOptions options;
  options.recover = profile.recoversDamagedModules;
  options.warnings = warnings;
  return options;
}

Song* loadSongFrom(ModuleStream* stream, std::string* error, const LoadOptions& options) {
  std::string ignored;
  std::string* previous = errorText;
  errorText = error != nullptr ? error : &ignored;
  errorText->clear();
  if (options.warnings != nullptr) options.warnings->clear();
  Song* song = nullptr;
  if (stream == nullptr) {
    setError("no module to read");
  } else {
    song = static_cast<Song*>(std::calloc(1, sizeof(Song)));
    if (song == nullptr) {
      setError("out of memory");
    } else {
      Reader in(stream);
      Load load(in, options);
      if (!parse(load, song)) {
        releaseSong(song);
        song = nullptr;
      } else if (options.warnings != nullptr) {
        *options.warnings = load.warnings();
      }
    }
  }
  errorText = previous;
  return song;
}

Song* loadSongFromMemory(const void* data, size_t size, std::string* error, const LoadOptions& options) {
  if (options.warnings != nullptr) options.warnings->clear();
  ModuleStream* stream = memoryStreamOpen(data, size);
  if (stream == nullptr) {
    if (error != nullptr) *error = size > static_cast<size_t>(INT32_MAX) ? "module of 2 GiB or more" : "out of memory";
    return nullptr;
  }
  Song* song = loadSongFrom(stream, error, options);
  streamClose(stream);
  return song;
}

Song* loadSongFromFile(const char* path, std::string* error, const LoadOptions& options) {
  if (options.warnings != nullptr) options.warnings->clear();
  ModuleStream* stream = streamOpen(fileSource(), path);
  if (stream == nullptr) {
    const int why = errno;
    if (error != nullptr) *error = why == EFBIG ? "file of 2 GiB or more" : std::strerror(why);
    return nullptr;
  }
  Song* song = loadSongFrom(stream, error, options);
  streamClose(stream);
  return song;
}

}  // namespace vantrel
