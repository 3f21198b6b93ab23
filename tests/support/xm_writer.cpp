#include "tests/support/xm_writer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace xmtest {
namespace {

class Bytes {
 public:
  void u8(uint32_t v) { data.push_back(static_cast<uint8_t>(v)); }
  void u16(uint32_t v) {
    u8(v & 0xFF);
    u8((v >> 8) & 0xFF);
  }
  void u32(uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  // Writes text into a fixed-size field, padded with zeros.
  void text(const std::string& s, size_t size) {
    for (size_t i = 0; i < size; ++i) u8(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
  }
  void append(const std::vector<uint8_t>& more) { data.insert(data.end(), more.begin(), more.end()); }
  // Cuts or zero-pads everything written since `start` to exactly `size` bytes.
  void fit(size_t start, size_t size) { data.resize(start + size, 0); }

  std::vector<uint8_t> data;
};

// The layouts before 0x0104 put the instruments and their sample headers before the patterns.
bool olderLayout(uint16_t version) { return version == 0x0102 || version == 0x0103; }

void writePattern(Bytes& out, const XmPattern& pattern, int channels, uint16_t version) {
  Bytes packed;
  const size_t count = static_cast<size_t>(std::max(pattern.rows, 0)) * static_cast<size_t>(std::max(channels, 0));
  for (size_t i = 0; i < count; ++i) {
    const XmNote n = i < pattern.notes.size() ? pattern.notes[i] : XmNote{};
    if (pattern.unpacked) {
      packed.u8(n.note);
      packed.u8(n.instrument);
      packed.u8(n.volume);
      packed.u8(n.effect);
      packed.u8(n.parameter);
      continue;
    }
    const uint8_t fields[5] = {n.note, n.instrument, n.volume, n.effect, n.parameter};
    uint8_t mask = 0x80;
    for (int f = 0; f < 5; ++f) {
      if (fields[f] != 0 || pattern.fullyFlagged) mask |= static_cast<uint8_t>(1 << f);
    }
    packed.u8(mask);
    for (int f = 0; f < 5; ++f) {
      if (mask & (1 << f)) packed.u8(fields[f]);
    }
  }
  if (!pattern.packedOverride.empty()) packed.data = pattern.packedOverride;
  packed.append(pattern.trailingBytes);
  if (pattern.zeroPackedSize) packed.data.clear();

  const uint32_t rows = static_cast<uint32_t>(pattern.rowCountOverride >= 0 ? pattern.rowCountOverride : pattern.rows);
  const uint32_t standard = version == 0x0102 ? 8 : 9;
  const uint32_t headerLength = pattern.headerLength >= 0 ? static_cast<uint32_t>(pattern.headerLength) : standard;
  out.u32(headerLength);  // pattern header length
  out.u8(0);              // packing type
  if (version == 0x0102) {
    out.u8(rows - 1);
  } else {
    out.u16(rows);
  }
  out.u16(static_cast<uint32_t>(packed.data.size()));
  for (uint32_t i = standard; i < headerLength; ++i) out.u8(0);
  out.append(packed.data);
}

void writeEnvelopePoints(Bytes& out, const XmEnvelope& envelope) {
  for (size_t i = 0; i < 12; ++i) {
    const auto point = i < envelope.points.size() ? envelope.points[i] : std::pair<uint16_t, uint16_t>{0, 0};
    out.u16(point.first);
    out.u16(point.second);
  }
}

uint8_t pointCount(const XmEnvelope& envelope) {
  if (envelope.pointCountOverride >= 0) return static_cast<uint8_t>(envelope.pointCountOverride);
  return static_cast<uint8_t>(std::min<size_t>(envelope.points.size(), 12));
}

uint32_t frameBytes(const XmSample& s) { return s.sixteenBit ? 2 : 1; }

// The sample's data as stored: deltas of the PCM values, 8-bit or 16-bit little-endian.
std::vector<uint8_t> sampleData(const XmSample& s) {
  Bytes out;
  if (s.adpcm) {
    static constexpr int8_t steps[16] = {0, 1, 2, 4, 8, 16, 32, 64, -1, -2, -4, -8, -16, -32, -64, -128};
    for (int8_t step : steps) out.u8(static_cast<uint8_t>(step));
    int32_t value = 0;
    uint8_t pending = 0;
    for (size_t i = 0; i < s.pcm.size(); ++i) {
      int best = 0;
      for (int k = 1; k < 16; ++k) {
        if (std::abs(value + steps[k] - s.pcm[i]) < std::abs(value + steps[best] - s.pcm[i])) best = k;
      }
      value += steps[best];
      if (i % 2 == 0) {
        pending = static_cast<uint8_t>(best);
      } else {
        out.u8(static_cast<uint8_t>(pending | best << 4));
      }
    }
    if (s.pcm.size() % 2 == 1) out.u8(pending);
    return out.data;
  }
  int32_t previous = 0;
  for (int32_t value : s.pcm) {
    const uint32_t delta = static_cast<uint32_t>(value - previous);
    previous = value;
    if (s.sixteenBit) {
      out.u16(delta & 0xFFFF);
    } else {
      out.u8(delta & 0xFF);
    }
  }
  if (s.lengthBytesOverride >= 0) out.data.resize(static_cast<size_t>(s.lengthBytesOverride), 0);
  return out.data;
}

void writeSampleHeader(Bytes& out, const XmSample& s) {
  const uint32_t length = s.lengthBytesOverride >= 0 ? static_cast<uint32_t>(s.lengthBytesOverride)
                                                     : static_cast<uint32_t>(s.pcm.size()) * frameBytes(s);
  const uint32_t loopStart = s.loopStartBytesOverride >= 0 ? static_cast<uint32_t>(s.loopStartBytesOverride)
                                                           : s.loopStart * frameBytes(s);
  const uint32_t loopLength = s.loopLengthBytesOverride >= 0 ? static_cast<uint32_t>(s.loopLengthBytesOverride)
                                                             : s.loopLength * frameBytes(s);
  out.u32(length);
  out.u32(loopStart);
  out.u32(loopLength);
  out.u8(s.volume);
  out.u8(static_cast<uint8_t>(s.finetune));
  out.u8(static_cast<uint8_t>(s.loopType | (s.sixteenBit ? 0x10 : 0)));
  out.u8(s.panning);
  out.u8(static_cast<uint8_t>(s.relativeNote));
  out.u8(s.adpcm ? 0xAD : 0);  // reserved: ModPlug marks its ADPCM samples here
  out.text(s.name, 22);
}

// The instrument's header and its sample headers; the sample data is written by writeSampleData.
void writeInstrument(Bytes& out, const XmInstrument& in) {
  const size_t start = out.data.size();
  const int64_t headerSize = in.headerSizeOverride >= 0 ? in.headerSizeOverride : (in.samples.empty() ? 29 : 263);
  const uint32_t sampleCount =
      in.sampleCountOverride >= 0 ? static_cast<uint32_t>(in.sampleCountOverride) : static_cast<uint32_t>(in.samples.size());

  out.u32(static_cast<uint32_t>(headerSize));
  out.text(in.name, 22);
  out.u8(0);  // type
  out.u16(sampleCount);
  out.u32(40);  // sample header size
  for (uint8_t entry : in.sampleMap) out.u8(entry);
  writeEnvelopePoints(out, in.volumeEnvelope);
  writeEnvelopePoints(out, in.panningEnvelope);
  out.u8(pointCount(in.volumeEnvelope));
  out.u8(pointCount(in.panningEnvelope));
  out.u8(in.volumeEnvelope.sustainPoint);
  out.u8(in.volumeEnvelope.loopStart);
  out.u8(in.volumeEnvelope.loopEnd);
  out.u8(in.panningEnvelope.sustainPoint);
  out.u8(in.panningEnvelope.loopStart);
  out.u8(in.panningEnvelope.loopEnd);
  out.u8(in.volumeEnvelope.type);
  out.u8(in.panningEnvelope.type);
  out.u8(in.vibratoType);
  out.u8(in.vibratoSweep);
  out.u8(in.vibratoDepth);
  out.u8(in.vibratoRate);
  out.u16(in.fadeout);
  // The header is cut or padded to the size it claims, as a short 0-sample header would be.
  out.fit(start, static_cast<size_t>(headerSize));

  for (const XmSample& s : in.samples) writeSampleHeader(out, s);
}

void writeSampleData(Bytes& out, const XmInstrument& in) {
  for (const XmSample& s : in.samples) out.append(sampleData(s));
}

}  // namespace

std::vector<uint8_t> writeXm(const XmModule& m) {
  Bytes out;
  out.text(m.badMagic ? "Extended Module? " : "Extended Module: ", 17);
  out.text(m.name, 20);
  out.u8(0x1A);
  out.text(m.trackerName, 20);
  out.u16(m.version);

  const int64_t headerSize = m.headerSizeOverride >= 0 ? m.headerSizeOverride : 276;
  const size_t headerStart = out.data.size();
  out.u32(static_cast<uint32_t>(headerSize));
  out.u16(static_cast<uint32_t>(m.songLengthOverride >= 0 ? m.songLengthOverride : static_cast<int32_t>(m.orders.size())));
  out.u16(m.restartPosition);
  out.u16(m.channels);
  out.u16(static_cast<uint32_t>(m.patternCountOverride >= 0 ? m.patternCountOverride : static_cast<int32_t>(m.patterns.size())));
  out.u16(static_cast<uint32_t>(m.instrumentCountOverride >= 0 ? m.instrumentCountOverride
                                                               : static_cast<int32_t>(m.instruments.size())));
  out.u16(m.flags);
  out.u16(m.speed);
  out.u16(m.bpm);
  for (size_t i = 0; i < 256; ++i) out.u8(i < m.orders.size() ? m.orders[i] : 0);
  out.fit(headerStart, static_cast<size_t>(headerSize));

  if (olderLayout(m.version)) {
    for (const XmInstrument& in : m.instruments) writeInstrument(out, in);
    for (const XmPattern& p : m.patterns) writePattern(out, p, m.channels, m.version);
    for (const XmInstrument& in : m.instruments) writeSampleData(out, in);
  } else {
    for (const XmPattern& p : m.patterns) writePattern(out, p, m.channels, m.version);
    for (const XmInstrument& in : m.instruments) {
      writeInstrument(out, in);
      writeSampleData(out, in);
    }
  }

  if (m.truncateTo >= 0 && static_cast<size_t>(m.truncateTo) < out.data.size()) {
    out.data.resize(static_cast<size_t>(m.truncateTo));
  }
  return out.data;
}

XmModule simpleModule() {
  XmModule m;
  m.channels = 2;
  m.orders = {0};
  XmPattern p;
  p.rows = 4;
  p.notes.resize(8);
  p.notes[0] = XmNote{49, 1, 0x40, 0, 0};
  m.patterns.push_back(p);

  XmInstrument in;
  in.name = "square";
  XmSample s;
  s.pcm = {64, 64, 64, 64, -64, -64, -64, -64};
  s.loopType = 1;
  s.loopStart = 0;
  s.loopLength = 8;
  in.samples.push_back(s);
  m.instruments.push_back(in);
  return m;
}

}  // namespace xmtest
