// Row processing and the tick driver: how rows advance, the tick-0 effects, the tone-portamento
// row rules, sample offsets, and songs whose positions point nowhere sensible.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tests/player/test_rows_song.h"

using namespace vantrel;

namespace {

using rowtest::CodeSong;

// (order position, row) of each row read during `ticks` ticks.
std::vector<std::pair<int, int>> rowsRead(CodeSong& s, int ticks) {
  std::vector<std::pair<int, int>> seen;
  Song* song = s.song();
  for (int i = 0; i < ticks; ++i) {
    const bool readsRow = song->tick == 0;
    tickSong(song);
    if (readsRow) seen.emplace_back(song->orderPosition, song->row);
  }
  return seen;
}

using Rows = std::vector<std::pair<int, int>>;

TEST(TickDriver, RowLastsSpeedTicks) {
  CodeSong s(1, 4);
  s.song()->defaultSpeed = 3;
  s.start();
  EXPECT_EQ(rowsRead(s, 9), (Rows{{0, 0}, {0, 1}, {0, 2}}));
}

TEST(TickDriver, SpeedZeroReadsARowEveryTick) {
  // F00: tick returns to 0 after every tick.
  CodeSong s(1, 4);
  s.cell(0, 0) = {0, 0, 0, 15, 0};
  s.start();
  EXPECT_EQ(rowsRead(s, 3), (Rows{{0, 0}, {0, 1}, {0, 2}}));
  EXPECT_EQ(s.song()->speed, 0);
}

TEST(TickDriver, SpeedOrTempo) {
  CodeSong s(2, 4);
  s.cell(0, 0) = {0, 0, 0, 15, 31};
  s.cell(0, 1) = {0, 0, 0, 15, 32};
  s.start();
  s.ticks(1);
  EXPECT_EQ(s.song()->speed, 31) << "below 32: ticks per row";
  EXPECT_EQ(s.song()->bpm, 32) << "from 32 on: beats per minute";
  EXPECT_EQ(s.song()->samplesPerTick, 3445) << "⌊2.5 × 44100 / 32⌋";
}

TEST(TickDriver, EndOfOrdersGoesToTheRestartPosition) {
  CodeSong s(1, 2, 3);
  s.setOrders({0, 1, 2});
  s.song()->restartPosition = 1;
  s.song()->defaultSpeed = 1;
  s.start();
  EXPECT_EQ(rowsRead(s, 8), (Rows{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {1, 0}, {1, 1}}));
}

TEST(TickDriver, RestartPositionOutsideTheSongStartsOver) {
  CodeSong s(1, 1, 2);
  s.setOrders({0, 1});
  s.song()->restartPosition = 7;
  s.song()->defaultSpeed = 1;
  s.start();
  EXPECT_EQ(rowsRead(s, 3), (Rows{{0, 0}, {1, 0}, {0, 0}}));
}

TEST(TickDriver, PositionJumpAndPatternBreak) {
  struct Case {
    std::vector<PatternNote> row0;  // channels 0 and 1 of row 0 in order 0
    std::pair<int, int> next;
    const char* why;
  } cases[] = {
      {{{0, 0, 0, 11, 2}, {}}, {2, 0}, "B02 jumps to order 2, row 0"},
      {{{0, 0, 0, 11, 9}, {}}, {0, 0}, "B09 is past the song: order 0"},
      {{{0, 0, 0, 13, 0x10}, {}}, {1, 10}, "D10 breaks to row 10 (decimal) of the next order"},
      {{{0, 0, 0, 13, 0x99}, {}}, {1, 0}, "D99: row 99 is above 63, so row 0"},
      {{{0, 0, 0, 11, 2}, {0, 0, 0, 13, 0x05}}, {2, 5}, "D after B keeps B's order"},
      {{{0, 0, 0, 13, 0x05}, {0, 0, 0, 11, 2}}, {2, 0}, "B after D sets the row back to 0"},
      {{{0, 0, 0, 11, 1}, {0, 0, 0, 11, 2}}, {2, 0}, "the later B wins"},
  };
  for (const Case& c : cases) {
    CodeSong s(2, 64, 3);
    s.setOrders({0, 1, 2});
    s.song()->defaultSpeed = 1;
    s.cell(0, 0) = c.row0[0];
    s.cell(0, 1) = c.row0[1];
    s.start();
    EXPECT_EQ(rowsRead(s, 2)[1], c.next) << c.why;
  }
}

TEST(TickDriver, BreakFromTheLastOrderWrapsToOrderZero) {
  CodeSong s(1, 4, 2);
  s.setOrders({0, 1});
  s.song()->defaultSpeed = 1;
  s.cell(0, 0, 1) = {0, 0, 0, 13, 0x02};
  s.start();
  EXPECT_EQ(rowsRead(s, 6).back(), (std::pair<int, int>{0, 2}));
}

TEST(TickDriver, BreakPastTheTargetPatternStartsItFromTheTop) {
  // Pattern 1 has 8 rows; D20 asks for row 20 of it.
  CodeSong s(1, 64, 2);
  s.setOrders({0, 1});
  s.song()->patterns[1].rowCount = 8;
  s.song()->defaultSpeed = 1;
  s.cell(0, 0) = {0, 0, 0, 13, 0x20};
  s.start();
  EXPECT_EQ(rowsRead(s, 2)[1], (std::pair<int, int>{1, 0}));
}

TEST(TickDriver, MissingPatternsAndEmptySongsPlaySilence) {
  // Order 1 names pattern 9, which does not exist: 64 empty rows. A song length of 0 and a speed
  // of 0 keep ticking without reading outside anything.
  CodeSong s(2, 2, 1);
  s.setOrders({0, 9});
  s.song()->defaultSpeed = 1;
  s.start();
  const Rows rows = rowsRead(s, 70);
  EXPECT_EQ(rows[2], (std::pair<int, int>{1, 0}));
  EXPECT_EQ(rows[65], (std::pair<int, int>{1, 63}));
  EXPECT_EQ(rows[66], (std::pair<int, int>{0, 0}));

  CodeSong empty(2, 2, 1);
  empty.song()->songLength = 0;
  empty.song()->defaultSpeed = 0;
  empty.song()->defaultBpm = 0;
  empty.start();
  EXPECT_EQ(empty.song()->samplesPerTick, 1) << "a tick lasts at least one frame";
  EXPECT_EQ(rowsRead(empty, 4), (Rows{{0, 0}, {0, 1}, {0, 0}, {0, 1}}));
}

TEST(TickDriver, MoreChannelsThanTheTableHolds) {
  CodeSong s(70, 2);
  s.addInstrument();
  s.cell(0, 69) = {49, 1, 0, 0, 0};
  s.cell(0, 63) = {49, 1, 0, 0, 0};
  s.start();
  s.ticks(12);
  EXPECT_EQ(s.voices[63].sample, &s.sample(0)) << "the first 64 channels play";
}

TEST(Rows, NotesTriggerWithPeriodAndRelativeNote) {
  CodeSong s(1);
  s.addInstrument();
  s.sample(0).relativeNote = 12;
  s.sample(0).finetune = -3;
  s.cell(0, 0) = {37, 1, 0, 0, 0};
  s.start();
  s.ticks(1);
  EXPECT_EQ(s.channels[0].realNote, 48) << "note 37 (0-based 36) + 12";
  EXPECT_EQ(s.channels[0].period, 4609) << "finetune −3 halves to −1";
  EXPECT_EQ(s.voices[0].sample, &s.sample(0));
  EXPECT_EQ(s.voices[0].volume, 127);
}

TEST(Rows, SilentWithoutAValidInstrument) {
  // An instrument number beyond the song's plays the empty sample; a note without any instrument
  // number on a fresh channel has envelope value and fade-out at 0.
  CodeSong s(2);
  s.addInstrument();
  s.cell(0, 0) = {49, 5, 0, 0, 0};
  s.cell(0, 1) = {49, 0, 0, 0, 0};
  s.start();
  s.ticks(1);
  EXPECT_EQ(s.voices[0].sample, &emptySample);
  EXPECT_EQ(s.voices[0].volume, 0);
  EXPECT_EQ(s.voices[1].volume, 0);
}

TEST(Rows, NoteValuesThatAreNotNotesAreIgnored) {
  // 98..254 do not come from valid files; they leave the playing note alone instead of indexing
  // past the 96-entry sample map.
  CodeSong s(1);
  s.addInstrument(100000);
  s.cell(0, 0) = {49, 1, 0, 0, 0};
  s.cell(1, 0) = {200, 0, 0, 0, 0};
  s.start();
  s.ticks(6);
  s.voices[0].position = 300;
  s.ticks(1);
  EXPECT_EQ(s.channels[0].note, 48);
  EXPECT_EQ(s.voices[0].position, 300) << "no retrigger";
}

TEST(Rows, TonePortamentoRowRules) {
  // A note with effect 3 only moves the slide target: note, instrument and period stay, the
  // voice is not restarted, and realNote / notePeriod use the previous sample's relative note.
  CodeSong s(1);
  s.addInstrument(100000);
  s.addInstrument(100000).samples[0]->relativeNote = 5;
  s.sample(0).relativeNote = 2;
  s.cell(0, 0) = {49, 1, 0x20, 0, 0};
  s.cell(1, 0) = {61, 2, 0, 3, 0x08};
  s.start();
  s.ticks(6);
  s.voices[0].position = 700;
  s.ticks(1);
  const Channel& c = s.channels[0];
  EXPECT_EQ(c.note, 48);
  EXPECT_EQ(c.instrument, 0) << "the instrument number is not taken over";
  EXPECT_EQ(c.period, 7680 - 64 * 50);
  EXPECT_EQ(c.realNote, 62) << "60 + the old sample's relative note 2";
  EXPECT_EQ(c.tonePortaTarget, 7680 - 64 * 62);
  EXPECT_EQ(s.voices[0].position, 700);
  EXPECT_EQ(c.volume, 64) << "the instrument number still resets the volume (was 16)";
  EXPECT_EQ(c.fadeoutVolume, 65536);
}

TEST(Rows, VolumeColumnTonePortamentoIsNotATonePortamentoRow) {
  // 0xF8 sets speed and target but the row's note already set the period: a jump, no restart.
  CodeSong s(1);
  s.addInstrument(100000);
  s.cell(0, 0) = {49, 1, 0, 0, 0};
  s.cell(1, 0) = {61, 0, 0xF8, 0, 0};
  s.start();
  s.ticks(6);
  s.voices[0].position = 700;
  s.ticks(1);
  EXPECT_EQ(s.channels[0].period, 3840);
  EXPECT_EQ(s.channels[0].tonePortaSpeed, 0x80);
  EXPECT_EQ(s.voices[0].position, 700);
}

TEST(Rows, SampleOffset) {
  CodeSong s(1);
  s.addInstrument(2000);
  s.cell(0, 0) = {49, 1, 0, 9, 0x02};  // 512 frames in
  s.cell(1, 0) = {49, 0, 0, 9, 0x00};  // reuses 0x02
  s.cell(2, 0) = {0, 0, 0, 9, 0x03};   // no note: only where the next note starts
  s.cell(3, 0) = {49, 0, 0, 0, 0};
  s.cell(4, 0) = {49, 0, 0, 9, 0x08};  // 2048 ≥ the 2000-frame sample: stops
  s.start();
  s.ticks(1);
  EXPECT_EQ(s.voices[0].position, 512);
  s.ticks(6);
  EXPECT_EQ(s.voices[0].position, 512) << "parameter 0 reuses the last offset";
  s.voices[0].position = 1500;
  s.ticks(6);
  EXPECT_EQ(s.voices[0].position, 1500) << "an offset on a row without a note does not restart";
  s.ticks(6);
  EXPECT_EQ(s.voices[0].position, 768) << "the next note starts at the stored offset";
  s.ticks(6);
  EXPECT_EQ(s.voices[0].sample, nullptr) << "an offset past the loop end stops the voice";
}

TEST(Rows, SetVolumePanningAndGlobalVolume) {
  CodeSong s(3);
  s.addInstrument();
  s.cell(0, 0) = {49, 1, 0, 12, 0x50};
  s.cell(0, 1) = {49, 1, 0, 8, 0x40};
  s.cell(0, 2) = {49, 1, 0, 16, 0x20};
  s.start();
  s.ticks(1);
  EXPECT_EQ(s.channels[0].volume, 64) << "C50 is limited to 64";
  EXPECT_EQ(s.voices[1].panning, 0x40);
  EXPECT_EQ(s.song()->globalVolume, 0x20);
  EXPECT_EQ(s.voices[0].volume, 127) << "channels before the G still used the old global volume";
  EXPECT_EQ(s.voices[2].volume, 63);
}

TEST(Rows, VolumeColumnTable) {
  struct Case {
    uint8_t byte;
    int32_t volume;
    int32_t panning;
    const char* why;
  } cases[] = {
      {0x05, 40, 100, "0x01–0x0F: nothing"},
      {0x10, 0, 100, "set volume 0"},
      {0x50, 64, 100, "set volume 64"},
      {0x55, 40, 100, "0x51–0x5F: nothing"},
      {0x6F, 25, 100, "slide down 15"},
      {0x8F, 25, 100, "fine slide down 15"},
      {0x7F, 55, 100, "slide up 15"},
      {0x9F, 55, 100, "fine slide up 15"},
      {0xC3, 40, 48, "set panning 3 × 16"},
      {0xD5, 40, 95, "panning left 5"},
      {0xE5, 40, 105, "panning right 5"},
  };
  for (const auto& c : cases) {
    Channel channel{};
    channel.volume = 40;
    channel.panning = 100;
    applyVolumeColumn(channel, c.byte, introProfile);
    EXPECT_EQ(channel.volume, c.volume) << c.why;
    EXPECT_EQ(channel.panning, c.panning) << c.why;
  }
  Channel channel{};
  channel.volume = 60;
  applyVolumeColumn(channel, 0x7F, introProfile);
  EXPECT_EQ(channel.volume, 64) << "slides stop at 64";
  applyVolumeColumn(channel, 0xA7, introProfile);
  applyVolumeColumn(channel, 0xB9, introProfile);
  EXPECT_EQ(channel.vibratoSpeed, 7);
  EXPECT_EQ(channel.vibratoDepth, 9);
}

TEST(Rows, ExtraFinePortamento) {
  CodeSong s(1);
  s.addInstrument();
  s.cell(0, 0) = {49, 1, 0, 33, 0x13};
  s.cell(1, 0) = {0, 0, 0, 33, 0x10};
  s.cell(2, 0) = {0, 0, 0, 33, 0x22};
  s.cell(3, 0) = {0, 0, 0, 33, 0x35};  // no such direction
  s.start();
  s.ticks(1);
  EXPECT_EQ(s.channels[0].period, 4605);
  s.ticks(6);
  EXPECT_EQ(s.channels[0].period, 4602) << "0 reuses the last speed; later ticks do nothing";
  s.ticks(6);
  EXPECT_EQ(s.channels[0].period, 4604);
  s.ticks(6);
  EXPECT_EQ(s.channels[0].period, 4604);
}

TEST(Rows, EffectEDoesNothing) {
  // E1x (fine portamento) and ECx (note cut) would change period or volume; they are not
  // carried out on any tick.
  CodeSong s(2);
  s.addInstrument();
  s.cell(0, 0) = {49, 1, 0, 14, 0x1F};
  s.cell(0, 1) = {49, 1, 0, 14, 0xC1};
  s.start();
  s.ticks(6);
  EXPECT_EQ(s.channels[0].period, 4608);
  EXPECT_EQ(s.channels[1].volume, 64);
}

}  // namespace
