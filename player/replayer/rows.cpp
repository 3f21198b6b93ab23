// The reader of pattern rows: tick 0 of every row takes each channel's note, instrument number,
// volume column and effect over, in the order the profile gives a tick. Here too is what a note
// means: the sample it plays and where the sample starts (9), the slide row that only aims a tone
// portamento, a note held back to a later tick (ED) and its finetune (E5), the instrument number
// that restarts the channel, and key-off (the note and K).
#include <cstdint>

#include "player/replayer/effects.h"

namespace vantrel {

namespace {

// The note itself: its period, and the voice it starts (or, on a slide row, where the slide goes).
void takeNote(Song* song, Channel& channel, const PatternNote& cell, const PatternNote& row, bool slide) {
  const PlaybackProfile& profile = profileOf(song);
  // A slide goes on with the sample playing: its target is that sample's note at the channel's
  // finetune (an earlier E5x's included), not the note's own sample's.
  const bool withPlaying = slide && channel.sample != nullptr;
  Sample* tuning = withPlaying ? channel.sample : sampleFor(song, channel.instrument, static_cast<uint8_t>(cell.note - 1));
  int finetune = withPlaying ? channel.finetune : tuning->finetune;
  if (carriesOut(profile, 0x5) && isExtended(row, 0x5)) finetune = (lowNibble(row.parameter) - 8) * 16;
  int realNote = cell.note - 1 + tuning->relativeNote;
  if (profile.notesOutsideTheRangeIgnored) {
    if (realNote == -1) realNote = 0;
    if (realNote < 0 || realNote >= 119) return;
  }
  const auto note = static_cast<uint8_t>(realNote);
  const int32_t period = periodForNote(note, heardFinetune(song, finetune), isLinear(song));

  if (slide) {
    if (profile.slideTargetIsLastNoteRead) {
      channel.realNote = note;
      channel.notePeriod = period;
    } else {
      channel.tonePortaTarget = period;
    }
    channel.tonePortaShortens = channel.period > period ? 1 : 0;
    return;
  }
  channel.note = static_cast<uint8_t>(cell.note - 1);
  channel.realNote = note;
  channel.finetune = finetune;
  channel.period = period;
  channel.notePeriod = period;
  channel.sample = tuning;
  channel.tremorMute = 0;
  channel.updateFlags |= trigger;
  restartWaves(channel, profile, WaveRestart::kNote);
  channel.retrigCounter = 0;
}

}  // namespace

int heardFinetune(const Song* song, int finetune) {
  return takesWay(profileOf(song).finetuneInEighths, song->savedBy) ? finetune & ~7 : finetune;
}

bool isTonePortaRow(const PlaybackProfile& profile, const PatternNote& n) {
  return n.effect == kTonePortamento || n.effect == kTonePortamentoVolumeSlide ||
         (profile.volumeColumnPortaIsTonePortaRow && highNibble(n.volume) == 0xF);
}

bool delaysNote(const PlaybackProfile& profile, const PatternNote& n) {
  return carriesOut(profile, 0xD) && isExtended(n, 0xD) && lowNibble(n.parameter) != 0;
}

bool holdNoteBack(const PlaybackProfile& profile, Channel& channel, const PatternNote& n) {
  // A note held back and not yet played is dropped when the next row begins.
  channel.delayTick = 0;
  if (!delaysNote(profile, n)) return false;
  channel.delayed = n;
  channel.delayTick = static_cast<uint8_t>(lowNibble(n.parameter));
  return true;
}

bool playHeldNote(Song* song, Channel& channel) {
  // On the row's every pass: a pattern delay's repeats read the delayed cell anew on its tick.
  if (channel.delayTick == 0 || song->tick != channel.delayTick) return false;
  readNote(song, channel, channel.delayed, channel.delayed, true);
  return true;
}

PatternNote keyOffFirst(const PlaybackProfile& profile, const PatternNote& n) {
  // K00 beside a note: the tracker takes the key-off first and never plays the note (nor looks at
  // its instrument number).
  if (!profile.keyOffEffectDropsItsNote || n.effect != kKeyOff || n.parameter != 0 || n.note == 0) return n;
  PatternNote released = n;
  released.note = 97;
  released.instrument = 0;
  return released;
}

void readNote(Song* song, Channel& channel, const PatternNote& cell, const PatternNote& row, bool delayed) {
  const PlaybackProfile& profile = profileOf(song);
  PatternNote n = cell;
  // A note delay beside no note plays the channel's last note when its tick comes, as if it stood
  // in the cell: an instrument number beside it plays that note with the new instrument's sample.
  if (n.note == 0 && delaysNote(profile, row) && channel.sample != nullptr) n.note = static_cast<uint8_t>(channel.note + 1);
  // Only 1..96 are notes. 97 (the file's key-off, if a song was built without the loader's
  // conversion) releases like 255; 98..254 are not notes and leave the channel alone.
  const bool hasInstrument = n.instrument != 0;
  const bool hasNote = n.note >= 1 && n.note <= 96;
  const bool releases = n.note == 255 || n.note == 97;
  // A note beside a slide only sets where the slide goes, even on a channel that plays nothing. One
  // a delay brings in is played as a note, whatever slide stands beside it.
  const bool slide = isTonePortaRow(profile, row) && !delayed;

  // A slide to a note keeps the instrument it slides with: a number on its row does not change it.
  // Beside a key-off the number may only be kept for the next note (see below).
  const bool onlyRecalls = releases && profile.keyOffBesideInstrumentOnlyRecalls;
  if (hasInstrument && !slide) {
    channel.instrument = static_cast<uint8_t>(n.instrument - 1);
    if (!onlyRecalls) channel.playingInstrument = channel.instrument;
  }
  if (profile.sampleNamedByInstrumentAndNote) {
    if (hasNote && !slide) channel.note = static_cast<uint8_t>(n.note - 1);
    channel.sample = sampleFor(song, channel.instrument, channel.note);
    channel.finetune = channel.sample->finetune;
  }
  const Instrument& instrument = channelInstrument(song, channel);
  // Beside the volume column's panning a delayed key-off takes its volume only.
  const bool columnTaken = n.volume != 0 && !(delayed && releases && highNibble(n.volume) == 0xC);

  if (onlyRecalls) {
    // The key-off releases the playing instrument's note; a number beside it brings back the
    // playing sample's volume and panning and starts nothing again, so the note fades from there.
    releaseNote(song, channel, instrument, hasInstrument);
    if (hasInstrument && channel.sample != nullptr) {
      channel.volume = channel.sample->volume > 64 ? 64 : channel.sample->volume;
      channel.panning = channel.sample->panning;
      channel.updateFlags |= volumeChanged | panningChanged;
    }
    if (columnTaken) applyVolumeColumn(channel, n.volume, profile);
    // Delayed, it starts the envelopes again instead, and releases nothing.
    if (delayed) restartEnvelopes(channel, instrument);
    return;
  }

  if (hasNote) takeNote(song, channel, n, row, slide);
  if (slide && profile.slideTargetIsLastNoteRead) channel.tonePortaTarget = channel.notePeriod;
  if (hasInstrument) {
    // An instrument number (with or without a note) restarts the instrument with the defaults of
    // the sample it plays.
    Sample* sample = channelSample(channel);
    if (profile.unknownInstrumentStopsTheNote && !slide && channel.instrument >= song->instrumentCount) {
      channel.updateFlags |= stop;  // no such instrument: nothing to play
      channel.sample = nullptr;
    }
    resetChannel(channel, *sample, instrument, profile);
  }
  if (releases) releaseNote(song, channel, instrument, hasInstrument);
  if (columnTaken) applyVolumeColumn(channel, n.volume, profile);
  if (row.effect == kKeyOff && (row.parameter == 0 || !profile.keyOffEffectWaitsForItsTick)) {
    releaseNote(song, channel, instrument, false);
  }
  // The delayed cell starts the envelopes again when its tick comes, whatever it holds: a delayed
  // key-off releases nothing then (without a volume envelope its volume stays cut).
  if (delayed && (hasNote || releases)) restartEnvelopes(channel, instrument);
}

void restartEnvelopes(Channel& channel, const Instrument& instrument) {
  restartEnvelope(channel.volumeEnvelopeState, 64);
  restartEnvelope(channel.panningEnvelopeState, 32);
  channel.keyOff = 0;
  channel.fadeoutVolume = 65536;
  channel.autoVibratoSweep = 0;
  channel.autoVibratoPosition = 0;
  channel.autoVibratoDepth = instrument.vibratoSweep != 0 ? 0 : static_cast<int32_t>(instrument.vibratoDepth) << 8;
}

void resetChannel(Channel& channel, const Sample& sample, const Instrument& instrument,
                  const PlaybackProfile& profile) {
  // XM volumes run to 64; a larger default volume from a broken file is taken as full volume.
  channel.volume = sample.volume > 64 ? 64 : sample.volume;
  channel.panning = sample.panning;
  restartEnvelopes(channel, instrument);
  restartWaves(channel, profile, WaveRestart::kInstrumentNumber);
  channel.tremorCounter = 0;
  channel.tremorMute = 0;
  channel.updateFlags |= volumeChanged | panningChanged;
}

void releaseNote(const Song* song, Channel& channel, const Instrument& instrument, bool withInstrument) {
  const PlaybackProfile& profile = profileOf(song);
  if (profile.releaseWithoutEnvelopeZeroesVolume && !envelopeIsOn(profile, instrument.volumeEnvelope)) {
    // Without a volume envelope the note is cut; it is released (and fades) all the same, but for
    // the trackers that only cut it, where no instrument number stood beside the key-off.
    channel.volume = 0;
    if (!withInstrument && !takesWay(profile.releaseWithoutEnvelopeFades, song->savedBy)) return;
  }
  channel.keyOff = 1;
}

void keyOffOnTick(Song* song, Channel& channel, int parameter) {
  const PlaybackProfile& profile = profileOf(song);
  if (profile.keyOffEffectWaitsForItsTick && song->tick == parameter) {
    releaseNote(song, channel, channelInstrument(song, channel), false);
  }
}

void sampleOffset(Song* song, Channel& channel, const PatternNote& n) {
  // Where this (or the next triggered) note starts.
  const PlaybackProfile& profile = profileOf(song);
  if (profile.columnSlideOutranksEffects && isTonePortaRow(profile, n)) return;
  if (n.parameter != 0) channel.sampleOffset = n.parameter;
  if (profile.sampleOffsetNeedsNote && !(channel.updateFlags & trigger)) return;
  const uint64_t offset = static_cast<uint64_t>(channel.sampleOffset) * 256;
  const Sample* sample = channel.sample;
  uint64_t end = 0;
  if (sample != nullptr) {
    end = profile.sampleOffsetLimitIsLength ? sample->length
                                             : static_cast<uint64_t>(sample->loopStart) + sample->loopLength;
  }
  if (offset < end) {
    channel.voice->startOffset = static_cast<uint32_t>(offset);
  } else {
    // Past the end: the note does not sound.
    channel.updateFlags &= static_cast<uint8_t>(~trigger);
    channel.updateFlags |= stop;
  }
}

void processRow(Song* song) {
  const PlaybackProfile& profile = profileOf(song);
  song->nextOrder = -1;
  song->nextRow = -1;
  RowContext row{song};
  Channel* channels = replayerOf(song).channels;
  const PatternNote* notes = rowNotes(song, song->orderPosition, song->row);
  const int count = activeChannelCount(song);
  for (int c = 0; c < count; ++c) {
    Channel& channel = channels[c];
    const PatternNote n = notes != nullptr ? notes[c] : PatternNote{};
    startRow(channel, n, profile);
    const bool delayed = holdNoteBack(profile, channel, n);
    if (!delayed) readNote(song, channel, keyOffFirst(profile, n), n, false);
    if (!profile.envelopesAfterEffects) advanceEnvelopes(song, channel);
    if (!delayed) rowEffect(row, channel, n);
    // A slide in semitones stays on its semitone through the row's first tick, where the slide
    // itself rests.
    if (isTonePortaRow(profile, n)) holdToSemitones(song, channel);
    finishChannelTick(song, channel);
  }
  endRow(row);
  workOutVoices(song);
}

}  // namespace vantrel
