// The per-tick dispatch: the order of the steps of a channel's tick, and which home each effect and
// each volume-column command is carried out in, on the row's tick and on the ticks after it. The
// cases here only pass the parameter on; what an effect does is in its home.
#include <cstdint>

#include "player/replayer/effects.h"

namespace vantrel {

void startTick(Channel& channel) {
  channel.volumeDelta = 0;
  channel.periodDelta = 0;
  channel.updateFlags = 0;
}

void startRow(Channel& channel, const PatternNote& n, const PlaybackProfile& profile) {
  keepTremoloOffset(channel, profile, n.effect);
  channel.lastEffect = n.effect;
  startTick(channel);
  // Every channel recomputes pitch and volume on every row.
  channel.updateFlags = frequencyChanged | volumeChanged;
}

void finishChannelTick(Song* song, Channel& channel) {
  const PlaybackProfile& profile = profileOf(song);
  if (profile.envelopesAfterEffects) advanceEnvelopes(song, channel);
  applyAutoVibrato(channel, channelInstrument(song, channel), profile);
  if (!profile.voicesAfterEveryChannel) updateVoice(channel, channelSample(channel), song);
}

void workOutVoices(Song* song) {
  // Once every channel has had its tick, so a global volume set on any channel is heard on all of
  // them from this tick on.
  if (!profileOf(song).voicesAfterEveryChannel) return;
  Channel* channels = replayerOf(song).channels;
  const int count = activeChannelCount(song);
  for (int c = 0; c < count; ++c) updateVoice(channels[c], channelSample(channels[c]), song);
}

namespace {

void extendedOnRow(RowContext& row, Channel& channel, int x, int y) {
  const PlaybackProfile& profile = profileOf(row.song);
  if (!carriesOut(profile, x)) return;
  switch (x) {
    case 0x1: finePortamentoUp(channel, profile, y); break;
    case 0x2: finePortamentoDown(channel, profile, y); break;
    case 0x3: setGlissando(channel, y); break;
    case 0x4: setVibratoWaveform(channel, y); break;
    case 0x6: patternLoop(row, channel, y); break;
    case 0x7: setTremoloWaveform(channel, y); break;
    case 0x9: retrigNoteOnRow(channel, y); break;
    case 0xA: fineVolumeSlideUp(channel, y); break;
    case 0xB: fineVolumeSlideDown(channel, y); break;
    case 0xC: noteCut(row.song, channel, y); break;
    case 0xE: patternDelay(row.song, y); break;
    default: break;  // E5 and ED with the note (rows.cpp); E0, E8, EF nowhere
  }
}

void extendedOnTick(Song* song, Channel& channel, int x, int y) {
  if (!carriesOut(profileOf(song), x)) return;
  switch (x) {
    case 0x9: retrigNote(song, channel, y); break;
    case 0xC: noteCut(song, channel, y); break;
    default: break;
  }
}

void effectOnTick(Song* song, Channel& channel, const PatternNote& n) {
  const PlaybackProfile& profile = profileOf(song);
  const int p = n.parameter;
  switch (n.effect) {
    case kArpeggio: arpeggio(song, channel, p); break;
    case kPortamentoUp: portamentoUp(channel, profile); break;
    case kPortamentoDown: portamentoDown(channel, profile); break;
    case kTonePortamento: tonePortamento(song, channel); break;
    case kVibrato: vibrato(channel, profile); break;
    case kTonePortamentoVolumeSlide:
      tonePortamento(song, channel);
      volumeSlide(channel);
      break;
    case kVibratoVolumeSlide:
      vibrato(channel, profile);
      volumeSlide(channel);
      break;
    case kTremolo: applyTremolo(channel, profile); break;
    case kVolumeSlide: volumeSlide(channel); break;
    case kExtended: extendedOnTick(song, channel, highNibble(n.parameter), lowNibble(n.parameter)); break;
    case kGlobalVolumeSlide: globalVolumeSlide(song); break;
    case kKeyOff: keyOffOnTick(song, channel, p); break;
    case kPanningSlide: panningSlide(channel); break;
    case kMultiRetrig: retrigOnTick(song, channel); break;
    case kTremor: stepTremor(channel, profile); break;
    default: break;  // the rest act on the row's tick only
  }
}

void volumeColumnOnTick(Song* song, Channel& channel, uint8_t column) {
  const PlaybackProfile& profile = profileOf(song);
  const int x = lowNibble(column);
  switch (highNibble(column)) {
    case 0x6: slideVolume(channel, -x); break;
    case 0x7: slideVolume(channel, x); break;
    case 0xB: columnVibratoOnTick(channel, profile, x); break;
    case 0xD:
      // The column's slides have no memory; one left by 0 takes the panning hard left.
      if (x == 0 && profile.columnSlideLeftByZeroIsHardLeft) {
        setPanning(channel, 0);
      } else {
        columnPanningSlide(channel, profile, -x);
      }
      break;
    case 0xE: columnPanningSlide(channel, profile, x); break;
    case 0xF: slideToNote(song, channel); break;
    default: break;  // set volume, 8x, 9x, Ax and Cx act on the row's tick only
  }
}

}  // namespace

void rowEffect(RowContext& row, Channel& channel, const PatternNote& n) {
  Song* song = row.song;
  const PlaybackProfile& profile = profileOf(song);
  const int p = n.parameter;
  switch (n.effect) {
    case kPortamentoUp: rememberPortamentoUp(channel, p); break;
    case kPortamentoDown: rememberPortamentoDown(channel, p); break;
    case kTonePortamento: rememberTonePortamento(channel, profile, n); break;
    case kVibrato: vibratoOnRow(channel, profile, p); break;
    case kTonePortamentoVolumeSlide: rememberVolumeSlide(channel, p); break;
    case kVibratoVolumeSlide:
      rememberVolumeSlide(channel, p);
      applyVibrato(channel, profile);
      break;
    case kTremolo: tremoloOnRow(channel, profile, p); break;
    case kSetPanning: setPanning(channel, p); break;
    case kSampleOffset: sampleOffset(song, channel, n); break;
    case kVolumeSlide: rememberVolumeSlide(channel, p); break;
    case kPositionJump: positionJump(row, p); break;
    case kSetVolume: setVolume(channel, p); break;
    case kPatternBreak: patternBreak(row, p); break;
    case kExtended: extendedOnRow(row, channel, highNibble(n.parameter), lowNibble(n.parameter)); break;
    case kSpeedOrTempo: setSpeedOrTempo(song, p); break;
    case kGlobalVolume: setGlobalVolume(song, channel, p); break;
    case kGlobalVolumeSlide: rememberGlobalVolumeSlide(song, p); break;
    case kEnvelopePosition: setEnvelopePositions(song, channel, p); break;
    case kPanningSlide: rememberPanningSlide(channel, p); break;
    case kMultiRetrig: retrigOnRow(channel, profile, n); break;
    case kTremor: tremorOnRow(channel, profile, p); break;
    case kExtraFinePortamento: extraFinePortamento(channel, profile, highNibble(n.parameter), lowNibble(n.parameter)); break;
    default: break;  // 0 (later ticks), K (with the note), and numbers that are no effect
  }
}

void applyVolumeColumn(Channel& channel, uint8_t volume, const PlaybackProfile& profile) {
  const int x = lowNibble(volume);
  if (volume >= 0x10 && volume <= 0x50) {
    setVolume(channel, volume - 0x10);
    return;
  }
  switch (highNibble(volume)) {
    case 0x6: columnVolumeSlideOnRow(channel, profile, -x); break;
    case 0x7: columnVolumeSlideOnRow(channel, profile, x); break;
    case 0x8: slideVolume(channel, -x); break;
    case 0x9: slideVolume(channel, x); break;
    case 0xA: columnVibratoSpeed(channel, x); break;
    case 0xB: columnVibratoOnRow(channel, profile, x); break;
    case 0xC: setPanning(channel, x * 16); break;
    case 0xD: columnPanningSlideOnRow(channel, profile, -x); break;
    case 0xE: columnPanningSlideOnRow(channel, profile, x); break;
    case 0xF: columnTonePortamentoOnRow(channel, profile, x); break;
    default: break;  // 0x01..0x0F and 0x51..0x5F mean nothing
  }
}

void processTick(Song* song) {
  const PlaybackProfile& profile = profileOf(song);
  Channel* channels = replayerOf(song).channels;
  const int count = activeChannelCount(song);
  // The row's cells are read again on every tick: the continuous effects come from them.
  const PatternNote* notes = rowNotes(song, song->orderPosition, song->row);
  for (int c = 0; c < count; ++c) {
    Channel& channel = channels[c];
    const PatternNote n = notes != nullptr ? notes[c] : PatternNote{};
    startTick(channel);
    const bool notePlayed = playHeldNote(song, channel);
    if (!profile.envelopesAfterEffects) advanceEnvelopes(song, channel);
    // The volume column's slide to a note rests on the tick a delayed note comes in.
    if (!(notePlayed && highNibble(n.volume) == 0xF)) volumeColumnOnTick(song, channel, n.volume);
    effectOnTick(song, channel, n);
    finishChannelTick(song, channel);
  }
  workOutVoices(song);
}

}  // namespace vantrel
