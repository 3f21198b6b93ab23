// FastTracker 2's finer points as the tracker profile plays them, each by its essential figure on a
// song built in code and watched tick by tick. The intro's profile plays the same songs its own way,
// and where a case shows that too it is pinned beside.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/player/test_rows_song.h"

using namespace vantrel;

namespace {

using rowtest::CodeSong;

// A channel's figure after each of `ticks` ticks, from the song's first.
std::vector<int32_t> perTick(CodeSong& s, int ticks, const std::function<int32_t(CodeSong&)>& probe) {
  std::vector<int32_t> out;
  for (int t = 0; t < ticks; ++t) {
    s.ticks(1);
    out.push_back(probe(s));
  }
  return out;
}

// The ticks, from the first played, on which channel `c` was (re)triggered.
std::vector<int32_t> triggeredTicks(CodeSong& s, int ticks, int c = 0) {
  std::vector<int32_t> out;
  for (int t = 0; t < ticks; ++t) {
    s.ticks(1);
    if (s.channels[c].updateFlags & trigger) out.push_back(t);
  }
  return out;
}

using Ticks = std::vector<int32_t>;

TEST(TrackerTremor, EachPhaseCountsDownAndTakesItsLengthAtTheSwitch) {
  // T00 on a channel that never had a tremor parameter: one tick heard, one silent, from tick 1
  // (tick 0 keeps the note's own volume). Then T12 (heard 2 ticks, silent 3) takes hold only when
  // the running phase's count runs out, and T00 on the row after goes on with those lengths.
  CodeSong s(1);
  s.useTrackerProfile();
  s.addInstrument();
  s.cell(0, 0) = {49, 1, 0, 0x1D, 0x00};
  s.cell(1, 0) = {0, 0, 0, 0x1D, 0x12};
  s.cell(2, 0) = {0, 0, 0, 0x1D, 0x00};
  s.start();
  const Ticks muted = perTick(s, 18, [](CodeSong& c) { return c.channels[0].tremorMute; });
  EXPECT_EQ(muted, (Ticks{0, 0, 1, 0, 1, 0, /**/ 0, 1, 1, 1, 0, 0, /**/ 0, 1, 1, 1, 0, 0}));
}

TEST(TrackerRetrigger, E90RestartsTheNoteOnTheRowsFirstTickOnly) {
  // E90 has no memory: on a row without a note it restarts the playing note on the row's tick, and
  // only on the row's first pass: row 2 is played twice by EE1 (ticks 12 and 18), triggering once.
  CodeSong s(2);
  s.useTrackerProfile();
  s.addInstrument();
  s.cell(0, 0) = {49, 1, 0, 0, 0};
  s.cell(1, 0) = {0, 0, 0, 0xE, 0x90};
  s.cell(2, 0) = {0, 0, 0, 0xE, 0x90};
  s.cell(2, 1) = {0, 0, 0, 0xE, 0xE1};
  s.start();
  EXPECT_EQ(triggeredTicks(s, 30), (Ticks{0, 6, 12}));
}

}  // namespace
