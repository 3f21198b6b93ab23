// Rows and ticks as the trackers play them: what the tracker profile does where the intro's player
// keeps to its own simpler rules. Notes may wait for a tick (EDx), key-off may fall on a tick (Kxx),
// every E sub-command is carried out, the volume column's slides work between ticks only, envelopes
// keep to their points (one point included), and the vibrato, tremolo and auto-vibrato waves have
// their waveforms. The song model, the periods, the slides and the voice update are shared with the
// intro's rows and ticks.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "player/channel.h"
#include "player/replayer.h"

namespace {

constexpr int32_t fullFade = 65536;
// Periods stay within this range: a slide never takes a note past audibility or below one unit.
constexpr int32_t lowestTrackerPeriod = 1;
constexpr int32_t highestTrackerPeriod = 32000;

// |sin| over half a wave, 32 steps, on a 0..255 scale: the vibrato and tremolo wave.
struct HalfSine {
  int32_t value[32];
  HalfSine() {
    for (int i = 0; i < 32; ++i) value[i] = static_cast<int32_t>(255.0 * std::sin(3.14159265358979323846 * i / 32.0));
  }
};
const HalfSine halfSine;

// The vibrato or tremolo wave at a phase of 0..255 (one wave), signed, -255..255: the sine and the
// square are positive over their first half. The ramp rises through the vibrato's wave (so the pitch
// falls all the way, then jumps back up) and falls through the tremolo's (so the volume falls).
int32_t waveAt(uint8_t waveform, uint8_t phase, bool tremolo) {
  const int index = (phase >> 2) & 31;
  switch (waveform & 3) {
    case 0: {  // sine
      const int32_t magnitude = halfSine.value[index];
      return phase < 128 ? magnitude : -magnitude;
    }
    case 1:  // ramp
      if (tremolo) return phase < 128 ? 255 - index * 8 : -(index * 8);
      return phase < 128 ? index * 8 : -(255 - index * 8);
    default:  // square (and 3, which the trackers play as a square too)
      return phase < 128 ? 255 : -255;
  }
}

void setVolume(Channel& channel, int32_t volume) { channel.volume = volume < 0 ? 0 : (volume > 64 ? 64 : volume); }

void slideBy(Channel& channel, int32_t delta) { setVolume(channel, channel.volume + delta); }

// Tremor on the ticks after the first: x + 1 ticks heard, y + 1 silent. A silence it leaves when it
// stops lasts, whatever the volume is set to, until a note or an instrument number starts again.
void trackerTremor(Channel& channel) {
  channel.tremorMute = channel.tremorCounter < channel.tremorOn ? 0 : 1;
  if (++channel.tremorCounter >= channel.tremorOn + channel.tremorOff) channel.tremorCounter = 0;
}

uint8_t hiNibble(uint8_t p) { return static_cast<uint8_t>(p >> 4); }
uint8_t loNibble(uint8_t p) { return static_cast<uint8_t>(p & 0x0F); }

bool isExtended(const PatternNote& n, int sub) { return n.effect == 0x0E && hiNibble(n.parameter) == sub; }

// A note held back to a later tick of the row (EDx with x > 0).
bool delaysNote(const PatternNote& n) { return isExtended(n, 0x0D) && loNibble(n.parameter) != 0; }

bool tonePortamento(const PatternNote& n) { return n.effect == 3 || n.effect == 5 || hiNibble(n.volume) == 0xF; }

void clampPeriod(Channel& channel) {
  if (channel.period < lowestTrackerPeriod) channel.period = lowestTrackerPeriod;
  if (channel.period > highestTrackerPeriod) channel.period = highestTrackerPeriod;
}

int32_t trackerPeriod(const Song* song, int realNote, int finetune) {
  return periodForNote(realNote, finetune, song->flags & songLinearFrequencies);
}

// Envelope, fade-out and auto-vibrato start again: what an instrument number does.
void restartInstrument(Channel& channel, const Instrument& instrument, const Sample& sample) {
  setVolume(channel, sample.volume);
  channel.panning = sample.panning;
  channel.volumeEnvelopeState = EnvelopeState{};
  channel.panningEnvelopeState = EnvelopeState{};
  channel.volumeEnvelopeState.value = 64;
  channel.panningEnvelopeState.value = 32;
  channel.keyOff = 0;
  channel.fadeoutVolume = fullFade;
  channel.autoVibratoPosition = 0;
  channel.autoVibratoDepth =
      instrument.vibratoSweep != 0 ? 0 : static_cast<int32_t>(instrument.vibratoDepth) << 8;
  channel.tremorCounter = 0;
  channel.tremorMute = 0;
}

void releaseNote(Channel& channel, const Instrument& instrument) {
  channel.keyOff = 1;
  // Without a volume envelope there is nothing to fade: the note stops.
  if (!(instrument.volumeEnvelope.declaredFlags & envelopeOn)) {
    channel.volume = 0;
  }
}

void trackerVibrato(Channel& channel, bool advance) {
  const int32_t wave = waveAt(loNibble(channel.waveforms), channel.vibratoPhase, false);
  // The first half of the wave lowers the pitch (a longer period) on either frequency table.
  const int32_t magnitude = ((std::abs(wave) * channel.vibratoDepth) >> 5) & ~3;
  channel.periodDelta += wave >= 0 ? magnitude : -magnitude;
  if (advance) channel.vibratoPhase = static_cast<uint8_t>(channel.vibratoPhase + channel.vibratoSpeed * 4);
}

// The tick-0 meaning of the volume column; slides and the panning slides wait for later ticks.
void volumeColumnRow(Channel& channel, uint8_t volume) {
  const int x = loNibble(volume);
  if (volume >= 0x10 && volume <= 0x50) {
    setVolume(channel, volume - 0x10);
    return;
  }
  switch (hiNibble(volume)) {
    case 0x8:
      slideBy(channel, -x);
      break;
    case 0x9:
      slideBy(channel, x);
      break;
    case 0xA:
      channel.vibratoSpeed = static_cast<uint8_t>(x);
      break;
    case 0xB:
      if (x != 0) channel.vibratoDepth = static_cast<uint8_t>(x);
      trackerVibrato(channel, false);
      break;
    case 0xC:
      channel.panning = x * 16;
      break;
    case 0xF:
      if (x != 0) channel.tonePortaSpeed = static_cast<uint8_t>(x * 16);
      break;
    default:
      break;
  }
}


void trackerTremolo(Channel& channel, bool advance) {
  const int32_t wave = waveAt(hiNibble(channel.waveforms), channel.tremoloPhase, true);
  const int32_t magnitude = (std::abs(wave) * channel.tremoloDepth) >> 6;
  int32_t delta = wave >= 0 ? magnitude : -magnitude;
  if (channel.volume + delta > 64) delta = 64 - channel.volume;
  if (channel.volume + delta < 0) delta = -channel.volume;
  channel.volumeDelta = delta;
  if (advance) channel.tremoloPhase = static_cast<uint8_t>(channel.tremoloPhase + channel.tremoloSpeed * 4);
}

void trackerVolumeSlide(Channel& channel, uint8_t slide) {
  const int up = hiNibble(slide);
  const int down = loNibble(slide);
  if (up != 0) {
    slideBy(channel, up);
  } else if (down != 0) {
    slideBy(channel, -down);
  }
}

// With glissando on, a tone portamento is heard in whole semitones: the period as the nearest
// note's, counted from the target; halfway between two notes it is the lower note's (the longer
// period), sliding either way.
void roundToSemitones(Channel& channel, const Song* song) {
  if (!channel.glissando || !(song->flags & songLinearFrequencies)) return;
  const int32_t away = channel.period - channel.tonePortaTarget;
  const int32_t semitones = (away + 32) >> 6;  // rounded down, below zero as well
  channel.periodDelta = channel.tonePortaTarget + semitones * 64 - channel.period;
}

void trackerTonePorta(Channel& channel, const Song* song) {
  const int32_t speed = 4 * channel.tonePortaSpeed;
  if (channel.period < channel.tonePortaTarget) {
    channel.period += speed;
    if (channel.period > channel.tonePortaTarget) channel.period = channel.tonePortaTarget;
  } else if (channel.period > channel.tonePortaTarget) {
    channel.period -= speed;
    if (channel.period < channel.tonePortaTarget) channel.period = channel.tonePortaTarget;
  }
  roundToSemitones(channel, song);
}

int32_t arpeggioOffset(const Song* song, const Channel& channel, int semitones) {
  if (semitones == 0) return 0;
  if (song->flags & songLinearFrequencies) return -64 * semitones;
  return amigaPeriod(channel.realNote + semitones, channel.finetune) - amigaPeriod(channel.realNote, channel.finetune);
}

// One retrigger of Rxy, with its volume change.
void multiRetrig(Channel& channel) {
  int32_t v = channel.volume;
  switch (channel.retrigVolume) {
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
    default: break;
  }
  if (channel.retrigVolume != 0 && channel.retrigVolume != 8) setVolume(channel, v);
  channel.updateFlags |= trigger;
}

struct RowContext {
  Song* song;
  bool positionJumped;
  int32_t loopTarget = -1;  // the row a pattern loop sends the song back to from this row
};

// Note, instrument number and volume column: on tick 0, or on the tick a note delay names.
void takeNote(Song* song, Channel& channel, const PatternNote& n, const PatternNote& row) {
  const bool hasInstrument = n.instrument != 0;
  const bool hasNote = n.note >= 1 && n.note <= 96;
  const bool releases = n.note == 255 || n.note == 97;
  const bool porta = tonePortamento(row) && channel.sample != nullptr;

  // A slide to a note keeps the instrument it slides with: a number on its row does not change it.
  if (hasInstrument && !porta) channel.instrument = static_cast<uint8_t>(n.instrument - 1);
  const Instrument& instrument = channelInstrument(song, channel);

  if (hasNote) {
    Sample* sample = sampleFor(song, channel.instrument, static_cast<uint8_t>(n.note - 1));
    int finetune = sample->finetune;
    if (isExtended(row, 0x5)) finetune = (loNibble(row.parameter) - 8) * 16;
    const int realNote = n.note - 1 + sample->relativeNote;
    if (realNote >= 0 && realNote < 120) {
      const int32_t period = trackerPeriod(song, realNote, finetune);
      if (porta) {
        // The note only sets where the slide goes; the sample playing goes on.
        channel.tonePortaTarget = period;
      } else {
        channel.note = static_cast<uint8_t>(n.note - 1);
        channel.realNote = static_cast<uint8_t>(realNote);
        channel.finetune = finetune;
        channel.period = period;
        channel.notePeriod = period;
        channel.sample = sample;
        channel.tremorMute = 0;
        channel.updateFlags |= trigger;
        if (!(channel.waveforms & 0x04)) channel.vibratoPhase = 0;
        if (!(channel.waveforms & 0x40)) channel.tremoloPhase = 0;
        channel.retrigCounter = 0;
      }
    }
  }
  if (hasInstrument) {
    // An instrument number (with or without a note) restarts the instrument: the default volume
    // and panning of the sample it plays, the envelopes, the fade-out and the auto-vibrato.
    const Sample* sample = channel.sample != nullptr ? channel.sample : &emptySample;
    if (!porta && channel.instrument >= song->instrumentCount) {
      channel.updateFlags |= stop;  // no such instrument: nothing to play
      channel.sample = nullptr;
    }
    restartInstrument(channel, instrument, *sample);
  }
  if (releases) releaseNote(channel, instrument);
  if (n.volume != 0) volumeColumnRow(channel, n.volume);
  // A note delay with no note on its row plays the channel's note again when its tick comes.
  if (!hasNote && !releases && delaysNote(row) && channel.sample != nullptr) {
    channel.updateFlags |= trigger;
    channel.retrigCounter = 0;
  }
}

// The tick-0 part of the row's effect.
void rowEffect(RowContext& context, Channel& channel, const PatternNote& n) {
  Song* song = context.song;
  const uint8_t p = n.parameter;
  const uint8_t x = hiNibble(p);
  const uint8_t y = loNibble(p);
  switch (n.effect) {
    case 0x1:
      if (p != 0) channel.portaUpSpeed = p;
      break;
    case 0x2:
      if (p != 0) channel.portaDownSpeed = p;
      break;
    case 0x3:
      if (p != 0) channel.tonePortaSpeed = p;
      break;
    case 0x4:
      if (x != 0) channel.vibratoSpeed = x;
      if (y != 0) channel.vibratoDepth = y;
      trackerVibrato(channel, false);
      break;
    case 0x5:
    case 0x6:
    case 0xA:
      if (p != 0) channel.volumeSlide = p;
      if (n.effect == 0x6) trackerVibrato(channel, false);
      break;
    case 0x7:
      if (x != 0) channel.tremoloSpeed = x;
      if (y != 0) channel.tremoloDepth = y;
      // Tick 0 keeps the wave where the last tick left it, as the vibrato does.
      trackerTremolo(channel, false);
      break;
    case 0x8:
      channel.panning = p;
      break;
    case 0x9: {
      if (p != 0) channel.sampleOffset = p;
      if (channel.updateFlags & trigger) {
        const uint64_t offset = static_cast<uint64_t>(channel.sampleOffset) * 256;
        const Sample* sample = channel.sample;
        if (sample != nullptr && offset < sample->length) {
          channel.voice->startOffset = static_cast<uint32_t>(offset);
        } else {
          // Past the sample's end: the note does not sound.
          channel.updateFlags &= static_cast<uint8_t>(~trigger);
          channel.updateFlags |= stop;
        }
      }
      break;
    }
    case 0xB:
      song->nextRow = 0;
      song->nextOrder = p >= playedLength(song) ? 0 : p;
      context.positionJumped = true;
      break;
    case 0xC:
      setVolume(channel, p);
      break;
    case 0xD: {
      int r = 10 * x + y;
      if (r > 63) r = 0;
      song->nextRow = r;
      if (!context.positionJumped) song->nextOrder = song->orderPosition + 1;
      if (song->nextOrder >= playedLength(song)) song->nextOrder = 0;
      break;
    }
    case 0xE:
      switch (x) {
        case 0x1:
          if (y != 0) channel.finePortaUpSpeed = y;
          channel.period -= 4 * channel.finePortaUpSpeed;
          clampPeriod(channel);
          break;
        case 0x2:
          if (y != 0) channel.finePortaDownSpeed = y;
          channel.period += 4 * channel.finePortaDownSpeed;
          clampPeriod(channel);
          break;
        case 0x3:
          channel.glissando = y != 0;
          break;
        case 0x4:
          channel.waveforms = static_cast<uint8_t>((channel.waveforms & 0xF0) | y);
          break;
        case 0x6:
          if (y == 0) {
            channel.loopRow = static_cast<uint8_t>(song->row);
          } else {
            if (channel.loopCount == 0) {
              channel.loopCount = y;
            } else {
              --channel.loopCount;
            }
            if (channel.loopCount != 0) {
              song->nextRow = channel.loopRow;
              song->nextOrder = song->orderPosition;
              context.loopTarget = channel.loopRow;
              // The tracker keeps this row as its break position after the loop is over, so the
              // next pattern starts there instead of at its top, and players reproduce that.
              song->loopBreakRow = channel.loopRow;
            }
          }
          break;
        case 0x7:
          channel.waveforms = static_cast<uint8_t>((channel.waveforms & 0x0F) | (y << 4));
          break;
        case 0xA:
          if (y != 0) channel.fineVolumeUpSpeed = y;
          slideBy(channel, channel.fineVolumeUpSpeed);
          break;
        case 0xB:
          if (y != 0) channel.fineVolumeDownSpeed = y;
          slideBy(channel, -channel.fineVolumeDownSpeed);
          break;
        case 0xC:
          if (y == 0) channel.volume = 0;
          break;
        case 0xE:
          // Several delays in one row: the last channel's counts, and only for a row not already
          // being repeated.
          if (!song->repeatingRow) song->patternDelay = y;
          break;
        default:  // E0, E5 (with the note), E8, E9 (later ticks), ED (with the note), EF
          break;
      }
      break;
    case 0xF:
      // F00 is no speed at all: the trackers' players leave the speed as it was.
      if (p == 0) break;
      if (p < 32) {
        song->speed = p;
      } else {
        setTempo(song, p);
      }
      break;
    case 0x10:  // G
      song->globalVolume = p > 64 ? 64 : p;
      break;
    case 0x11:  // H
      if (p != 0) song->globalVolumeSlide = p;
      break;
    case 0x14:  // K at tick 0
      if (p == 0) releaseNote(channel, channelInstrument(song, channel));
      break;
    case 0x15: {  // L
      const Instrument& instrument = channelInstrument(song, channel);
      channel.volumeEnvelopeState.tick = p;
      // The panning envelope follows only when the volume envelope has a sustain point, as in the
      // tracker itself.
      if (instrument.volumeEnvelope.declaredFlags & envelopeSustain) channel.panningEnvelopeState.tick = p;
      break;
    }
    case 0x19:  // P
      if (p != 0) channel.panningSlide = p;
      break;
    case 0x1B:  // R
      if (x != 0) channel.retrigVolume = x;
      if (y != 0) channel.retrigInterval = y;
      // The count runs on through a row's first tick unless a note started it again.
      if (!(channel.updateFlags & trigger) && channel.retrigInterval != 0 &&
          ++channel.retrigCounter >= channel.retrigInterval) {
        channel.retrigCounter = 0;
        multiRetrig(channel);
      }
      break;
    case 0x1D:  // T
      if (p != 0) {
        channel.tremorOn = static_cast<uint8_t>(x + 1);
        channel.tremorOff = static_cast<uint8_t>(y + 1);
      }
      break;
    case 0x21:  // X
      if (x == 1) {
        if (y != 0) channel.extraFineUpSpeed = y;
        channel.period -= channel.extraFineUpSpeed;
        clampPeriod(channel);
      } else if (x == 2) {
        if (y != 0) channel.extraFineDownSpeed = y;
        channel.period += channel.extraFineDownSpeed;
        clampPeriod(channel);
      }
      break;
    default:
      break;
  }
}

// The continuous part of the row's effect on ticks after the first.
void tickEffect(Song* song, Channel& channel, const PatternNote& n) {
  const uint8_t p = n.parameter;
  const uint8_t x = hiNibble(p);
  const uint8_t y = loNibble(p);
  const int32_t tick = song->tick;
  switch (n.effect) {
    case 0x0:
      if (p != 0) {
        // The tracker counts a row's ticks down and looks the arpeggio's note up by that count in a
        // table of 16; counts past it read what follows the table: 0 for 16, the second note above.
        const int32_t count = song->speed - tick;
        const int32_t step = count > 16 ? 2 : (count == 16 ? 0 : count % 3);
        channel.periodDelta += arpeggioOffset(song, channel, step == 1 ? x : (step == 2 ? y : 0));
      }
      break;
    case 0x1:
      channel.period -= 4 * channel.portaUpSpeed;
      clampPeriod(channel);
      break;
    case 0x2:
      channel.period += 4 * channel.portaDownSpeed;
      clampPeriod(channel);
      break;
    case 0x3:
      trackerTonePorta(channel, song);
      break;
    case 0x4:
      trackerVibrato(channel, true);
      break;
    case 0x5:
      trackerTonePorta(channel, song);
      trackerVolumeSlide(channel, channel.volumeSlide);
      break;
    case 0x6:
      trackerVibrato(channel, true);
      trackerVolumeSlide(channel, channel.volumeSlide);
      break;
    case 0x7:
      trackerTremolo(channel, true);
      break;
    case 0xA:
      trackerVolumeSlide(channel, channel.volumeSlide);
      break;
    case 0xE:
      if (x == 0x9 && y != 0 && tick % y == 0) channel.updateFlags |= trigger;
      if (x == 0xC && tick == y) channel.volume = 0;
      break;
    case 0x11: {  // H
      const int up = hiNibble(song->globalVolumeSlide);
      const int down = loNibble(song->globalVolumeSlide);
      if (up != 0) {
        song->globalVolume = song->globalVolume + up > 64 ? 64 : song->globalVolume + up;
      } else if (down != 0) {
        song->globalVolume = song->globalVolume - down < 0 ? 0 : song->globalVolume - down;
      }
      break;
    }
    case 0x14:  // K
      if (tick == p) releaseNote(channel, channelInstrument(song, channel));
      break;
    case 0x19: {  // P
      const int right = hiNibble(channel.panningSlide);
      const int left = loNibble(channel.panningSlide);
      if (right != 0) {
        channel.panning = channel.panning + right > 255 ? 255 : channel.panning + right;
      } else if (left != 0) {
        channel.panning = channel.panning - left < 0 ? 0 : channel.panning - left;
      }
      break;
    }
    case 0x1B:  // R
      if (++channel.retrigCounter >= channel.retrigInterval && channel.retrigInterval != 0) {
        channel.retrigCounter = 0;
        multiRetrig(channel);
      }
      break;
    case 0x1D:  // T
      trackerTremor(channel);
      break;
    default:
      break;
  }
}

// The volume column between ticks.
void volumeColumnTick(Song* song, Channel& channel, uint8_t volume) {
  const int x = loNibble(volume);
  switch (hiNibble(volume)) {
    case 0x6:
      slideBy(channel, -x);
      break;
    case 0x7:
      slideBy(channel, x);
      break;
    case 0xB:
      trackerVibrato(channel, true);
      break;
    case 0xD:
      channel.panning = channel.panning - x < 0 ? 0 : channel.panning - x;
      break;
    case 0xE:
      channel.panning = channel.panning + x > 255 ? 255 : channel.panning + x;
      break;
    case 0xF:
      trackerTonePorta(channel, song);
      break;
    default:
      break;
  }
}

// An envelope's value at a tick position, from its points (the last point's value beyond them).
int32_t envelopeAt(const Envelope& envelope, int32_t position) {
  const int count = envelope.pointCount < 12 ? envelope.pointCount : 12;
  if (count <= 0) return 0;
  const EnvelopePoint* points = envelope.points;
  if (position <= points[0].x || count == 1) return points[0].y;
  for (int i = 0; i + 1 < count; ++i) {
    const int32_t x0 = points[i].x;
    const int32_t x1 = points[i + 1].x;
    if (position < x1) {
      if (x1 <= x0) return points[i + 1].y;
      return points[i].y + (static_cast<int32_t>(points[i + 1].y) - points[i].y) * (position - x0) / (x1 - x0);
    }
  }
  return points[count - 1].y;
}

// One tick of an envelope: the value at the current position, then the position moves on, held at
// the sustain point while the key is down and sent back to the loop start at the loop's end.
void trackerEnvelope(EnvelopeState& state, const Envelope& envelope, bool keyDown) {
  const int count = envelope.pointCount < 12 ? envelope.pointCount : 12;
  if (count <= 0) return;
  state.value = envelopeAt(envelope, state.tick);
  const int32_t last = envelope.points[count - 1].x;
  if ((envelope.declaredFlags & envelopeSustain) && keyDown && envelope.sustainPoint < count &&
      state.tick == envelope.points[envelope.sustainPoint].x) {
    return;
  }
  if (state.tick < last) ++state.tick;
  // A loop whose end is also the sustain point loops while the key is down and, once it is up,
  // lets the envelope go on past the loop to its end.
  const bool releasedAtLoopEnd = (envelope.declaredFlags & envelopeSustain) && !keyDown &&
                                 envelope.sustainPoint == envelope.loopEnd;
  if ((envelope.declaredFlags & envelopeLoop) && !releasedAtLoopEnd && envelope.loopStart < count &&
      envelope.loopEnd < count && envelope.loopStart <= envelope.loopEnd &&
      state.tick >= envelope.points[envelope.loopEnd].x) {
    state.tick = envelope.points[envelope.loopStart].x;
  }
}

// What every tick ends with for a channel: envelopes, fade-out, auto-vibrato, then the voice.
void finishTick(Song* song, Channel& channel) {
  const Instrument& instrument = channelInstrument(song, channel);
  const bool volumeEnvelope = instrument.volumeEnvelope.declaredFlags & envelopeOn;
  if (volumeEnvelope) {
    trackerEnvelope(channel.volumeEnvelopeState, instrument.volumeEnvelope, channel.keyOff == 0);
    if (channel.keyOff) {
      channel.fadeoutVolume -= instrument.fadeout;
      if (channel.fadeoutVolume < 0) channel.fadeoutVolume = 0;
    }
  } else {
    channel.volumeEnvelopeState.value = 64;
  }
  if (instrument.panningEnvelope.declaredFlags & envelopeOn) {
    trackerEnvelope(channel.panningEnvelopeState, instrument.panningEnvelope, channel.keyOff == 0);
  } else {
    channel.panningEnvelopeState.value = 32;
  }

  if (instrument.vibratoDepth != 0) {
    const int32_t full = static_cast<int32_t>(instrument.vibratoDepth) << 8;
    if (channel.keyOff == 0 && instrument.vibratoSweep != 0 && channel.autoVibratoDepth < full) {
      channel.autoVibratoDepth += full / instrument.vibratoSweep;
      if (channel.autoVibratoDepth > full) channel.autoVibratoDepth = full;
    }
    const int32_t q = channel.autoVibratoPosition & 0xFF;
    int32_t wave = 0;
    switch (instrument.vibratoType) {
      case 0:
        wave = static_cast<int32_t>(std::lround(64.0 * std::sin(2.0 * 3.14159265358979323846 * q / 256.0)));
        break;
      case 1:
        wave = q < 128 ? 64 : -64;
        break;
      case 2:
        wave = (128 - ((q + 128) & 0xFF)) >> 1;
        break;
      case 3:
        wave = (128 - ((384 - q) & 0xFF)) >> 1;
        break;
      default:
        break;
    }
    // The first half of every wave raises the pitch (a shorter period).
    channel.periodDelta -= (wave * channel.autoVibratoDepth) >> 14;
    channel.autoVibratoPosition = (q + instrument.vibratoRate) & 0xFF;
  }

  channel.updateFlags |= frequencyChanged | volumeChanged | panningChanged;
  updateVoice(channel, channel.sample != nullptr ? const_cast<Sample*>(channel.sample) : &emptySample, song);
}

}  // namespace

void trackerRow(Song* song) {
  song->nextOrder = -1;
  song->nextRow = -1;
  RowContext context{song, false};
  Channel* channels = replayerOf(song).channels;
  const PatternNote* notes = rowNotes(song, song->orderPosition, song->row);
  const int count = activeChannelCount(song);
  for (int c = 0; c < count; ++c) {
    Channel& channel = channels[c];
    const PatternNote n = notes != nullptr ? notes[c] : PatternNote{};
    channel.updateFlags = 0;
    channel.periodDelta = 0;
    channel.volumeDelta = 0;
    channel.delayTick = 0;
    if (delaysNote(n)) {
      channel.delayed = n;
      channel.delayTick = loNibble(n.parameter);
    } else if (n.effect == 0x14 && n.parameter == 0 && n.note != 0) {
      // K00 beside a note: the tracker takes the key-off first and never plays the note (nor
      // looks at its instrument number).
      PatternNote released = n;
      released.note = 97;
      released.instrument = 0;
      takeNote(song, channel, released, n);
      rowEffect(context, channel, n);
    } else {
      takeNote(song, channel, n, n);
      rowEffect(context, channel, n);
    }
    // A slide in semitones stays on its semitone through the row's first tick, where the slide
    // itself rests.
    if (tonePortamento(n)) roundToSemitones(channel, song);
  }
  // A loop sent back from a row that a pattern delay holds goes on from the row after its start:
  // the tracker steps on one row more as the delay ends.
  if (context.loopTarget >= 0 && song->patternDelay > 0 && song->nextRow == context.loopTarget &&
      song->nextOrder == song->orderPosition) {
    song->nextRow += 1;
  }
  // The voices are worked out once every channel has had its row, so a global volume set on any
  // channel is heard on all of them from this tick on.
  for (int c = 0; c < count; ++c) finishTick(song, channels[c]);
}

void trackerRepeatRow(Song* song) {
  // A row repeated by a pattern delay: no notes are read again; the effects carry on as on any
  // later tick.
  trackerTick(song);
}

void trackerTick(Song* song) {
  Channel* channels = replayerOf(song).channels;
  const PatternNote* notes = rowNotes(song, song->orderPosition, song->row);
  const int count = activeChannelCount(song);
  for (int c = 0; c < count; ++c) {
    Channel& channel = channels[c];
    const PatternNote n = notes != nullptr ? notes[c] : PatternNote{};
    channel.updateFlags = 0;
    channel.periodDelta = 0;
    channel.volumeDelta = 0;
    if (channel.delayTick != 0 && song->tick == channel.delayTick && !song->repeatingRow) {
      channel.delayTick = 0;
      takeNote(song, channel, channel.delayed, channel.delayed);
    }
    volumeColumnTick(song, channel, n.volume);
    tickEffect(song, channel, n);
  }
  for (int c = 0; c < count; ++c) finishTick(song, channels[c]);
}

uint32_t patternLoopState(const Song* song) {
  if (song->replayer == nullptr || !replayerOf(song).profile->tracker) return 0;
  const Channel* channels = replayerOf(song).channels;
  uint32_t state = 0;
  const int count = activeChannelCount(song);
  for (int c = 0; c < count; ++c) state = state * 17u + channels[c].loopCount;
  return state;
}
