// The replayer's clock: the tick handler, start of playback and the tempo. Each tick reads a row or
// runs the continuous effects; after a row the song moves on to the next one.
#include <cstdint>
#include <limits>

#include "player/channel.h"
#include "player/replayer.h"

void startSong(Replayer& replayer, Voice* voices, int32_t outputRate, Song* song) {
  replayer.voices = voices;
  replayer.outputRate = outputRate;
  song->replayer = &replayer;
  song->globalVolume = song->defaultGlobalVolume;
  song->nextOrder = -1;
  song->nextRow = -1;
  song->speed = song->defaultSpeed;
  song->row = 0;
  song->orderPosition = 0;
  song->samplesToTick = 0;
  song->tick = 0;
  song->patternDelay = 0;
  song->repeatingRow = 0;
  song->loopBreakRow = 0;
  if (replayer.profile->tracker) {
    // A header without a speed or a tempo plays at the trackers' defaults.
    if (song->speed <= 0) song->speed = 6;
    setTempo(song, song->defaultBpm > 0 ? song->defaultBpm : 125);
  } else {
    setTempo(song, song->defaultBpm);
  }
  resetChannels(replayer.channels, song->channelCount, voices);
}

void setTempo(Song* song, int32_t bpm) {
  song->bpm = bpm;
  // A broken file can ask for 0 (or a negative) BPM; a tick must still last at least one frame
  // or the block render would never get past it.
  if (bpm <= 0) {
    song->samplesPerTick = 1;
    return;
  }
  const double fourTenths = static_cast<double>(0.4f);
  const double thousandth = static_cast<double>(0.001f);
  const double frames = 1000.0 / (bpm * fourTenths) * replayerOf(song).outputRate * thousandth;
  if (frames < 1.0) {
    song->samplesPerTick = 1;
  } else if (frames > std::numeric_limits<int32_t>::max()) {
    song->samplesPerTick = std::numeric_limits<int32_t>::max();
  } else {
    song->samplesPerTick = static_cast<int32_t>(frames);
  }
}

void tickSong(Song* song) {
  const bool tracker = replayerOf(song).profile->tracker;
  if (song->tick == 0 && tracker && song->repeatingRow) {
    trackerRepeatRow(song);
  } else if (song->tick == 0) {
    if (song->nextOrder >= 0) song->orderPosition = song->nextOrder;
    if (song->nextRow >= 0) {
      song->row = song->nextRow;
      // A break past the end of the pattern it lands in starts that pattern from the top.
      if (song->row >= orderRowCount(song, song->orderPosition)) song->row = 0;
    }
    if (tracker) {
      trackerRow(song);
    } else {
      processRow(song);
    }
    if (song->nextRow == -1) {
      song->nextRow = song->row + 1;
      if (song->nextRow >= orderRowCount(song, song->orderPosition)) {
        const int32_t next = song->orderPosition + 1;
        song->nextOrder = next >= playedLength(song) ? restartOrder(song) : next;
        song->nextRow = tracker ? song->loopBreakRow : 0;
        song->loopBreakRow = 0;
      }
    }
  } else if (tracker) {
    trackerTick(song);
  } else {
    processTick(song);
  }
  song->tick += 1;
  if (song->tick >= song->speed) {
    song->tick = 0;
    // A pattern delay plays the row again, its notes not read again, as often as it asked.
    song->repeatingRow = song->patternDelay > 0 ? 1 : 0;
    if (song->patternDelay > 0) --song->patternDelay;
  }
}
