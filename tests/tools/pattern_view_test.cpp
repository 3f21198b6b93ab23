// xmplay's pattern view as text: cells as FastTracker 2 shows them, and the rows around the one
// heard laid out within a terminal's width and height, read through the C interface from a module
// the test XM writer wrote.
#include "tools/pattern_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/xm_writer.h"
#include "vantrel/vantrel.h"

namespace {

TEST(PatternView, CellsAsTrackersShowThem) {
  const struct {
    vantrel_cell cell;
    const char* text;
  } cases[] = {
      {{0, 0, 0, 0, 0}, "... .. .. ..."},
      {{49, 1, 0x50, 0x0A, 0x0F}, "C-4 01 40 A0F"},  // C-4, volume 64, volume slide
      {{1, 0x80, 0x10, 0x0F, 0x06}, "C-0 80 00 F06"},  // the lowest note, instrument 128, volume 0
      {{96, 0x1F, 0, 0, 0x37}, "B-7 1F .. 037"},     // the highest note; an arpeggio is effect 0
      {{2, 0, 0x65, 0x0E, 0x91}, "C#0 .. -5 E91"},
      {{97, 0, 0, 0, 0}, "=== .. .. ..."},            // key-off
      {{98, 0, 0, 35, 0x01}, "??? .. .. Z01"},        // a note byte no tracker writes; the last command
      {{0, 0, 0, 36, 0x01}, "... .. .. ?01"},         // a command past Z
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tools::CellText(c.cell), c.text);
    EXPECT_EQ(tools::CellText(c.cell).size(), static_cast<size_t>(tools::kCellWidth));
  }
}

TEST(PatternView, VolumeColumnCommands) {
  // Below 0x10 nothing; 0x10..0x50 a volume of 0..64, in hex; from 0x60 a command by the high digit.
  const struct {
    uint8_t volume;
    const char* text;
  } cases[] = {
      {0x00, ".."}, {0x0F, ".."}, {0x10, "00"}, {0x30, "20"}, {0x50, "40"}, {0x60, "-0"}, {0x7F, "+F"},
      {0x83, "D3"}, {0x94, "U4"}, {0xA5, "S5"}, {0xB6, "V6"}, {0xC8, "P8"}, {0xD9, "L9"}, {0xEA, "RA"},
      {0xFB, "MB"},
  };
  for (const auto& c : cases) EXPECT_EQ(tools::VolumeText(c.volume), c.text) << int{c.volume};
}

// A module of 3 channels and two patterns: pattern 0 of 8 rows where row r plays note 13 + r (C-1,
// C#1, ...) in channel 0 with instrument r + 1, and a key-off in channel 2 on row 4; pattern 1 of
// 4 empty rows.
class PatternViewLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    xmtest::XmModule m = xmtest::simpleModule();
    m.channels = 3;
    m.orders = {0, 1};
    m.patterns[0].rows = 8;
    m.patterns[0].notes.assign(8 * 3, xmtest::XmNote{});
    for (int row = 0; row < 8; ++row) {
      m.patterns[0].notes[static_cast<size_t>(row) * 3] =
          xmtest::XmNote{static_cast<uint8_t>(13 + row), static_cast<uint8_t>(row + 1), 0, 0, 0};
    }
    m.patterns[0].notes[4 * 3 + 2] = xmtest::XmNote{97, 0, 0, 0, 0};
    xmtest::XmPattern empty;
    empty.rows = 4;
    m.patterns.push_back(empty);
    const std::vector<uint8_t> bytes = xmtest::writeXm(m);
    char why[256] = "";
    player.reset(vantrel_open_memory(bytes.data(), bytes.size(), 44100, why, sizeof why));
    ASSERT_NE(player, nullptr) << why;
    cells = [this](int pattern, int row, int channel, vantrel_cell* cell) {
      return vantrel_get_cell(player.get(), pattern, row, channel, cell) == 0;
    };
  }

  std::vector<std::string> view(int row, int columns, int lines, int pattern = 0) {
    const int rows = vantrel_pattern_rows(player.get(), pattern);
    return tools::PatternViewLines(cells, {pattern, row, rows, vantrel_channels(player.get())}, columns, lines);
  }

  struct Free {
    void operator()(vantrel_player* p) const { vantrel_free(p); }
  };
  std::unique_ptr<vantrel_player, Free> player;
  tools::CellReader cells;
};

TEST_F(PatternViewLayout, TheRowHeardIsMarkedInTheMiddleAmongItsNeighbours) {
  // 80 columns hold all three channels; 6 lines: the header and five rows, two either side.
  const std::vector<std::string> lines = view(4, 80, 6);
  const std::vector<std::string> expected = {
      " row |1            |2            |3            |",
      "   2 |D-1 03 .. ...|... .. .. ...|... .. .. ...|",
      "   3 |D#1 04 .. ...|... .. .. ...|... .. .. ...|",
      ">  4 |E-1 05 .. ...|... .. .. ...|=== .. .. ...|",
      "   5 |F-1 06 .. ...|... .. .. ...|... .. .. ...|",
      "   6 |F#1 07 .. ...|... .. .. ...|... .. .. ...|",
  };
  EXPECT_EQ(lines, expected);
}

TEST_F(PatternViewLayout, RowsBeyondThePatternAreEmptyLinesSoTheMarkStaysPut) {
  // Row 0 of 8 with four rows either side: four empty lines above; row 7: three rows below empty.
  std::vector<std::string> lines = view(0, 80, 10);
  ASSERT_EQ(lines.size(), 10u);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(lines[static_cast<size_t>(i)], "") << i;
  EXPECT_EQ(lines[5].substr(0, 18), ">  0 |C-1 01 .. ..");
  lines = view(7, 80, 10);
  EXPECT_EQ(lines[5].substr(0, 18), ">  7 |G-1 08 .. ..");
  EXPECT_EQ(lines[8], "");
  EXPECT_EQ(lines[9], "");
  // An empty pattern: empty cells, not lines.
  lines = view(1, 80, 4, 1);
  EXPECT_EQ(lines[2], ">  1 |... .. .. ...|... .. .. ...|... .. .. ...|");
}

TEST_F(PatternViewLayout, KeepsToTheTerminalsWidthAndHeight) {
  // Each channel takes 14 columns after the 5 of the row's number, and one more closes the line,
  // all within one column less than the terminal: 49 columns hold 3 channels, 48 only 2, with '>'
  // saying more are left out; a terminal narrower than one channel gets the first one cut short.
  const struct {
    int columns;
    size_t channels;
  } widths[] = {{49, 3}, {48, 2}, {35, 2}, {34, 1}, {12, 1}};
  for (const auto& w : widths) {
    const std::vector<std::string> lines = view(4, w.columns, 6);
    ASSERT_EQ(lines.size(), 6u);
    for (const std::string& line : lines) {
      if (line.empty()) continue;
      EXPECT_LE(line.size(), static_cast<size_t>(w.columns - 1)) << w.columns << ": " << line;
    }
    if (w.columns >= 20) {
      EXPECT_EQ(lines[0].size(), 5 + 14 * w.channels + 1) << w.columns;
      EXPECT_EQ(lines[3].back(), w.channels < 3 ? '>' : '|') << w.columns << ": " << lines[3];
    }
    const size_t start = std::min<size_t>(8, static_cast<size_t>(w.columns - 1));
    EXPECT_EQ(lines[3].substr(0, start), std::string(">  4 |E-").substr(0, start)) << w.columns;
  }
  // Height: as many lines as given, up to the header and kMostViewRows rows; none without room
  // for a row.
  EXPECT_EQ(view(4, 80, 3).size(), 3u);
  EXPECT_EQ(view(4, 80, 100).size(), static_cast<size_t>(1 + tools::kMostViewRows));
  EXPECT_TRUE(view(4, 80, 1).empty());
  // With an even number of rows the one heard stands just above the middle: 1 above, 2 below.
  const std::vector<std::string> four = view(4, 80, 5);
  EXPECT_EQ(four[2].substr(0, 4), ">  4");
}

}  // namespace
