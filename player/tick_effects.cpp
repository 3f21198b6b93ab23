// The ticks between rows: the continuous part of the row's effects, plus the steps that run on
// every tick (envelopes, fade-out, auto-vibrato) and the wave steps the row reader also uses.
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

void volumeSlide(Channel& channel) {
  const int up = channel.volumeSlide >> 4;
  const int down = channel.volumeSlide & 0x0F;
  // The high nibble wins when both are set; the volume is recomputed even when neither is.
  slideVolume(channel, up != 0 ? up : -down);
}

int32_t semitoneOffset(const Channel& channel, const Song* song, const Sample& sample, int s) {
  if (song->flags & songLinearFrequencies) return 64 * s;
  return amigaPeriod(channel.realNote + s, sample.finetune) -
         amigaPeriod(channel.realNote, sample.finetune);
}

void retrigger(Channel& channel) {
  const int code = channel.retrigVolume;
  if (code != 0) {
    int32_t v = channel.volume;
    switch (code) {
      case 1: v -= 1; break;
      case 2: v -= 2; break;
      case 3: v -= 4; break;
      case 4: v -= 8; break;
      case 5: v -= 16; break;
      case 6: v = v * 2 / 3; break;
      case 7: v >>= 1; break;
      case 9: v += 1; break;
      case 0xA: v += 2; break;
      case 0xB: v += 4; break;
      case 0xC: v += 8; break;
      case 0xD: v += 16; break;
      case 0xE: v = v * 3 / 2; break;
      case 0xF: v *= 2; break;
      default: break;  // 8: unchanged
    }
    if (v < 0) v = 0;
    if (v > 64) v = 64;
    channel.volume = v;
    channel.updateFlags |= volumeChanged;
  }
  channel.updateFlags |= trigger;
}

void volumeColumnTick(Channel& channel, uint8_t column) {
  const int x = column & 0x0F;
  switch (column >> 4) {
    case 0x6:
      slideVolume(channel, -x);
      break;
    case 0x7:
      slideVolume(channel, x);
      break;
    case 0xB:
      channel.vibratoDepth = static_cast<uint8_t>(x);
      applyVibrato(channel);
      advanceVibrato(channel);
      break;
    case 0xD:
      channel.panning -= x;
      channel.updateFlags |= panningChanged;
      break;
    case 0xE:
      channel.panning += x;
      channel.updateFlags |= panningChanged;
      break;
    case 0xF:
      stepTonePorta(channel);
      break;
    default:
      break;
  }
}

void effectTick(Channel& channel, Song* song, const Sample& sample, const PatternNote& n) {
  const int p = n.parameter;
  switch (n.effect) {
    case 0:  // arpeggio
      if (p != 0) {
        const int phase = song->tick % 3;
        if (phase == 1) channel.periodDelta = semitoneOffset(channel, song, sample, p >> 4);
        if (phase == 2) channel.periodDelta = semitoneOffset(channel, song, sample, p & 0x0F);
        channel.updateFlags |= frequencyChanged;
      }
      break;
    case 1:  // portamento up
      channel.period -= 4 * channel.portaUpSpeed;
      if (channel.period < 56) channel.period = 56;
      channel.periodDelta = 0;
      channel.updateFlags |= frequencyChanged;
      break;
    case 2:  // portamento down
      channel.period += 4 * channel.portaDownSpeed;
      if (channel.period > highestPeriod) channel.period = highestPeriod;
      channel.periodDelta = 0;
      channel.updateFlags |= frequencyChanged;
      break;
    case 3:  // tone portamento
      channel.periodDelta = 0;
      stepTonePorta(channel);
      break;
    case 4:  // vibrato
      applyVibrato(channel);
      advanceVibrato(channel);
      break;
    case 5:  // tone portamento + volume slide
      channel.periodDelta = 0;
      stepTonePorta(channel);
      volumeSlide(channel);
      break;
    case 6:  // vibrato + volume slide
      applyVibrato(channel);
      advanceVibrato(channel);
      volumeSlide(channel);
      break;
    case 7:
      applyTremolo(channel);
      break;
    case 10:
      volumeSlide(channel);
      break;
    case 17: {  // global volume slide; voices hear it when their volume is next recomputed
      const int up = song->globalVolumeSlide >> 4;
      const int down = song->globalVolumeSlide & 0x0F;
      if (up != 0) {
        song->globalVolume += up;
        if (song->globalVolume > 64) song->globalVolume = 64;
      } else if (down != 0) {
        song->globalVolume -= down;
        if (song->globalVolume < 0) song->globalVolume = 0;
      }
      break;
    }
    case 25: {  // panning slide
      const int right = channel.panningSlide >> 4;
      const int left = channel.panningSlide & 0x0F;
      if (right != 0) {
        channel.panning += right;
        if (channel.panning > 255) channel.panning = 255;
      } else if (left != 0) {
        channel.panning -= left;
        if (channel.panning < 0) channel.panning = 0;
      }
      channel.updateFlags |= panningChanged;
      break;
    }
    case 27:  // multi retrig; tick 0 is left to the row's own note
      if (channel.retrigInterval != 0 && song->tick % channel.retrigInterval == 0) {
        retrigger(channel);
      }
      break;
    case 29:
      stepTremor(channel);
      break;
    default:  // E and everything without a continuous part
      break;
  }
}

}  // namespace

const Instrument& channelInstrument(const Song* song, const Channel& channel) {
  if (channel.instrument < song->instrumentCount && song->instruments != nullptr) {
    return song->instruments[channel.instrument];
  }
  return emptyInstrument;
}

Sample* channelSample(const Song* song, const Channel& channel) {
  if (channel.instrument >= song->instrumentCount || song->instruments == nullptr) {
    return &emptySample;
  }
  // Notes are kept below 96 by the row reader; the test guards channels set up by other means.
  if (channel.note >= 96) return &emptySample;
  const Instrument& instrument = song->instruments[channel.instrument];
  const uint8_t k = instrument.sampleMap[channel.note];
  if (k >= 16 || instrument.samples[k] == nullptr) return &emptySample;
  return instrument.samples[k];
}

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

void processTick(Song* song) {
  const int count = activeChannelCount(song);
  // The row's cells are read again on every tick: the continuous effects come from them.
  const PatternNote* notes = rowNotes(song, song->orderPosition, song->row);

  for (int c = 0; c < count; ++c) {
    Channel& channel = channels[c];
    const PatternNote n = notes != nullptr ? notes[c] : PatternNote{};
    const Instrument& instrument = channelInstrument(song, channel);
    Sample* sample = channelSample(song, channel);

    channel.volumeDelta = 0;
    channel.periodDelta = 0;
    channel.updateFlags = 0;

    if ((instrument.volumeEnvelope.flags & envelopeOn) && !channel.volumeEnvelopeState.done) {
      stepEnvelope(channel, channel.volumeEnvelopeState, instrument.volumeEnvelope,
                   volumeChanged);
    }
    if ((instrument.panningEnvelope.flags & envelopeOn) && !channel.panningEnvelopeState.done) {
      stepEnvelope(channel, channel.panningEnvelopeState, instrument.panningEnvelope,
                   panningChanged);
    }
    if (channel.keyOff == 1) {
      channel.fadeoutVolume -= instrument.fadeout;
      if (channel.fadeoutVolume < 0) channel.fadeoutVolume = 0;
      channel.updateFlags |= volumeChanged;
    }

    volumeColumnTick(channel, n.volume);
    effectTick(channel, song, *sample, n);

    applyAutoVibrato(channel, instrument);
    updateVoice(channel, sample, song);
  }
}
