#include "player/song_end.h"

#include <memory>

void SongEndWatcher::rowPlayed(const RowEvent& row) {
  recent_[next_] = row;
  next_ = (next_ + 1) % recentRows;
  const uint64_t key = (static_cast<uint64_t>(row.loopState) << 24) |
                       (static_cast<uint64_t>(row.orderPosition & 0xFF) << 16) | static_cast<uint64_t>(row.row & 0xFFFF);
  if (!played_.insert(key).second) {
    // Round once: the next time through starts here, with this row its first.
    ends_.push_back(row.frame);
    played_.clear();
    played_.insert(key);
  }
}

void SongEndWatcher::reset() {
  played_.clear();
  ends_.clear();
  for (RowEvent& row : recent_) row = RowEvent{};
  next_ = 0;
}

const RowEvent& SongEndWatcher::rowAt(int64_t frame) const {
  for (int i = 1; i < recentRows; ++i) {
    const RowEvent& row = recent_[(next_ + recentRows - i) % recentRows];
    if (row.frame <= frame) return row;
  }
  return lastRow();
}

int64_t SongEndWatcher::endFrame(int n) const {
  if (n < 1 || n > static_cast<int>(ends_.size())) return -1;
  return ends_[static_cast<size_t>(n - 1)];
}

int64_t songFramesOnceThrough(const Song* song, int32_t rate, int64_t limit, const PlaybackProfile& profile) {
  if (song == nullptr) return -1;
  // The module data is shared with the song (and only read); the playback fields are the copy's.
  Song copy = *song;
  auto state = std::make_unique<Player>();
  if (!state->configureOutput(rate)) return -1;
  state->setProfile(profile);
  startSong(state->replayer, state->mixer.voices, rate, &copy);
  SongEndWatcher watcher;
  int64_t frame = 0;
  while (frame < limit) {
    const bool readsRow = copy.tick == 0 && !copy.repeatingRow;
    if (copy.tickHandler != nullptr) copy.tickHandler(&copy);
    if (readsRow) {
      const int32_t order = copy.orderPosition < 0 || copy.orderPosition > 255 ? 0 : copy.orderPosition;
      watcher.rowPlayed(RowEvent{frame, copy.orderPosition, copy.orders[order], copy.row,
                                 orderRowCount(&copy, copy.orderPosition), copy.speed, copy.bpm,
                                 patternLoopState(&copy)});
      if (watcher.timesThrough() > 0) return watcher.endFrame(1);
    }
    frame += copy.samplesPerTick > 0 ? copy.samplesPerTick : 1;
  }
  return -1;
}
