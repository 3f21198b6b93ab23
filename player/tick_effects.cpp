// The ticks between rows: the continuous part of the row's effects, after the envelopes and the
// fade-out that run on every tick.
#include <cstdint>

#include "player/channel.h"
#include "player/replayer.h"

namespace {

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

void processTick(Song* song) {
  Channel* channels = replayerOf(song).channels;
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
