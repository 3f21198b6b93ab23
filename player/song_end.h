// Where a song ends: it has no end of its own (after its last order position it goes on at its
// restart position), so it is taken to have been played through once when playback comes back to
// a row (order position and row) it has already played.
//
// Playback that starts at (or is moved to) a later order position counts every row before that
// position as played, as if the song had got there from its start: it ends where the whole song
// would, at its jump back, instead of going round through the positions it skipped.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "player/player.h"

namespace vantrel {

// Watches rows as they are played and notes each time the song comes round again.
class SongEndWatcher : public PlaybackObserver {
 public:
  void rowPlayed(const RowEvent& row) override;

  // Forgets everything (a new start of the song).
  void reset();

  // Times the song has come round so far.
  int timesThrough() const { return static_cast<int>(ends_.size()); }

  // The output frame at which the song's n-th time through (from 1) ended, or -1 while it has not.
  int64_t endFrame(int n) const;

  // The last row seen.
  const RowEvent& lastRow() const { return recent_[(next_ + kRecentRows - 1) % kRecentRows]; }

  // The row playing at output frame `frame`, among the last few seen (rendering runs a block
  // ahead of what is handed out).
  const RowEvent& rowAt(int64_t frame) const;

 private:
  static constexpr int kRecentRows = 64;
  bool counted(const RowEvent& row) const;

  std::unordered_set<uint64_t> played_;
  int32_t startOrder_ = 0;  // positions before it count as played (see above)
  std::vector<int64_t> ends_;
  RowEvent recent_[kRecentRows] = {};
  int next_ = 0;
};

// Frames `song` lasts once through at `rate`, worked out by running its ticks without mixing, or -1
// when it does not come back to a row within `limit` frames. The song itself is not touched: the
// ticks run on a copy of its playback fields.
int64_t songFramesOnceThrough(const Song* song, int32_t rate, int64_t limit,
                              const PlaybackProfile& profile = introProfile);

// The song once through from row 0 of `startOrder` (played as Player::seekOrder moves it there):
// its length in frames (-1 when it does not come round within `limit`), the frame at which each
// order position and each row was first reached, and where it came round each time it was asked
// to be played through.
struct SongTiming {
  int64_t frames = -1;
  std::vector<int64_t> orderStart;  // 256 entries; -1 for the positions it never reaches
  // Every row played before the song first comes round (order position, row and the pattern loops
  // in progress, as SongEndWatcher tells rows apart) and the frame it was first played at.
  std::unordered_map<uint64_t, int64_t> rowStart;
  // The frames at which it came round: the first time (= frames), the second, and so on, as many
  // as were asked for and came within `limit`.
  std::vector<int64_t> ends;
  // What it was worked out for.
  const Song* song = nullptr;
  int32_t rate = 0;
  const PlaybackProfile* profile = nullptr;
  int32_t startOrder = 0;

  // The frame at which `row` was first played once through, or -1 when it never was.
  int64_t rowFrame(const RowEvent& row) const;
};
SongTiming songTiming(const Song* song, int32_t rate, int64_t limit, const PlaybackProfile& profile,
                      int32_t startOrder, int timesThrough = 1);

}  // namespace vantrel
