// Pitch: the arpeggio (0), the portamentos (1, 2, E1, E2, X), tone portamento (3, 5, volume column
// Fx) with glissando (E3), the vibrato (4, 6, volume column Ax and Bx) and the instrument's
// auto-vibrato. Slides move the channel's period; the arpeggio and the vibratos set periodDelta,
// this tick's offset from it. The waves the vibratos follow are in waves.cpp.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "player/replayer/effects.h"

namespace vantrel {

namespace {

// A pitch offset of the effect's, in place of any the tick had.
void setPitchOffset(Channel& channel, int32_t delta) {
  channel.periodDelta = delta;
  channel.updateFlags |= frequencyChanged;
}

// A slide's tick: the pitch offset cleared, or left as the volume column's vibrato set it.
void slideOffset(Channel& channel, const PlaybackProfile& profile) {
  if (!profile.slidesKeepThePitchOffset) channel.periodDelta = 0;
  channel.updateFlags |= frequencyChanged;
}

// periodDelta for the period changed by `offset` (positive: a longer period, a lower note), as the
// voice update reads it on the song's frequency table.
int32_t deltaForPeriodOffset(const Song* song, const PlaybackProfile& profile, int32_t offset) {
  return isLinear(song) && profile.linearDeltaRaisesPitch ? -offset : offset;
}

// The same for a vibrato's offset, which the profile may write without regard to the table.
int32_t deltaForVibrato(const PlaybackProfile& profile, int32_t offset) {
  return profile.vibratosWrittenAsPitch ? -offset : offset;
}

// A slide of the period, kept within the profile's range; `floor` is the range's bottom for this
// slide (the ordinary portamento up stops higher than the others in the intro's player).
void slidePeriod(Channel& channel, const PlaybackProfile& profile, int32_t delta, int32_t floor) {
  channel.period += delta;
  if (delta > 0 && profile.slidesDownWrapAtSixteenBits) {
    channel.period &= 0xFFFF;
    return;
  }
  if (channel.period < floor) channel.period = floor;
  if (channel.period > profile.highestPeriod) channel.period = profile.highestPeriod;
}

// The note (0..118) whose period at `finetune` is nearest `period` on the song's table.
int nearestNote(const Song* song, int32_t period, int finetune) {
  if (isLinear(song)) {
    const int32_t above = 7680 - finetune / 2 - period;  // 64 a semitone above note 0
    const int note = static_cast<int>(std::floor((above + 32) / 64.0));
    return note < 0 ? 0 : (note > 118 ? 118 : note);
  }
  int best = 0;
  for (int note = 1; note < 119; ++note) {
    if (std::abs(amigaPeriod(note, finetune) - period) < std::abs(amigaPeriod(best, finetune) - period)) best = note;
  }
  return best;
}

// The period of an arpeggio's note, `semitones` above the note nearest the channel's period; past
// note 96 it is note 96 at finetune 0, however high the note itself lies.
int32_t arpeggioPeriod(const Song* song, const Channel& channel, int semitones) {
  constexpr int kHighestArpeggioNote = 96;
  int finetune = heardFinetune(song, channel.finetune);
  int note = nearestNote(song, channel.period, finetune) + semitones;
  if (note > kHighestArpeggioNote) {
    note = kHighestArpeggioNote;
    finetune = 0;
  }
  return periodForNote(note, finetune, isLinear(song));
}

}  // namespace

// --- Arpeggio -----------------------------------------------------------------------------------

void arpeggio(Song* song, Channel& channel, int parameter) {
  if (parameter == 0) return;
  const PlaybackProfile& profile = profileOf(song);
  int step = song->tick % 3;
  if (profile.arpeggioFromTicksLeft) {
    // The tracker counts a row's ticks down and looks the arpeggio's note up by that count in a
    // table of 16; counts past it read what follows the table: 0 for 16, the second note above.
    const int32_t count = song->speed - song->tick;
    step = count > 16 ? 2 : (count == 16 ? 0 : count % 3);
  }
  if (profile.arpeggioFromNearestNote) {
    const int semitones = step == 0   ? 0
                          : step == 1 ? highNibble(static_cast<uint8_t>(parameter))
                                      : lowNibble(static_cast<uint8_t>(parameter));
    const int32_t offset = semitones == 0 ? 0 : arpeggioPeriod(song, channel, semitones) - channel.period;
    setPitchOffset(channel, deltaForPeriodOffset(song, profile, offset));
  } else if (step != 0) {
    const int semitones = step == 1 ? highNibble(static_cast<uint8_t>(parameter)) : lowNibble(static_cast<uint8_t>(parameter));
    int32_t offset = -64 * semitones;
    if (!isLinear(song)) {
      offset = amigaPeriod(channel.realNote + semitones, channel.finetune) - amigaPeriod(channel.realNote, channel.finetune);
    }
    setPitchOffset(channel, deltaForPeriodOffset(song, profile, offset));
  }
  channel.updateFlags |= frequencyChanged;
}

// --- Portamentos --------------------------------------------------------------------------------

void rememberPortamentoUp(Channel& channel, int parameter) {
  if (parameter != 0) channel.portaUpSpeed = static_cast<uint8_t>(parameter);
}

void portamentoUp(Channel& channel, const PlaybackProfile& profile) {
  slidePeriod(channel, profile, -4 * channel.portaUpSpeed, profile.lowestPortamentoPeriod);
  slideOffset(channel, profile);
}

void rememberPortamentoDown(Channel& channel, int parameter) {
  if (parameter != 0) channel.portaDownSpeed = static_cast<uint8_t>(parameter);
}

void portamentoDown(Channel& channel, const PlaybackProfile& profile) {
  slidePeriod(channel, profile, 4 * channel.portaDownSpeed, profile.lowestPeriod);
  slideOffset(channel, profile);
}

void finePortamentoUp(Channel& channel, const PlaybackProfile& profile, int speed) {
  if (speed != 0) channel.finePortaUpSpeed = static_cast<uint8_t>(speed);
  slidePeriod(channel, profile, -4 * channel.finePortaUpSpeed, profile.lowestPortamentoPeriod);
}

void finePortamentoDown(Channel& channel, const PlaybackProfile& profile, int speed) {
  if (speed != 0) channel.finePortaDownSpeed = static_cast<uint8_t>(speed);
  slidePeriod(channel, profile, 4 * channel.finePortaDownSpeed, profile.lowestPeriod);
}

void extraFinePortamento(Channel& channel, const PlaybackProfile& profile, int direction, int speed) {
  // Only up (1) and down (2) exist.
  if (direction == 1) {
    if (speed != 0) channel.extraFineUpSpeed = static_cast<uint8_t>(speed);
    slidePeriod(channel, profile, -channel.extraFineUpSpeed, profile.lowestPeriod);
  } else if (direction == 2) {
    if (speed != 0) channel.extraFineDownSpeed = static_cast<uint8_t>(speed);
    slidePeriod(channel, profile, channel.extraFineDownSpeed, profile.lowestPeriod);
  }
}

// --- Tone portamento and glissando --------------------------------------------------------------

void rememberTonePortamento(Channel& channel, const PlaybackProfile& profile, const PatternNote& n) {
  // M2 beside 3FF slides as M4: the column's speed, for both slides.
  if (profile.columnSlideOutranksEffects && highNibble(n.volume) == 0xF) return;
  if (n.parameter != 0) channel.tonePortaSpeed = n.parameter;
}

void stepTonePorta(Channel& channel, const PlaybackProfile& profile) {
  const int32_t speed = 4 * channel.tonePortaSpeed;
  if (profile.tonePortaKeepsItsWay) {
    if (channel.tonePortaTarget == 0) return;  // no note beside a slide has given one yet
    if (channel.tonePortaShortens) {
      channel.period -= speed;
      if (channel.period <= channel.tonePortaTarget) {
        channel.period = channel.tonePortaTarget;
        channel.tonePortaShortens = 0;
      }
    } else {
      channel.period += speed;
      if (channel.period >= channel.tonePortaTarget) channel.period = channel.tonePortaTarget;
    }
  } else if (channel.period < channel.tonePortaTarget) {
    channel.period += speed;
    if (channel.period > channel.tonePortaTarget) channel.period = channel.tonePortaTarget;
  } else if (channel.period > channel.tonePortaTarget) {
    channel.period -= speed;
    if (channel.period < channel.tonePortaTarget) channel.period = channel.tonePortaTarget;
  }
  channel.updateFlags |= frequencyChanged;
}

void holdToSemitones(const Song* song, Channel& channel) {
  // With glissando on, a tone portamento is heard in whole semitones: the period as the nearest
  // note's, counted from the target; halfway between two notes it is the lower note's (the longer
  // period), sliding either way.
  if (!channel.glissando || !isLinear(song)) return;
  const int32_t away = channel.period - channel.tonePortaTarget;
  const int32_t semitones = (away + 32) >> 6;  // rounded down, below zero as well
  channel.periodDelta =
      deltaForPeriodOffset(song, profileOf(song), channel.tonePortaTarget + semitones * 64 - channel.period);
}

void slideToNote(const Song* song, Channel& channel) {
  stepTonePorta(channel, profileOf(song));
  holdToSemitones(song, channel);
}

void tonePortamento(Song* song, Channel& channel) {
  slideOffset(channel, profileOf(song));
  slideToNote(song, channel);
}

void setGlissando(Channel& channel, int on) { channel.glissando = on != 0 ? 1 : 0; }

void columnTonePortamentoOnRow(Channel& channel, const PlaybackProfile& profile, int speed) {
  if (speed != 0) channel.tonePortaSpeed = static_cast<uint8_t>(speed * 16);
  if (!profile.volumeColumnPortaIsTonePortaRow) {
    // Not a slide row: the row's note has set the period already, so the voice jumps to the new
    // pitch without restarting, and slides from there.
    channel.tonePortaTarget = channel.notePeriod;
    channel.updateFlags &= static_cast<uint8_t>(~trigger);
  }
}

// --- Vibrato ------------------------------------------------------------------------------------

void applyVibrato(Channel& channel, const PlaybackProfile& profile) {
  const int32_t wave = waveAt(profile, lowNibble(channel.waveforms), channel.vibratoPosition, false);
  // The first half of the wave lengthens the period.
  int32_t magnitude = (std::abs(wave) * channel.vibratoDepth) >> 5;
  if (!profile.vibratoKeepsItsLowestBits) magnitude &= ~3;
  setPitchOffset(channel, deltaForVibrato(profile, wave >= 0 ? magnitude : -magnitude));
}

void advanceVibrato(Channel& channel) { advanceWave(channel.vibratoPosition, channel.vibratoSpeed); }

void vibratoOnRow(Channel& channel, const PlaybackProfile& profile, int parameter) {
  const int speed = highNibble(static_cast<uint8_t>(parameter));
  const int depth = lowNibble(static_cast<uint8_t>(parameter));
  if (speed != 0) channel.vibratoSpeed = static_cast<uint8_t>(speed);
  if (depth != 0) channel.vibratoDepth = static_cast<uint8_t>(depth);
  // The row's tick applies the vibrato where the last tick left it, without moving on.
  applyVibrato(channel, profile);
}

void vibrato(Channel& channel, const PlaybackProfile& profile) {
  applyVibrato(channel, profile);
  advanceVibrato(channel);
}

void columnVibratoSpeed(Channel& channel, int speed) { channel.vibratoSpeed = static_cast<uint8_t>(speed); }

void columnVibratoOnRow(Channel& channel, const PlaybackProfile& profile, int depth) {
  if (depth != 0 || profile.volumeColumnDepthOnEveryTick) channel.vibratoDepth = static_cast<uint8_t>(depth);
  if (profile.volumeColumnVibratoOnTickZero) applyVibrato(channel, profile);
}

void columnVibratoOnTick(Channel& channel, const PlaybackProfile& profile, int depth) {
  if (profile.volumeColumnDepthOnEveryTick) channel.vibratoDepth = static_cast<uint8_t>(depth);
  vibrato(channel, profile);
}

// --- Auto-vibrato -------------------------------------------------------------------------------

void applyAutoVibrato(Channel& channel, const Instrument& instrument, const PlaybackProfile& profile) {
  const int32_t wave = autoVibratoWave(profile, instrument.vibratoType, channel.autoVibratoPosition);
  // How far the wave shortens the period (its first half raises the pitch).
  int32_t amount = 0;
  if (profile.autoVibratoSweep == AutoVibratoSweep::kTicksScaleTheDepth) {
    int32_t d = instrument.vibratoDepth * wave;
    if (instrument.vibratoSweep != 0) d = channel.autoVibratoSweep * d / instrument.vibratoSweep;
    amount = d >> 6;
    if (channel.autoVibratoSweep < instrument.vibratoSweep) channel.autoVibratoSweep += 1;
  } else {
    const int32_t full = static_cast<int32_t>(instrument.vibratoDepth) << 8;
    if (channel.keyOff == 0 && instrument.vibratoSweep != 0 && channel.autoVibratoDepth < full) {
      channel.autoVibratoDepth += full / instrument.vibratoSweep;
      if (channel.autoVibratoDepth > full) channel.autoVibratoDepth = full;
    }
    amount = (wave * channel.autoVibratoDepth) >> 14;
  }
  channel.periodDelta += deltaForVibrato(profile, -amount);
  channel.autoVibratoPosition += instrument.vibratoRate;
  if (channel.autoVibratoPosition > 255) channel.autoVibratoPosition -= 256;
  channel.updateFlags |= frequencyChanged;
}

}  // namespace vantrel
