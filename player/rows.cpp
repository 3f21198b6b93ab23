// The reader of pattern rows: tick 0 of every row takes the row's notes, instruments, volume column
// and effects over into the channels, and notes where the song goes next (position jumps, pattern
// breaks).
#include <cstddef>
#include <cstdint>

#include "player/channel.h"
#include "player/replayer.h"

namespace {

void setEnvelopeStart(EnvelopeState& state, int32_t value) {
  state.value = value;
  state.tick = 0;
  state.point = 0;
  state.step = 0;
  state.done = 0;
}

struct RowContext {
  Song* song;
  bool positionJumped;  // a B effect was seen earlier in this row
};

void rowEffect(RowContext& row, Channel& channel, const PatternNote& n, const Sample& sample,
               const Instrument& instrument) {
  Song* song = row.song;
  const int p = n.parameter;
  const int hi = p >> 4;
  const int lo = p & 0x0F;
  switch (n.effect) {
    case 1:
      if (p != 0) channel.portaUpSpeed = static_cast<uint8_t>(p);
      break;
    case 2:
      if (p != 0) channel.portaDownSpeed = static_cast<uint8_t>(p);
      break;
    case 3:  // the note only sets the slide target; the voice goes on playing
      if (p != 0) channel.tonePortaSpeed = static_cast<uint8_t>(p);
      channel.tonePortaTarget = channel.notePeriod;
      channel.updateFlags &= static_cast<uint8_t>(~(trigger | frequencyChanged));
      break;
    case 4:
      if (hi != 0) channel.vibratoSpeed = static_cast<uint8_t>(hi);
      if (lo != 0) channel.vibratoDepth = static_cast<uint8_t>(lo);
      applyVibrato(channel);
      break;
    case 5:
      channel.tonePortaTarget = channel.notePeriod;
      if (p != 0) channel.volumeSlide = static_cast<uint8_t>(p);
      channel.updateFlags &= static_cast<uint8_t>(~(trigger | frequencyChanged));
      break;
    case 6:
      if (p != 0) channel.volumeSlide = static_cast<uint8_t>(p);
      applyVibrato(channel);
      break;
    case 7:
      if (hi != 0) channel.tremoloSpeed = static_cast<uint8_t>(hi);
      if (lo != 0) channel.tremoloDepth = static_cast<uint8_t>(lo);
      break;
    case 8:
      channel.panning = p;
      channel.updateFlags |= panningChanged;
      break;
    case 9: {  // sample offset: where this (or the next triggered) note starts
      if (p != 0) channel.sampleOffset = p;
      const uint64_t offset = static_cast<uint64_t>(channel.sampleOffset) * 256;
      const uint64_t loopEnd = static_cast<uint64_t>(sample.loopStart) + sample.loopLength;
      if (offset < loopEnd) {
        channel.voice->startOffset = static_cast<uint32_t>(offset);
      } else {
        channel.updateFlags &= static_cast<uint8_t>(~trigger);
        channel.updateFlags |= stop;
      }
      break;
    }
    case 10:
      if (p != 0) channel.volumeSlide = static_cast<uint8_t>(p);
      break;
    case 11:  // position jump
      song->nextRow = 0;
      song->nextOrder = p >= playedLength(song) ? 0 : p;
      row.positionJumped = true;
      break;
    case 12:
      channel.volume = p > 64 ? 64 : p;
      channel.updateFlags |= volumeChanged;
      break;
    case 13: {  // pattern break: a jump earlier in the row keeps its order position
      int r = 10 * hi + lo;
      if (r > 63) r = 0;
      song->nextRow = r;
      if (!row.positionJumped) song->nextOrder = song->orderPosition + 1;
      if (song->nextOrder >= playedLength(song)) song->nextOrder = 0;
      break;
    }
    case 15:
      if (p < 32) {
        song->speed = p;
      } else {
        setTempo(song, p);
      }
      break;
    case 16:  // channels earlier in this row already used the old global volume
      song->globalVolume = p > 64 ? 64 : p;
      channel.updateFlags |= volumeChanged;
      break;
    case 17:
      if (p != 0) song->globalVolumeSlide = static_cast<uint8_t>(p);
      break;
    case 21:  // only the volume envelope can be moved
      if (instrument.volumeEnvelope.flags & envelopeOn) {
        setEnvelopePosition(channel.volumeEnvelopeState, instrument.volumeEnvelope, p);
      }
      break;
    case 25:
      if (p != 0) {
        channel.panningSlide = static_cast<uint8_t>(p);
        channel.updateFlags |= panningChanged;
      }
      break;
    case 27:
      if (p != 0) {
        channel.retrigVolume = static_cast<uint8_t>(hi);
        channel.retrigInterval = static_cast<uint8_t>(lo);
      }
      break;
    case 29:
      if (p != 0) {
        channel.tremorOn = static_cast<uint8_t>(hi + 1);
        channel.tremorOff = static_cast<uint8_t>(lo + 1);
      }
      stepTremor(channel);
      break;
    case 33:  // extra fine portamento; only up and down exist
      if (hi == 1) {
        if (lo != 0) channel.extraFineUpSpeed = static_cast<uint8_t>(lo);
        channel.period -= channel.extraFineUpSpeed;
        if (channel.period < -highestPeriod) channel.period = -highestPeriod;
      } else if (hi == 2) {
        if (lo != 0) channel.extraFineDownSpeed = static_cast<uint8_t>(lo);
        channel.period += channel.extraFineDownSpeed;
        if (channel.period > highestPeriod) channel.period = highestPeriod;
      }
      break;
    default:  // 0 (arpeggio), E (no sub-command is carried out), K (handled with key-off), others
      break;
  }
}

void processChannel(RowContext& row, Channel& channel, const PatternNote& n) {
  const Song* song = row.song;
  // Only 1..96 are notes. 97 (the file's key-off, if a song was built without the loader's
  // conversion) releases like 255; 98..254 are not notes and leave the channel alone.
  const bool hasNote = n.note >= 1 && n.note <= 96;
  const bool releases = n.note == 255 || n.note == 97;
  const bool tonePortaRow = n.effect == 3 || n.effect == 5;

  if (n.instrument != 0 && !tonePortaRow) channel.instrument = static_cast<uint8_t>(n.instrument - 1);
  if (hasNote && !tonePortaRow) channel.note = static_cast<uint8_t>(n.note - 1);
  const Instrument& instrument = channelInstrument(song, channel);
  Sample* sample = channelSample(song, channel);

  // The last tremolo offset stays in the volume when the tremolo ends.
  if (channel.lastEffect == 7 && n.effect != 7) channel.volume += channel.volumeDelta;
  channel.volumeDelta = 0;
  channel.updateFlags = 0;
  channel.lastEffect = n.effect;

  if (hasNote) {
    channel.realNote = static_cast<uint8_t>(n.note + sample->relativeNote - 1);
    channel.notePeriod =
        periodForNote(channel.realNote, sample->finetune, song->flags & songLinearFrequencies);
    if (!tonePortaRow) channel.period = channel.notePeriod;
    channel.updateFlags = trigger;
  }

  channel.periodDelta = 0;
  channel.updateFlags |= frequencyChanged | volumeChanged;

  if (n.instrument != 0) resetChannel(channel, *sample);
  if (n.volume != 0) applyVolumeColumn(channel, n.volume);
  if (releases || n.effect == 20) channel.keyOff = 1;

  if (instrument.volumeEnvelope.flags & envelopeOn) {
    if (!channel.volumeEnvelopeState.done) {
      stepEnvelope(channel, channel.volumeEnvelopeState, instrument.volumeEnvelope, volumeChanged);
    }
  } else if (channel.keyOff == 1) {
    channel.volumeEnvelopeState.value = 0;  // a released note without a volume envelope is cut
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

  rowEffect(row, channel, n, *sample, instrument);
  applyAutoVibrato(channel, instrument);
  updateVoice(channel, sample, song);
}

}  // namespace

void resetChannel(Channel& channel, const Sample& sample) {
  // XM volumes run to 64; a larger default volume from a broken file is taken as full volume.
  channel.volume = sample.volume > 64 ? 64 : sample.volume;
  channel.panning = sample.panning;
  setEnvelopeStart(channel.volumeEnvelopeState, 64);
  setEnvelopeStart(channel.panningEnvelopeState, 32);
  channel.keyOff = 0;
  channel.fadeoutVolume = 65536;
  channel.autoVibratoSweep = 0;
  channel.autoVibratoPosition = 0;
  channel.vibratoPosition = 0;
  channel.tremoloPosition = 0;
  channel.tremorCounter = 0;
  channel.updateFlags |= volumeChanged | panningChanged;
}

void applyVolumeColumn(Channel& channel, uint8_t volume) {
  const int x = volume & 0x0F;
  if (volume >= 0x10 && volume <= 0x50) {
    channel.volume = volume - 0x10;
    channel.updateFlags |= volumeChanged;
    return;
  }
  switch (volume >> 4) {
    case 0x6:
    case 0x8:
      slideVolume(channel, -x);
      break;
    case 0x7:
    case 0x9:
      slideVolume(channel, x);
      break;
    case 0xA:
      channel.vibratoSpeed = static_cast<uint8_t>(x);
      break;
    case 0xB:
      channel.vibratoDepth = static_cast<uint8_t>(x);
      break;
    case 0xC:
      channel.panning = x * 16;
      channel.updateFlags |= panningChanged;
      break;
    case 0xD:
      channel.panning -= x;
      channel.updateFlags |= panningChanged;
      break;
    case 0xE:
      channel.panning += x;
      channel.updateFlags |= panningChanged;
      break;
    case 0xF:  // slides to the note without making this a tone-portamento row
      if (x != 0) channel.tonePortaSpeed = static_cast<uint8_t>(x * 16);
      channel.tonePortaTarget = channel.notePeriod;
      channel.updateFlags &= static_cast<uint8_t>(~trigger);
      break;
    default:  // 0x01..0x0F and 0x51..0x5F mean nothing
      break;
  }
}

void processRow(Song* song) {
  song->nextOrder = -1;
  song->nextRow = -1;
  RowContext row{song, false};
  const PatternNote* notes = rowNotes(song, song->orderPosition, song->row);
  Channel* channels = replayerOf(song).channels;
  const int count = activeChannelCount(song);
  for (int c = 0; c < count; ++c) {
    processChannel(row, channels[c], notes != nullptr ? notes[c] : PatternNote{});
  }
}
