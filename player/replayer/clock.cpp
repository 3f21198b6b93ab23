// The replayer's clock: start of playback, the tempo and the tick handler. Each tick reads a row or
// runs the continuous effects; after a row the song moves on to the next one, or to where the row's
// jumps, breaks and loops sent it. The effects on the clock and the song's position live here too:
// speed and tempo (F), position jump (B), pattern break (D), pattern loop (E6), pattern delay (EE).
#include <cstdint>
#include <limits>

#include "player/replayer/effects.h"

namespace vantrel {

void startSong(Replayer& replayer, Voice* voices, int32_t outputRate, Song* song) {
  replayer.voices = voices;
  replayer.outputRate = outputRate;
  // Increments kept from another song or another profile would not be this one's.
  replayer.knownIncrements.fill(KnownIncrement{});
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
  if (replayer.profile->zeroTempoPlaysAtDefaults) {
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
  if (song->tick == 0 && song->repeatingRow) {
    // A row a pattern delay repeats: its notes are not read again, its effects go on as on any
    // later tick.
    processTick(song);
  } else if (song->tick == 0) {
    if (song->nextOrder >= 0) song->orderPosition = song->nextOrder;
    if (song->nextRow >= 0) {
      song->row = song->nextRow;
      // A break past the end of the pattern it lands in starts that pattern from the top.
      if (song->row >= orderRowCount(song, song->orderPosition)) song->row = 0;
    }
    processRow(song);
    if (song->nextRow == -1) {
      song->nextRow = song->row + 1;
      if (song->nextRow >= orderRowCount(song, song->orderPosition)) {
        const int32_t next = song->orderPosition + 1;
        song->nextOrder = next >= playedLength(song) ? restartOrder(song) : next;
        song->nextRow = song->loopBreakRow;
        song->loopBreakRow = 0;
      }
    }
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

uint32_t patternLoopState(const Song* song) {
  if (song->replayer == nullptr) return 0;
  const Channel* channels = replayerOf(song).channels;
  uint32_t state = 0;
  const int count = activeChannelCount(song);
  for (int c = 0; c < count; ++c) state = state * 17u + channels[c].loopCount;
  return state;
}

void setSpeedOrTempo(Song* song, int parameter) {
  if (parameter == 0 && profileOf(song).speedZeroIsIgnored) return;
  if (parameter < 32) {
    song->speed = parameter;
  } else {
    setTempo(song, parameter);
  }
}

void positionJump(RowContext& row, int parameter) {
  Song* song = row.song;
  const int32_t order = parameter >= playedLength(song) ? 0 : parameter;
  if (profileOf(song).rowsMoveOnByOneBreakRow) {
    song->loopBreakRow = 0;
    row.jumpOrder = order;
    row.patternJump = true;
    return;
  }
  song->nextRow = 0;
  song->nextOrder = order;
  row.positionJumped = true;
}

void patternBreak(RowContext& row, int parameter) {
  // A jump earlier in the row keeps its order position.
  Song* song = row.song;
  int r = 10 * highNibble(static_cast<uint8_t>(parameter)) + lowNibble(static_cast<uint8_t>(parameter));
  if (r > 63) r = 0;
  if (profileOf(song).rowsMoveOnByOneBreakRow) {
    song->loopBreakRow = r;
    row.patternJump = true;
    return;
  }
  song->nextRow = r;
  if (!row.positionJumped) song->nextOrder = song->orderPosition + 1;
  if (song->nextOrder >= playedLength(song)) song->nextOrder = 0;
}

void patternLoop(RowContext& row, Channel& channel, int count) {
  Song* song = row.song;
  if (count == 0) {
    channel.loopRow = static_cast<uint8_t>(song->row);
    return;
  }
  if (channel.loopCount == 0) {
    channel.loopCount = static_cast<uint8_t>(count);
  } else {
    --channel.loopCount;
  }
  if (channel.loopCount != 0) {
    row.loopJump = true;
    row.loopTarget = channel.loopRow;
    if (!profileOf(song).rowsMoveOnByOneBreakRow) {
      song->nextRow = channel.loopRow;
      song->nextOrder = song->orderPosition;
    }
    // The tracker keeps this row as its break position after the loop is over, so the next
    // pattern starts there instead of at its top, and players reproduce that.
    song->loopBreakRow = channel.loopRow;
  }
}

void patternDelay(Song* song, int rows) {
  // Several delays in one row: the last channel's counts, and only for a row not already being
  // repeated.
  if (!song->repeatingRow) song->patternDelay = rows;
}

void endRow(const RowContext& row) {
  Song* song = row.song;
  if (profileOf(song).rowsMoveOnByOneBreakRow) {
    int32_t nextRow = song->row + 1;
    int32_t nextOrder = song->orderPosition;
    if (row.loopJump) nextRow = song->loopBreakRow;
    if (row.patternJump || nextRow >= orderRowCount(song, song->orderPosition)) {
      nextRow = song->loopBreakRow;
      song->loopBreakRow = 0;
      if (row.jumpOrder >= 0) {
        nextOrder = row.jumpOrder;
      } else {
        nextOrder = song->orderPosition + 1 >= playedLength(song) ? restartOrder(song) : song->orderPosition + 1;
      }
    }
    song->nextRow = nextRow;
    song->nextOrder = nextOrder;
    // As below: a loop from a row a pattern delay holds goes on from the row after its start.
    if (row.loopJump && song->patternDelay > 0 && nextOrder == song->orderPosition) song->nextRow += 1;
    return;
  }
  // A loop sent back from a row that a pattern delay holds goes on from the row after its start:
  // the tracker steps on one row more as the delay ends.
  if (row.loopTarget >= 0 && song->patternDelay > 0 && song->nextRow == row.loopTarget &&
      song->nextOrder == song->orderPosition) {
    song->nextRow += 1;
  }
}

}  // namespace vantrel
