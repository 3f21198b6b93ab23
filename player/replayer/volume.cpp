// Volume: set volume (C, volume column 10..50), the slides (A and the slides of 5 and 6, EA, EB,
// volume column 6x..9x), tremolo (7), tremor (T), the retriggers (R, E9) with their volume
// changes, note cut (EC), and the global volume (G, H).
#include <cstdint>
#include <cstdlib>

#include "player/replayer/effects.h"

namespace vantrel {

void setVolume(Channel& channel, int volume) {
  channel.volume = volume < 0 ? 0 : (volume > 64 ? 64 : volume);
  channel.updateFlags |= volumeChanged;
}

void slideVolume(Channel& channel, int delta) { setVolume(channel, channel.volume + delta); }

// --- Volume slides ------------------------------------------------------------------------------

void rememberVolumeSlide(Channel& channel, int parameter) {
  if (parameter != 0) channel.volumeSlide = static_cast<uint8_t>(parameter);
}

void volumeSlide(Channel& channel) {
  const int up = highNibble(channel.volumeSlide);
  const int down = lowNibble(channel.volumeSlide);
  // The high nibble wins when both are set; the volume is recomputed even when neither is.
  slideVolume(channel, up != 0 ? up : -down);
}

void fineVolumeSlideUp(Channel& channel, int step) {
  if (step != 0) channel.fineVolumeUpSpeed = static_cast<uint8_t>(step);
  slideVolume(channel, channel.fineVolumeUpSpeed);
}

void fineVolumeSlideDown(Channel& channel, int step) {
  if (step != 0) channel.fineVolumeDownSpeed = static_cast<uint8_t>(step);
  slideVolume(channel, -channel.fineVolumeDownSpeed);
}

void columnVolumeSlideOnRow(Channel& channel, const PlaybackProfile& profile, int delta) {
  if (profile.volumeColumnSlidesOnTickZero) slideVolume(channel, delta);
}

// --- Tremolo ------------------------------------------------------------------------------------

namespace {

// The tremolo's offset at its position, keeping volume + offset within 0..64.
void tremoloOffset(Channel& channel, const PlaybackProfile& profile) {
  const int32_t wave = tremoloWave(profile, channel);
  const int32_t magnitude = (std::abs(wave) * channel.tremoloDepth) >> 6;
  int32_t delta = wave >= 0 ? magnitude : -magnitude;
  if (channel.volume + delta > 64) delta = 64 - channel.volume;
  if (channel.volume + delta < 0) delta = -channel.volume;
  channel.volumeDelta = delta;
  channel.updateFlags |= volumeChanged;
}

}  // namespace

void applyTremolo(Channel& channel, const PlaybackProfile& profile) {
  tremoloOffset(channel, profile);
  advanceWave(channel.tremoloPosition, channel.tremoloSpeed);
}

void tremoloOnRow(Channel& channel, const PlaybackProfile& profile, int parameter) {
  const int speed = highNibble(static_cast<uint8_t>(parameter));
  const int depth = lowNibble(static_cast<uint8_t>(parameter));
  if (speed != 0) channel.tremoloSpeed = static_cast<uint8_t>(speed);
  if (depth != 0) channel.tremoloDepth = static_cast<uint8_t>(depth);
  // Where the row's tick has a tremolo, it keeps the wave where the last tick left it, as the
  // vibrato does.
  if (profile.tremoloOnTickZero) tremoloOffset(channel, profile);
}

void keepTremoloOffset(Channel& channel, const PlaybackProfile& profile, uint8_t nextEffect) {
  if (profile.tremoloOffsetStaysWhenItEnds && channel.lastEffect == kTremolo && nextEffect != kTremolo) {
    channel.volume += channel.volumeDelta;
  }
}

// --- Tremor -------------------------------------------------------------------------------------

namespace {

// The intro's count: from 0 up through both phases, silent from the first's length on.
bool countTremorUp(Channel& channel) {
  const bool silent = channel.tremorCounter >= channel.tremorOn;
  channel.tremorCounter += 1;
  // ">=" rather than "==": a shorter tremor set mid-cycle restarts instead of counting to 255.
  if (channel.tremorCounter >= channel.tremorOn + channel.tremorOff) channel.tremorCounter = 0;
  return silent;
}

// The tracker's: the count of the running phase (low seven bits) runs down, and when it has run out
// the phase switches (bit 7: heard) and takes its length from the memory. An instrument number
// clears both, so the next tremor tick starts the heard phase.
bool countTremorDown(Channel& channel) {
  constexpr uint8_t kHeard = 0x80;
  uint8_t count = channel.tremorCounter & 0x7F;
  bool heard = (channel.tremorCounter & kHeard) != 0;
  if (count == 0) {
    heard = !heard;
    // Lengths are kept as x + 1 and y + 1; a channel that never had a parameter has 0 + 1.
    const int length = heard ? channel.tremorOn : channel.tremorOff;
    count = static_cast<uint8_t>(length > 0 ? length - 1 : 0);
  } else {
    --count;
  }
  channel.tremorCounter = static_cast<uint8_t>(count | (heard ? kHeard : 0));
  return !heard;
}

}  // namespace

void stepTremor(Channel& channel, const PlaybackProfile& profile) {
  // x + 1 ticks heard, y + 1 silent.
  const bool silent = profile.tremorCountsPhasesDown ? countTremorDown(channel) : countTremorUp(channel);
  if (profile.tremorSilenceLasts) {
    channel.tremorMute = silent ? 1 : 0;
  } else if (silent) {
    channel.volumeDelta = -channel.volume;
  }
  channel.updateFlags |= volumeChanged;
}

void tremorOnRow(Channel& channel, const PlaybackProfile& profile, int parameter) {
  if (parameter != 0) {
    channel.tremorOn = static_cast<uint8_t>(highNibble(static_cast<uint8_t>(parameter)) + 1);
    channel.tremorOff = static_cast<uint8_t>(lowNibble(static_cast<uint8_t>(parameter)) + 1);
  }
  if (profile.tremorOnTickZero) stepTremor(channel, profile);
}

// --- Retriggers ---------------------------------------------------------------------------------

namespace {

// One retrigger of Rxy: the note starts again, its volume changed as x says.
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
    setVolume(channel, v);
  }
  channel.updateFlags |= trigger;
}

}  // namespace

void retrigOnRow(Channel& channel, const PlaybackProfile& profile, const PatternNote& n) {
  const int parameter = n.parameter;
  const int volume = highNibble(static_cast<uint8_t>(parameter));
  const int interval = lowNibble(static_cast<uint8_t>(parameter));
  if (profile.retrigRemembersNibblesApart) {
    if (volume != 0) channel.retrigVolume = static_cast<uint8_t>(volume);
    if (interval != 0) channel.retrigInterval = static_cast<uint8_t>(interval);
  } else if (parameter != 0) {
    channel.retrigVolume = static_cast<uint8_t>(volume);
    channel.retrigInterval = static_cast<uint8_t>(interval);
  }
  // A note or an instrument number beside the effect sets the count to 1 (so a new note restarts
  // on its tick x - 1), and a volume set beside it leaves the tick out of the count (the wiki's
  // retrig case, measured on openmpt123 by the earlier study with a looped ramp whose restarts
  // show).
  if (profile.retrigCountSetByTheCell) {
    if (n.volume >= 0x10 && n.volume <= 0x50) return;
    if (n.note != 0 || n.instrument != 0) {
      channel.retrigCounter = 1;
      return;
    }
  }
  // The count runs on through a row's first tick unless a note started it again; by the tick's
  // number, the row's own note is the retrigger of tick 0.
  if (profile.retrigCountsThroughRows && !(channel.updateFlags & trigger) && channel.retrigInterval != 0 &&
      ++channel.retrigCounter >= channel.retrigInterval) {
    channel.retrigCounter = 0;
    retrigger(channel);
  }
}

void retrigOnTick(const Song* song, Channel& channel) {
  if (profileOf(song).retrigCountsThroughRows) {
    if (++channel.retrigCounter >= channel.retrigInterval && channel.retrigInterval != 0) {
      channel.retrigCounter = 0;
      retrigger(channel);
    }
  } else if (channel.retrigInterval != 0 && song->tick % channel.retrigInterval == 0) {
    retrigger(channel);
  }
}

void retrigNoteOnRow(Channel& channel, int interval) {
  // E90 has no memory: it restarts a playing note on the row's tick, and only on the row's first
  // pass (a pattern delay's repeats are later ticks to it).
  if (interval == 0 && channel.sample != nullptr) {
    channel.updateFlags |= trigger;
    channel.retrigCounter = 0;
  }
}

void retrigNote(const Song* song, Channel& channel, int interval) {
  if (interval != 0 && song->tick % interval == 0) channel.updateFlags |= trigger;
}

void noteCut(const Song* song, Channel& channel, int tick) {
  if (song->tick == tick) setVolume(channel, 0);
}

// --- Global volume ------------------------------------------------------------------------------

void setGlobalVolume(Song* song, Channel& channel, int parameter) {
  // Channels earlier in this row may already have used the old global volume.
  song->globalVolume = parameter > 64 ? 64 : parameter;
  channel.updateFlags |= volumeChanged;
}

void rememberGlobalVolumeSlide(Song* song, int parameter) {
  if (parameter != 0) song->globalVolumeSlide = static_cast<uint8_t>(parameter);
}

void globalVolumeSlide(Song* song) {
  // Voices hear it when their volume is next recomputed.
  const int up = highNibble(song->globalVolumeSlide);
  const int down = lowNibble(song->globalVolumeSlide);
  if (up != 0) {
    song->globalVolume += up;
    if (song->globalVolume > 64) song->globalVolume = 64;
  } else if (down != 0) {
    song->globalVolume -= down;
    if (song->globalVolume < 0) song->globalVolume = 0;
  }
}

}  // namespace vantrel
