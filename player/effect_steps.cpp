// The steps a tick is made of that the row reader and the tick effects share: envelopes, the
// vibrato, tremolo and tremor waves, tone portamento, auto-vibrato and the volume slide.
#include <cmath>
#include <cstdint>
#include <limits>

#include "player/channel.h"
#include "player/replayer.h"

namespace {

// π / 64 in single precision: one sine period spread over the 64 vibrato and tremolo phases.
constexpr float wavePhaseStep = 0.049087375f;
// 2π / 256 in single precision: one auto-vibrato period over 256 positions.
constexpr float autoVibratoPhaseStep = 0.024543688f;

int32_t saturate(int64_t value) {
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// Magnitude of the vibrato/tremolo sine at a phase in -32..31: 0..255.
int32_t waveMagnitude(int8_t position) {
  return static_cast<int32_t>(
      std::fabs(std::sin(2.0 * position * static_cast<double>(wavePhaseStep))) * 256.0);
}

// The envelope points a file may describe beyond the 12 stored are not there to read.
int usablePoints(const Envelope& envelope) {
  return envelope.pointCount < 12 ? envelope.pointCount : 12;
}

int32_t segmentStep(const EnvelopePoint& from, const EnvelopePoint& to) {
  if (to.x == from.x) return 0;
  return saturate((static_cast<int64_t>(to.y) - from.y) * 65536 /
                  (static_cast<int64_t>(to.x) - from.x));
}

int32_t upperHalf(int32_t accumulator) { return accumulator >> 16; }

}  // namespace

void stepEnvelope(Channel& channel, EnvelopeState& state, const Envelope& envelope,
                  uint8_t changeFlag) {
  const int count = usablePoints(envelope);
  int i = state.point;
  if (i >= 0 && i < count) {
    if (state.tick != envelope.points[i].x) {
      state.accumulator = saturate(static_cast<int64_t>(state.accumulator) + state.step);
    } else {
      // A loop whose ends are not among the points is ignored rather than followed off the table.
      const bool loopOn = (envelope.flags & envelopeLoop) && envelope.loopStart < count &&
                          envelope.loopEnd < count;
      if (loopOn && i == envelope.loopEnd) {
        i = envelope.loopStart;
        state.point = i;
        state.tick = envelope.points[i].x;
      }
      if (i == count - 1) {
        state.value = envelope.points[i].y;
        state.done = 1;
        channel.updateFlags |= changeFlag;
        return;
      }
      if ((envelope.flags & envelopeSustain) && i == envelope.sustainPoint &&
          channel.keyOff == 0) {
        state.value = envelope.points[i].y;
        channel.updateFlags |= changeFlag;
        return;
      }
      state.step = segmentStep(envelope.points[i], envelope.points[i + 1]);
      state.accumulator = saturate(static_cast<int64_t>(envelope.points[i].y) * 65536);
      state.point = i + 1;
    }
  }
  state.value = upperHalf(state.accumulator);
  if (state.tick < std::numeric_limits<int32_t>::max()) state.tick += 1;
  channel.updateFlags |= changeFlag;
}

void setEnvelopePosition(EnvelopeState& state, const Envelope& envelope, int position) {
  const int count = usablePoints(envelope);
  if (count <= 0) return;
  int j = 0;
  while (j < count - 1 && position > envelope.points[j + 1].x) ++j;
  if (j >= count - 1) {
    state.value = envelope.points[count - 1].y;
    state.done = 1;
    return;
  }
  state.done = 0;
  state.tick = position;
  state.step = segmentStep(envelope.points[j], envelope.points[j + 1]);
  state.accumulator = saturate((static_cast<int64_t>(position) - envelope.points[j].x) * state.step +
                               static_cast<int64_t>(envelope.points[j].y) * 65536);
  state.value = upperHalf(state.accumulator);
  state.point = j + 1;
}

void slideVolume(Channel& channel, int delta) {
  channel.volume += delta;
  if (channel.volume < 0) channel.volume = 0;
  if (channel.volume > 64) channel.volume = 64;
  channel.updateFlags |= volumeChanged;
}

void applyVibrato(Channel& channel) {
  const int32_t w = waveMagnitude(channel.vibratoPosition);
  const int32_t d = ((channel.vibratoDepth * w) >> 5) & ~3;
  channel.periodDelta = channel.vibratoPosition < 0 ? d : -d;
  channel.updateFlags |= frequencyChanged;
}

void advanceVibrato(Channel& channel) {
  int8_t position = static_cast<int8_t>(channel.vibratoPosition + channel.vibratoSpeed);
  if (position > 31) position = static_cast<int8_t>(position - 64);
  channel.vibratoPosition = position;
}

void applyTremolo(Channel& channel) {
  const int32_t w = waveMagnitude(channel.tremoloPosition);
  const int32_t d = (channel.tremoloDepth * w) >> 6;
  if (channel.tremoloPosition >= 0) {
    channel.volumeDelta = channel.volume + d > 64 ? 64 - channel.volume : d;
  } else {
    channel.volumeDelta = channel.volume - d < 0 ? -channel.volume : -d;
  }
  int8_t position = static_cast<int8_t>(channel.tremoloPosition + channel.tremoloSpeed);
  if (position > 31) position = static_cast<int8_t>(position - 64);
  channel.tremoloPosition = position;
  channel.updateFlags |= volumeChanged;
}

void stepTremor(Channel& channel) {
  if (channel.tremorCounter >= channel.tremorOn) channel.volumeDelta = -channel.volume;
  channel.tremorCounter += 1;
  // ">=" rather than "==": a shorter tremor set mid-cycle restarts instead of counting to 255.
  if (channel.tremorCounter >= channel.tremorOn + channel.tremorOff) channel.tremorCounter = 0;
  channel.updateFlags |= volumeChanged;
}

void stepTonePorta(Channel& channel) {
  const int32_t speed = 4 * channel.tonePortaSpeed;
  if (channel.period < channel.tonePortaTarget) {
    channel.period += speed;
    if (channel.period > channel.tonePortaTarget) channel.period = channel.tonePortaTarget;
  } else if (channel.period > channel.tonePortaTarget) {
    channel.period -= speed;
    if (channel.period < channel.tonePortaTarget) channel.period = channel.tonePortaTarget;
  }
  channel.updateFlags |= frequencyChanged;
}

void applyAutoVibrato(Channel& channel, const Instrument& instrument) {
  const int32_t q = channel.autoVibratoPosition;
  int32_t w = 0;
  switch (instrument.vibratoType) {
    case 0:
      w = static_cast<int32_t>(std::sin(q * static_cast<double>(autoVibratoPhaseStep)) * 64.0);
      break;
    case 1:
      w = q < 128 ? 64 : -64;
      break;
    case 2:
      w = (128 - ((q + 128) % 256)) >> 1;
      break;
    case 3:
      w = (128 - ((384 - q) % 256)) >> 1;
      break;
    default:  // not an XM waveform: no modulation
      break;
  }
  int32_t d = instrument.vibratoDepth * w;
  if (instrument.vibratoSweep != 0) d = channel.autoVibratoSweep * d / instrument.vibratoSweep;
  channel.periodDelta += d >> 6;
  if (channel.autoVibratoSweep < instrument.vibratoSweep) channel.autoVibratoSweep += 1;
  channel.autoVibratoPosition += instrument.vibratoRate;
  if (channel.autoVibratoPosition > 255) channel.autoVibratoPosition -= 256;
  channel.updateFlags |= frequencyChanged;
}
