// The tracker profile: each behaviour by its essential figure, on songs built in code (channel
// state tick by tick) or modules written by the XM writer and rendered (what is heard).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "player/loader.h"
#include "player/player.h"
#include "player/song_end.h"
#include "tests/player/test_rows_song.h"
#include "tests/support/xm_writer.h"

using namespace vantrel;

namespace {

using rowtest::CodeSong;
using xmtest::XmInstrument;
using xmtest::XmModule;
using xmtest::XmNote;
using xmtest::XmPattern;
using xmtest::XmSample;

constexpr int32_t tickFrames = 882;  // 125 BPM at 44.1 kHz

// A looped sine of 32 frames: 261.6 Hz at C-4 (note 49).
XmSample sineSample(int amplitude = 100) {
  XmSample s;
  for (int i = 0; i < 32; ++i) s.pcm.push_back(static_cast<int32_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * i / 32))));
  s.loopType = 1;
  s.loopLength = 32;
  return s;
}

XmModule oneChannel(int rows, std::vector<XmInstrument> instruments = {}) {
  XmModule m;
  m.channels = 1;
  XmPattern p;
  p.rows = rows;
  p.notes.resize(static_cast<size_t>(rows));
  m.patterns.push_back(p);
  if (instruments.empty()) {
    XmInstrument in;
    in.samples.push_back(sineSample());
    instruments.push_back(in);
  }
  m.instruments = instruments;
  return m;
}

XmNote& cell(XmModule& m, int row, int channel = 0, int pattern = 0) {
  return m.patterns[static_cast<size_t>(pattern)].notes[static_cast<size_t>(row * m.channels + channel)];
}

struct Rendered {
  std::vector<int16_t> pcm;  // stereo
  // Loudest left and right value over the frames [from, to).
  std::pair<int, int> peak(int64_t from, int64_t to) const {
    int left = 0, right = 0;
    for (int64_t f = from; f < to && 2 * f + 1 < static_cast<int64_t>(pcm.size()); ++f) {
      left = std::max(left, std::abs(static_cast<int>(pcm[static_cast<size_t>(2 * f)])));
      right = std::max(right, std::abs(static_cast<int>(pcm[static_cast<size_t>(2 * f + 1)])));
    }
    return {left, right};
  }
  int loudest(int64_t from, int64_t to) const {
    const auto p = peak(from, to);
    return std::max(p.first, p.second);
  }
};

Rendered render(const XmModule& module, int64_t frames, const PlaybackProfile& profile = trackerProfile) {
  const std::vector<uint8_t> bytes = xmtest::writeXm(module);
  std::string why;
  Song* song = loadSongFromMemory(bytes.data(), bytes.size(), &why);
  EXPECT_NE(song, nullptr) << why;
  Rendered out;
  out.pcm.assign(static_cast<size_t>(frames) * 2, 0);
  if (song == nullptr) return out;
  Player player;
  player.setProfile(profile);
  EXPECT_TRUE(player.begin(song, 44100));
  player.render(out.pcm.data(), frames);
  player.end();
  releaseSong(song);
  return out;
}

// Rows in the order they are played, as (order position, row), and where the song ends.
struct Played {
  std::vector<std::pair<int, int>> rows;
  int64_t endFrame = -1;
};

Played playRows(const XmModule& module, int64_t frames) {
  class Rows : public PlaybackObserver {
   public:
    void rowPlayed(const RowEvent& row) override {
      watcher.rowPlayed(row);
      if (watcher.timesThrough() == 0) rows.emplace_back(row.orderPosition, row.row);
    }
    SongEndWatcher watcher;
    std::vector<std::pair<int, int>> rows;
  } rows;
  const std::vector<uint8_t> bytes = xmtest::writeXm(module);
  Song* song = loadSongFromMemory(bytes.data(), bytes.size(), nullptr);
  Played played;
  if (song == nullptr) return played;
  Player player;
  player.setProfile(trackerProfile);
  player.begin(song, 44100);
  player.setObserver(&rows);
  std::vector<int16_t> pcm(static_cast<size_t>(frames) * 2);
  player.render(pcm.data(), frames);
  played.rows = rows.rows;
  played.endFrame = songFramesOnceThrough(song, 44100, frames, trackerProfile);
  EXPECT_EQ(played.endFrame, rows.watcher.endFrame(1)) << "worked out without mixing, the same length";
  player.end();
  releaseSong(song);
  return played;
}

TEST(TrackerPanning, SquareRootLawForFastTrackerModulesLinearForOthers) {
  // A module FastTracker 2 saved ("FastTracker v2.00" padded with spaces, as it writes its name) is
  // mixed by its square-root law: panning 0 all left, 128 1/sqrt(2) of full on each side (3 dB down,
  // not 6), 255 still sqrt(1/256) = 1/16 on the left. Others (the writer's own name, OpenMPT before
  // 1.22.07.19) by the linear law: 128 an equal half, 255 one 256th on the left. The trackers'
  // players tell them apart so.
  struct Case {
    const char* tracker;
    uint8_t panning;
    double leftShare, rightShare;
  } cases[] = {{"FastTracker v2.00   ", 0, 1.0, 0.0},
               {"FastTracker v2.00   ", 255, 1.0 / 16, std::sqrt(255.0 / 256)},
               {"FastTracker v2.00   ", 128, std::sqrt(0.5), std::sqrt(0.5)},
               {"OpenMPT 1.22.07.19  ", 64, std::sqrt(0.75), 0.5},
               {"xm_writer", 0, 1.0, 0.0},
               {"xm_writer", 255, 1.0 / 256, 255.0 / 256},
               {"xm_writer", 128, 0.5, 0.5},
               {"OpenMPT 1.22.07.18  ", 64, 0.75, 0.25}};
  for (const Case& c : cases) {
    XmModule m = oneChannel(4);
    m.trackerName = c.tracker;
    cell(m, 0) = {49, 1, 0, 8, c.panning};
    const Rendered r = render(m, 4 * tickFrames);
    const auto peak = r.peak(tickFrames, 4 * tickFrames);
    // A full-volume sample hard to one side: the linear law gives it half of full scale there, the
    // square-root law 1/(2 sqrt 2), so that a centred channel has a quarter on each side by both.
    const bool squareRoot = c.tracker[0] == 'F' || std::string(c.tracker).ends_with("19  ");
    const double full = 100.0 / 128 * 32768 * (squareRoot ? 0.25 / std::sqrt(0.5) : 0.5);
    EXPECT_NEAR(peak.first / full, c.leftShare, 0.01) << c.tracker << " " << int(c.panning);
    EXPECT_NEAR(peak.second / full, c.rightShare, 0.01) << c.tracker << " " << int(c.panning);
  }
}

TEST(TrackerChannels, SixtyFourChannelsPlayAndTheIntroKeepsToThirtyTwo) {
  // The trackers let a module have 64 channels, and so do their players: a note on the 64th alone,
  // panned hard right, is heard there. The intro's player keeps to its 32 and refuses the module.
  XmModule m;
  m.channels = 64;
  XmPattern p;
  p.rows = 2;
  p.notes.resize(2 * 64);
  p.notes[63] = {49, 1, 0, 8, 255};
  m.patterns.push_back(p);
  XmInstrument in;
  in.samples.push_back(sineSample());
  m.instruments.push_back(in);
  const std::vector<uint8_t> bytes = xmtest::writeXm(m);
  std::string why;
  Song* song = loadSongFromMemory(bytes.data(), bytes.size(), &why, loadOptionsFor(trackerProfile));
  ASSERT_NE(song, nullptr) << why;
  std::vector<int16_t> pcm(4 * tickFrames * 2);
  Player player;
  player.setProfile(trackerProfile);
  ASSERT_TRUE(player.begin(song, 44100));
  player.render(pcm.data(), 4 * tickFrames);
  player.end();
  releaseSong(song);
  int right = 0;
  for (size_t f = tickFrames; f < 4 * tickFrames; ++f) right = std::max(right, std::abs(static_cast<int>(pcm[2 * f + 1])));
  EXPECT_GT(right, 1000) << "the 64th channel is heard";
  EXPECT_EQ(loadSongFromMemory(bytes.data(), bytes.size(), &why, loadOptionsFor(introProfile)), nullptr);
  EXPECT_EQ(why, "64 channels; at most 32");
}

TEST(TrackerVolume, EveryVolumeStepIsHeard) {
  // Volumes 1..8 come out in proportion: volume 1 is not silence, volume 2 is twice it.
  int previous = 0;
  for (int v = 1; v <= 8; ++v) {
    XmModule m = oneChannel(2);
    cell(m, 0) = {49, 1, static_cast<uint8_t>(0x10 + v), 0, 0};
    const int loudest = render(m, 4 * tickFrames).loudest(tickFrames, 4 * tickFrames);
    EXPECT_NEAR(loudest, v * 100.0 / 128 * 32768 * 0.25 / 64, 2.0) << "volume " << v;
    EXPECT_GT(loudest, previous);
    previous = loudest;
  }
}

TEST(TrackerEffects, NoteCutAndNoteDelayFallOnTheirTick) {
  // EC3 at speed 6: sound until tick 3, silence once the short cut ramp is over. ED2: silence until
  // tick 2, then the note.
  XmModule cut = oneChannel(2);
  cell(cut, 0) = {49, 1, 0, 0xE, 0xC3};
  const Rendered c = render(cut, 6 * tickFrames);
  EXPECT_GT(c.loudest(2 * tickFrames, 3 * tickFrames), 1000);
  EXPECT_EQ(c.loudest(3 * tickFrames + 64, 6 * tickFrames), 0);

  XmModule delay = oneChannel(2);
  cell(delay, 0) = {49, 1, 0, 0xE, 0xD2};
  const Rendered d = render(delay, 6 * tickFrames);
  EXPECT_EQ(d.loudest(0, 2 * tickFrames), 0);
  EXPECT_GT(d.loudest(2 * tickFrames, 2 * tickFrames + 64), 1000) << "the note starts on tick 2";

  // A delay past the row's last tick never plays its note; a delay without a note plays the
  // channel's note again.
  XmModule late = oneChannel(4);
  cell(late, 0) = {49, 1, 0, 0xE, 0xD7};
  EXPECT_EQ(render(late, 24 * tickFrames).loudest(0, 24 * tickFrames), 0);
}

TEST(TrackerEffects, KeyOffWithAndWithoutAnEnvelope) {
  // Without a volume envelope a key-off ends the note; with one (a single point counts), it
  // releases it into the fade-out: 0x100 of 0x8000 a tick, 128 ticks to silence.
  XmInstrument plain;
  plain.samples.push_back(sineSample());
  XmInstrument held = plain;
  held.volumeEnvelope = {{{0, 48}}, -1, 0, 0, 0, 1};
  held.fadeout = 0x100;
  for (const bool envelope : {false, true}) {
    XmModule m = oneChannel(32, {envelope ? held : plain});
    cell(m, 0) = {49, 1, 0, 0, 0};
    cell(m, 4) = {97, 0, 0, 0, 0};
    const Rendered r = render(m, 32 * 6 * tickFrames);
    const int before = r.loudest(3 * 6 * tickFrames, 4 * 6 * tickFrames);
    const int half = r.loudest(4 * 6 * tickFrames + 64 * tickFrames, 4 * 6 * tickFrames + 65 * tickFrames);
    const int after = r.loudest(4 * 6 * tickFrames + 130 * tickFrames, 32 * 6 * tickFrames);
    if (envelope) {
      EXPECT_NEAR(before, 100.0 / 128 * 32768 * 0.25 * 48 / 64, 3) << "the one point's level";
      EXPECT_NEAR(half, before / 2.0, before * 0.03) << "half way through the fade";
      EXPECT_EQ(after, 0);
    } else {
      EXPECT_EQ(r.loudest(4 * 6 * tickFrames + 64, 32 * 6 * tickFrames), 0);
    }
  }
}

TEST(TrackerEffects, VolumeColumnSlidesWaitForTheSecondTick) {
  // 0x65 lowers the volume by 5 on ticks 1..5 only (25 a row); 0x85 by 5 once, on tick 0.
  CodeSong s(2);
  s.useTrackerProfile();
  s.addInstrument();
  s.cell(0, 0) = {49, 1, 0x65, 0, 0};
  s.cell(0, 1) = {49, 1, 0x85, 0, 0};
  s.start();
  s.ticks(1);
  EXPECT_EQ(s.channels[0].volume, 64);
  EXPECT_EQ(s.channels[1].volume, 59);
  s.ticks(5);
  EXPECT_EQ(s.channels[0].volume, 64 - 25);
  EXPECT_EQ(s.channels[1].volume, 59);
}

TEST(TrackerEffects, WavesStartTheTrackersWay) {
  // Vibrato lowers the pitch first (a longer period) on both tables; arpeggio counts a row's ticks
  // down: at speed 5, ticks 1..4 play +x, 0, +y, +x.
  for (const uint16_t flags : {uint16_t{0}, uint16_t{1}}) {
    CodeSong s(1);
    s.useTrackerProfile();
    s.addInstrument();
    s.song()->flags = flags;
    s.cell(0, 0) = {49, 1, 0, 4, 0x4F};
    s.start();
    s.ticks(3);  // tick 2: the wave a quarter of the way into its first half
    EXPECT_GT(s.channels[0].periodDelta, 0) << "table " << flags;
  }
  CodeSong a(1);
  a.useTrackerProfile();
  a.addInstrument();
  a.song()->defaultSpeed = 5;
  a.cell(0, 0) = {49, 1, 0, 0, 0x37};
  a.start();
  std::vector<int32_t> offsets;
  for (int t = 0; t < 5; ++t) {
    a.ticks(1);
    offsets.push_back(a.channels[0].periodDelta);
  }
  EXPECT_EQ(offsets, (std::vector<int32_t>{0, -3 * 64, 0, -7 * 64, -3 * 64}));
}

TEST(TrackerRows, InstrumentNumbersNotesAndSlides) {
  // A note without an instrument keeps the channel's volume; an instrument without a note resets
  // it to the sample's; a slide to a note with another instrument's number keeps the instrument.
  CodeSong s(1);
  s.useTrackerProfile();
  s.addInstrument();
  s.addInstrument().samples[0]->volume = 20;
  s.cell(0, 0) = {49, 1, 0x20, 0, 0};   // volume 16
  s.cell(1, 0) = {53, 0, 0, 0, 0};      // note alone
  s.cell(2, 0) = {0, 1, 0, 0, 0};       // instrument alone
  s.cell(3, 0) = {56, 2, 0, 3, 0x10};   // slide, instrument 2's number
  s.cell(4, 0) = {49, 0, 0, 0, 0};
  s.start();
  s.ticks(6);
  EXPECT_EQ(s.channels[0].volume, 16);
  s.ticks(6);
  EXPECT_EQ(s.channels[0].volume, 16) << "a note alone";
  s.ticks(6);
  EXPECT_EQ(s.channels[0].volume, 64) << "an instrument alone";
  s.ticks(6);
  EXPECT_EQ(s.channels[0].instrument, 0) << "the slide kept instrument 1";
  s.ticks(1);
  EXPECT_EQ(s.channels[0].sample, &s.sample(0));
}

TEST(TrackerRows, NotesPastTheRangeAndOffsetsPastTheEndAreNotPlayed) {
  CodeSong s(2);
  s.useTrackerProfile();
  s.addInstrument().samples[0]->relativeNote = 40;
  s.addInstrument(300);
  s.cell(0, 0) = {70, 1, 0, 0, 0};  // 69 + 40 = 109: B-9 and below is fine
  s.cell(1, 0) = {90, 1, 0, 0, 0};  // 129: beyond B-9, left alone
  s.cell(0, 1) = {49, 2, 0, 9, 2};  // offset 512 of a 300-frame sample: silent
  s.start();
  s.ticks(6);
  const int32_t period = s.channels[0].period;
  EXPECT_EQ(s.voices[1].sample, nullptr);
  s.ticks(1);
  EXPECT_EQ(s.channels[0].period, period);
  EXPECT_EQ(s.channels[0].realNote, 109);
}

TEST(TrackerSong, PatternLoopsDelaysAndSpeedZero) {
  // E6: rows 1..2 three times; EE with a break on the same row: the row lasts three times as long,
  // then the break (to row 3 of the order after the last, which is order 0 again: the song's end).
  XmModule loop;
  loop.channels = 2;
  loop.orders = {0, 1};
  XmPattern p0;
  p0.rows = 4;
  p0.notes.resize(8);
  p0.notes[1 * 2 + 1] = {0, 0, 0, 0xE, 0x60};
  p0.notes[2 * 2 + 1] = {0, 0, 0, 0xE, 0x62};
  XmPattern p1 = p0;
  p1.notes.assign(8, XmNote{});
  p1.notes[1 * 2 + 0] = {0, 0, 0, 0xE, 0xE2};
  p1.notes[1 * 2 + 1] = {0, 0, 0, 0x0D, 0x03};
  loop.patterns = {p0, p1};
  XmInstrument in;
  in.samples.push_back(sineSample());
  loop.instruments = {in};
  const Played played = playRows(loop, 60 * 6 * tickFrames);
  // The loop's row stays the break position: the next pattern starts at row 1, as in the tracker.
  const std::vector<std::pair<int, int>> expected = {{0, 0}, {0, 1}, {0, 2}, {0, 1}, {0, 2},
                                                     {0, 1}, {0, 2}, {0, 3}, {1, 1}};
  EXPECT_EQ(played.rows, expected);
  // 9 rows, the last of them three rows long, at speed 6.
  EXPECT_EQ(played.endFrame, (9 + 2) * 6 * tickFrames);

  // A loop back from a row that EE holds goes on from the row after the loop's start (E60 on row
  // 0, E61 and EE1 on row 2), as the tracker does and openmpt123 has it.
  XmModule delayed = loop;
  delayed.orders = {0};
  XmPattern p2;
  p2.rows = 4;
  p2.notes.resize(8);
  p2.notes[0 * 2 + 1] = {0, 0, 0, 0xE, 0x60};
  p2.notes[2 * 2 + 0] = {0, 0, 0, 0xE, 0xE1};
  p2.notes[2 * 2 + 1] = {0, 0, 0, 0xE, 0x61};
  delayed.patterns = {p2};
  const Played held = playRows(delayed, 60 * 6 * tickFrames);
  EXPECT_EQ(held.rows, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 3}}));
  EXPECT_EQ(held.endFrame, (6 + 2) * 6 * tickFrames);

  // F00 leaves the speed alone, and a header speed of 0 plays at 6.
  CodeSong s(1);
  s.useTrackerProfile();
  s.addInstrument();
  s.song()->defaultSpeed = 0;
  s.song()->defaultBpm = 0;
  s.cell(0, 0) = {0, 0, 0, 0x0F, 0};
  s.start();
  s.ticks(1);
  EXPECT_EQ(s.song()->speed, 6);
  EXPECT_EQ(s.song()->samplesPerTick, tickFrames);
}

TEST(TrackerEffects, GlissandoHoldsWholeSemitones) {
  // E31, then C-4 to D-4 and back with 301 (4 period units a tick, 64 to a semitone): the heard
  // period keeps to whole semitones through every tick, the rows' first ticks included, and
  // exactly halfway between two notes it is the lower note's, sliding up or down.
  CodeSong s(1, 16);
  s.useTrackerProfile();
  s.addInstrument(1000, 8192, 0, 1000);
  s.cell(0, 0) = {49, 1, 0, 0xE, 0x31};
  s.cell(1, 0) = {51, 0, 0, 3, 0x01};
  s.cell(8, 0) = {49, 0, 0, 3, 0x01};
  for (int row : {2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13}) s.cell(row, 0) = {0, 0, 0, 3, 0};
  s.start();
  s.ticks(6);
  const int32_t c4 = s.channels[0].period;
  // Every change of the heard period from row 1 on: (tick counted from row 1's first, period - C-4).
  std::vector<std::pair<int, int32_t>> changes;
  int32_t last = 0;
  for (int t = 0; t < 13 * 6; ++t) {
    s.ticks(1);
    const int32_t heard = s.channels[0].period + s.channels[0].periodDelta - c4;
    if (heard != last) changes.emplace_back(t, heard);
    last = heard;
  }
  // Up: C#-4 once 36 units are slid (row 2, tick 4; at 32, halfway, still C-4), D-4 once 100 are
  // (row 5, tick 5; at 96 still C#-4). Down from D-4: C#-4 at halfway, 32 units (row 9, tick 3),
  // C-4 at 96 (row 12, tick 4).
  EXPECT_EQ(changes, (std::vector<std::pair<int, int32_t>>{{10, -64}, {29, -128}, {51, -64}, {70, 0}}));
}

TEST(TrackerVoices, PitchKeepsTheIncrementsFullPrecision) {
  // C-3 on either frequency table is 4181.5 Hz for a sample tuned to 8363 Hz at C-4: a voice
  // stepping 4181 Hz drifts a whole cycle from the true pitch every 2 s of a held 130 Hz note.
  for (const bool linear : {true, false}) {
    CodeSong s(1);
    s.useTrackerProfile();
    s.song()->flags = linear ? kSongLinearFrequencies : 0;
    s.addInstrument(1000, 8192, 0, 1000);
    s.cell(0, 0) = {37, 1, 0, 0, 0};
    s.start();
    s.ticks(1);
    const double step = s.voices[0].increment + s.voices[0].incrementFraction / 4294967296.0;
    EXPECT_NEAR(step * 44100.0, 4181.5, 2e-5) << (linear ? "linear" : "Amiga");  // 2^-32 of 44 100 Hz
  }
}

TEST(TrackerVoices, AnUnloopedSampleEndsDyingAway) {
  // 200 frames holding 8000 at C-4 (8363 Hz): 1055 output frames. In the tracker profile the last
  // value then dies away by 1/256 a frame; the intro's voice stops dead.
  XmSample held;
  held.sixteenBit = true;
  held.pcm.assign(200, 8000);
  XmInstrument in;
  in.samples.push_back(held);
  XmModule m = oneChannel(4, {in});
  cell(m, 0) = {49, 1, 0, 0, 0};
  for (const PlaybackProfile* profile : {&trackerProfile, &introProfile}) {
    const Rendered r = render(m, 6000, *profile);
    int64_t end = 200;  // past the attack
    while (end < 6000 && r.pcm[static_cast<size_t>(2 * end)] == r.pcm[400]) ++end;
    ASSERT_GT(end, 1000) << "the held value plays through the sample";
    ASSERT_LT(end, 1100);
    const double level = r.pcm[400];
    const double after = r.pcm[static_cast<size_t>(2 * (end + 256))];
    if (profile == &trackerProfile) {
      EXPECT_NEAR(after / level, std::pow(255.0 / 256.0, 256.0), 0.01) << "256 frames on";
      EXPECT_EQ(r.loudest(5000, 6000), 0) << "and then gone";
    } else {
      EXPECT_EQ(r.loudest(end + 8, 6000), 0) << "drawn down to the zero after the sample and silent";
    }
  }
}

TEST(TrackerVoices, PeriodsSlidDownWrapAtSixteenBitsAndSoundFastFromOctaveNineteen) {
  // C-4 (period 4608) slid down by 2FF, 1020 units a tick: FastTracker 2 keeps periods in 16 bits
  // and its conversion to a frequency goes wrong far down: past period 9984 the voice stands
  // still without falling silent, and from 14848 it plays 2^21 times faster than the period says.
  CodeSong s(1);
  s.useTrackerProfile();
  s.addInstrument(1000, 8192, 0, 1000);
  s.cell(0, 0) = {49, 1, 0, 2, 0xFF};
  for (int row = 1; row < 12; ++row) s.cell(row, 0) = {0, 0, 0, 2, 0xFF};
  s.start();
  const auto step = [&] { return s.voices[0].increment + s.voices[0].incrementFraction / 4294967296.0; };
  s.ticks(5);
  EXPECT_EQ(s.channels[0].period, 4608 + 4 * 1020);
  EXPECT_NEAR(step(), 8363.0 * std::pow(2.0, -4080.0 / 768) / 44100, 1e-9) << "period 8688";
  s.ticks(3);  // ticks 5..7, tick 6 a row's first
  EXPECT_EQ(s.channels[0].period, 4608 + 6 * 1020) << "10728: octave 13.97";
  EXPECT_GT(s.voices[0].targetGainLeft, 0.0f) << "still heard";
  EXPECT_EQ(step(), 0.0) << "standing still";
  s.ticks(4);  // ticks 8..11
  EXPECT_EQ(s.channels[0].period, 4608 + 10 * 1020) << "14808: still";
  EXPECT_EQ(step(), 0.0);
  s.ticks(2);  // ticks 12 (a row's first) and 13
  EXPECT_EQ(s.channels[0].period, 4608 + 11 * 1020) << "15828";
  EXPECT_NEAR(step(), 8363.0 * std::pow(2.0, -11220.0 / 768 + 21) / 44100, 1e-6);
  s.ticks(6 * 12 - 14);  // to the end of row 11: 60 slides
  EXPECT_EQ(s.channels[0].period, (4608 + 60 * 1020) & 0xFFFF) << "65808 wraps to 272";
  EXPECT_NEAR(step(), 8363.0 * std::pow(2.0, (4608.0 - 272) / 768) / 44100, 1e-6);
}

TEST(TrackerEffects, FineStepsFinetuneAndRetriggerOnTheirTicks) {
  // E1x/E2x and EAx/EBx step once, on the row's first tick, and a 0 recalls each one's own last
  // value; E5x plays the row's note at finetune (x - 8) × 16; E9x retriggers every x ticks.
  CodeSong s(1);
  s.useTrackerProfile();
  s.addInstrument(1000, 8192, 0, 1000);
  const struct {
    PatternNote cell;
    int32_t periodStep;  // from the row before, on the row's first tick
    int32_t volume;      // after the row's first tick
  } rows[] = {
      {{49, 1, 0x30, 0xE, 0x14}, 0, 32},
      {{0, 0, 0, 0xE, 0x10}, -16, 32},     // E10 recalls 4
      {{0, 0, 0, 0xE, 0x22}, 8, 32},
      {{0, 0, 0, 0xE, 0x20}, 8, 32},       // E20 recalls its own 2
      {{0, 0, 0, 0xE, 0x10}, -16, 32},     // and E10 still 4
      {{0, 0, 0, 0xE, 0xA4}, 0, 36},
      {{0, 0, 0, 0xE, 0xA0}, 0, 40},
      {{0, 0, 0, 0xE, 0xB2}, 0, 38},
      {{0, 0, 0, 0xE, 0xB0}, 0, 36},
  };
  for (size_t r = 0; r < std::size(rows); ++r) s.cell(static_cast<int>(r), 0) = rows[r].cell;
  s.start();
  int32_t period = 0;
  for (size_t r = 0; r < std::size(rows); ++r) {
    s.ticks(1);
    if (r == 0) {
      EXPECT_EQ(s.channels[0].period, 4608 - 16) << "C-4 (period 4608 at finetune 0), then E14";
    } else {
      EXPECT_EQ(s.channels[0].period - period, rows[r].periodStep) << "row " << r;
    }
    EXPECT_EQ(s.channels[0].volume, rows[r].volume) << "row " << r;
    period = s.channels[0].period;
    s.ticks(5);
    EXPECT_EQ(s.channels[0].period, period) << "row " << r << ": nothing on the later ticks";
  }

  CodeSong t(1);
  t.useTrackerProfile();
  t.addInstrument(1000, 8192, 0, 1000);
  t.cell(0, 0) = {49, 1, 0, 0xE, 0x50};
  t.cell(1, 0) = {49, 1, 0, 0xE, 0x5F};
  t.cell(2, 0) = {49, 1, 0, 0xE, 0x93};
  t.cell(3, 0) = {49, 1, 0, 0xE, 0x90};
  t.start();
  t.ticks(1);
  EXPECT_EQ(t.channels[0].period, 4608 + 64) << "E50: finetune -128";
  t.ticks(6);
  EXPECT_EQ(t.channels[0].period, 4608 - 56) << "E5F: finetune +112";
  t.ticks(5);
  for (const std::vector<int>& expected : {std::vector<int>{0, 3}, std::vector<int>{0}}) {
    std::vector<int> triggered;
    for (int tick = 0; tick < 6; ++tick) {
      t.ticks(1);
      if (t.channels[0].updateFlags & trigger) triggered.push_back(tick);
    }
    EXPECT_EQ(triggered, expected) << "E93, then E90";
  }
}

TEST(TrackerEffects, RetriggersCountThroughTheRow) {
  // R03 every row at speed 6: the note beside it on row 0 sets the count to 1, so its first
  // restart falls on tick 2, then every 3 ticks, the count running on through the next row's first
  // tick (5, 8, 11); a volume set beside it on row 2 leaves tick 12 out of the count (15, not 14);
  // an instrument number alone on row 3 sets the count to 1 again (20, 23). The restarts the
  // earlier study measured on openmpt123 with a looped ramp.
  CodeSong s(1);
  s.useTrackerProfile();
  s.addInstrument();
  s.cell(0, 0) = {49, 1, 0, 0x1B, 0x03};
  s.cell(1, 0) = {0, 0, 0, 0x1B, 0x03};
  s.cell(2, 0) = {0, 0, 0x50, 0x1B, 0x03};
  s.cell(3, 0) = {0, 1, 0, 0x1B, 0x03};
  s.start();
  std::vector<int> retriggered;
  for (int t = 0; t < 24; ++t) {
    s.ticks(1);
    if (s.channels[0].updateFlags & trigger) retriggered.push_back(t);
  }
  EXPECT_EQ(retriggered, (std::vector<int>{0, 2, 5, 8, 11, 15, 20, 23}));
}

TEST(TrackerRamps, AttacksKeepTheirEdge) {
  // A note starting at full level reaches it within 16 frames (0.4 ms) where the intro's player
  // takes 128.
  XmInstrument square;
  XmSample s;
  s.pcm.assign(400, 100);
  s.pcm.resize(800, -100);
  s.loopType = 1;
  s.loopLength = 800;
  square.samples.push_back(s);
  XmModule m = oneChannel(2, {square});
  cell(m, 0) = {49, 1, 0, 0, 0};
  const Rendered tracker = render(m, 200);
  const Rendered intro = render(m, 200, introProfile);
  const int full = tracker.loudest(100, 200);
  EXPECT_GE(tracker.peak(16, 17).first, full - 1);
  EXPECT_LT(intro.peak(16, 17).first, intro.loudest(150, 200) / 4);
}

}  // namespace

namespace {

TEST(TrackerEffects, TremorSilenceLastsUntilANewNote) {
  // T21 gates ticks 1..3 on, 4..5 off; the row after ends on a silent tick, and a volume command
  // does not bring the note back: only a new note does.
  CodeSong s(1);
  s.useTrackerProfile();
  s.addInstrument();
  s.cell(0, 0) = {49, 1, 0, 0x1D, 0x21};
  s.cell(1, 0) = {0, 0, 0, 0x1D, 0};
  s.cell(2, 0) = {0, 0, 0x30, 0, 0};
  s.cell(3, 0) = {49, 1, 0, 0, 0};
  s.start();
  std::vector<int> muted;
  for (int t = 0; t < 12; ++t) {
    s.ticks(1);
    muted.push_back(s.channels[0].tremorMute);
  }
  EXPECT_EQ(muted, (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1}));
  s.ticks(6);
  EXPECT_EQ(s.channels[0].volume, 0x20);
  EXPECT_EQ(s.voices[0].targetGainLeft, 0.0f) << "volume set, still silent";
  s.ticks(1);
  EXPECT_GT(s.voices[0].targetGainLeft, 0.0f) << "a new note";
}

TEST(TrackerEffects, ArpeggioPastItsTableAndK00BesideANote) {
  // At speed 18 the first ticks count down from 17 and 16: past the 16-entry table, the second
  // note above, then none.
  CodeSong a(1);
  a.useTrackerProfile();
  a.addInstrument();
  a.song()->defaultSpeed = 18;
  a.cell(0, 0) = {49, 1, 0, 0, 0x47};
  a.start();
  a.ticks(2);
  EXPECT_EQ(a.channels[0].periodDelta, -7 * 64) << "count 17";
  a.ticks(1);
  EXPECT_EQ(a.channels[0].periodDelta, 0) << "count 16";
  a.ticks(1);
  EXPECT_EQ(a.channels[0].periodDelta, 0) << "count 15";
  a.ticks(1);
  EXPECT_EQ(a.channels[0].periodDelta, -7 * 64) << "count 14";

  // K00 beside a note: the note never sounds.
  XmModule m = oneChannel(4);
  cell(m, 0) = {49, 1, 0, 0x14, 0};
  EXPECT_EQ(render(m, 4 * 6 * tickFrames).loudest(0, 4 * 6 * tickFrames), 0);
}

TEST(TrackerEnvelopes, ALoopEndingOnTheSustainPointIsLeftAfterKeyOff) {
  // Points (0,64) (4,16) (8,64) (20,0), loop 1..2, sustain on point 2: while the key is down the
  // envelope loops 4..8; after key-off it runs on past the loop to 0.
  CodeSong s(1);
  s.useTrackerProfile();
  Instrument& in = s.addInstrument();
  in.volumeEnvelope.points[0] = {0, 64};
  in.volumeEnvelope.points[1] = {4, 16};
  in.volumeEnvelope.points[2] = {8, 64};
  in.volumeEnvelope.points[3] = {20, 0};
  in.volumeEnvelope.pointCount = 4;
  in.volumeEnvelope.loopStart = 1;
  in.volumeEnvelope.loopEnd = 2;
  in.volumeEnvelope.sustainPoint = 2;
  in.volumeEnvelope.declaredFlags = kEnvelopeOn | kEnvelopeSustain | kEnvelopeLoop;
  s.cell(0, 0) = {49, 1, 0, 0, 0};
  s.cell(4, 0) = {97, 0, 0, 0, 0};
  s.start();
  int lowest = 64;
  for (int t = 0; t < 24; ++t) {
    s.ticks(1);
    if (t >= 8) lowest = std::min(lowest, s.channels[0].volumeEnvelopeState.value);
  }
  EXPECT_EQ(lowest, 16) << "looping between 16 and 64 while held";
  s.ticks(24);
  EXPECT_EQ(s.channels[0].volumeEnvelopeState.value, 0) << "past the loop to the last point";
}

TEST(TrackerVoices, GlobalVolumeReachesEveryChannelOnItsTickAndCutNotesFade) {
  // Channel 0's note and channel 1's G08 share a row: the note is heard at an eighth from tick 0.
  CodeSong s(2);
  s.useTrackerProfile();
  s.addInstrument();
  s.cell(0, 0) = {49, 1, 0, 0, 0};
  s.cell(0, 1) = {0, 0, 0, 0x10, 0x08};
  s.start();
  s.ticks(1);
  EXPECT_NEAR(s.voices[0].targetGainLeft, 0.25f * 8 / 64, 1e-6);

  // A new note on a sounding voice: the old one goes on beside it, fading to silence.
  XmModule m = oneChannel(4);
  cell(m, 0) = {49, 1, 0, 0, 0};
  cell(m, 1) = {61, 1, 0, 0, 0};
  const std::vector<uint8_t> bytes = xmtest::writeXm(m);
  Song* song = loadSongFromMemory(bytes.data(), bytes.size(), nullptr);
  ASSERT_NE(song, nullptr);
  Player player;
  player.setProfile(trackerProfile);
  ASSERT_TRUE(player.begin(song, 44100));
  std::vector<int16_t> pcm(2 * 6 * tickFrames + 2 * 884);
  // Blocks of 884 frames: the one holding the second note (frame 5292) ends 12 frames after it.
  player.render(pcm.data(), 6 * tickFrames + 10);
  const Voice& tail = player.mixer.fading[0];
  EXPECT_EQ(tail.sample, song->instruments[0].samples[0]) << "the first note fading";
  EXPECT_EQ(tail.targetGainLeft, 0.0f);
  EXPECT_GT(tail.gainLeft, 0.0f);
  player.render(pcm.data(), 884);
  EXPECT_EQ(tail.sample, nullptr) << "gone once its short ramp is over";
  EXPECT_EQ(player.mixer.voices[0].sample, song->instruments[0].samples[0]) << "the second note plays on";
  player.end();
  releaseSong(song);
}

}  // namespace
