#include "player/song_end.h"

#include <memory>

namespace vantrel {

namespace {

// A row inside a pattern loop is another row than the same one outside it: the loop's state is part
// of the key.
uint64_t rowKey(const RowEvent& row) {
  return (static_cast<uint64_t>(row.loopState) << 24) | (static_cast<uint64_t>(row.orderPosition & 0xFF) << 16) |
         static_cast<uint64_t>(row.row & 0xFFFF);
}

}  // namespace

bool SongEndWatcher::counted(const RowEvent& row) const {
  return row.orderPosition < startOrder_ || played_.count(rowKey(row)) != 0;
}

void SongEndWatcher::rowPlayed(const RowEvent& row) {
  recent_[next_] = row;
  next_ = (next_ + 1) % kRecentRows;
  if (row.seeked) {
    // Moved elsewhere: what was played before says nothing about where the song comes round now.
    played_.clear();
    startOrder_ = row.orderPosition;
  } else if (counted(row)) {
    // Round once: the next time through starts here, with this row its first, and takes in
    // every position the song comes to.
    ends_.push_back(row.frame);
    played_.clear();
    startOrder_ = 0;
  }
  played_.insert(rowKey(row));
}

void SongEndWatcher::reset() {
  played_.clear();
  startOrder_ = 0;
  ends_.clear();
  for (RowEvent& row : recent_) row = RowEvent{};
  next_ = 0;
}

const RowEvent& SongEndWatcher::rowAt(int64_t frame) const {
  for (int i = 1; i < kRecentRows; ++i) {
    const RowEvent& row = recent_[(next_ + kRecentRows - i) % kRecentRows];
    if (row.frame <= frame) return row;
  }
  return lastRow();
}

int64_t SongTiming::rowFrame(const RowEvent& row) const {
  const auto found = rowStart.find(rowKey(row));
  return found != rowStart.end() ? found->second : -1;
}

int64_t SongEndWatcher::endFrame(int n) const {
  if (n < 1 || n > static_cast<int>(ends_.size())) return -1;
  return ends_[static_cast<size_t>(n - 1)];
}

int64_t songFramesOnceThrough(const Song* song, int32_t rate, int64_t limit, const PlaybackProfile& profile) {
  return songTiming(song, rate, limit, profile, 0).frames;
}

SongTiming songTiming(const Song* song, int32_t rate, int64_t limit, const PlaybackProfile& profile,
                      int32_t startOrder, int timesThrough) {
  SongTiming timing;
  timing.song = song;
  timing.rate = rate;
  timing.profile = &profile;
  timing.startOrder = startOrder;
  if (song == nullptr) return timing;
  // The module data is shared with the song (and only read); the playback fields are the copy's.
  Song copy = *song;
  auto state = std::make_unique<Player>();
  if (!state->configureOutput(rate)) return timing;
  state->setProfile(profile);
  startSong(state->replayer, state->mixer.voices, rate, &copy);
  bool seeked = false;
  if (startOrder > 0) {
    // As Player::seekOrder moves a song that has just started.
    const int32_t last = playedLength(&copy) - 1;
    copy.nextOrder = last < 0 ? 0 : startOrder > last ? last : startOrder;
    copy.nextRow = 0;
    seeked = true;
  }
  timing.orderStart.assign(256, -1);
  SongEndWatcher watcher;
  int64_t frame = 0;
  while (frame < limit) {
    const bool readsRow = copy.tick == 0 && !copy.repeatingRow;
    if (copy.tickHandler != nullptr) copy.tickHandler(&copy);
    if (readsRow) {
      const int32_t order = copy.orderPosition < 0 || copy.orderPosition > 255 ? 0 : copy.orderPosition;
      const RowEvent row{frame, copy.orderPosition, copy.orders[order], copy.row,
                         orderRowCount(&copy, copy.orderPosition), copy.speed, copy.bpm,
                         patternLoopState(&copy), seeked};
      watcher.rowPlayed(row);
      seeked = false;
      if (watcher.timesThrough() > static_cast<int>(timing.ends.size())) {
        timing.ends.push_back(watcher.endFrame(watcher.timesThrough()));
        timing.frames = timing.ends.front();
        if (static_cast<int>(timing.ends.size()) >= timesThrough) return timing;
      }
      if (timing.ends.empty()) {
        if (timing.orderStart[static_cast<size_t>(order)] < 0) timing.orderStart[static_cast<size_t>(order)] = frame;
        timing.rowStart.emplace(rowKey(row), frame);
      }
    }
    frame += copy.samplesPerTick > 0 ? copy.samplesPerTick : 1;
  }
  return timing;
}

}  // namespace vantrel
