// FastTracker 2's finer points as the tracker profile plays them, each by its essential figure on a
// song built in code and watched tick by tick. The intro's profile plays the same songs its own way,
// and where a case shows that too it is pinned beside.
#include <gtest/gtest.h>

#include <functional>
#include <string>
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

// --- The tracker that saved the module -------------------------------------------------------

TEST(TrackerSavedBy, TheTrackerNameSaysWhoSavedTheModule) {
  struct Case {
    const char* name;
    SavingTracker tracker;
    uint32_t version;
  } cases[] = {
      {"FastTracker v2.00   ", SavingTracker::kFastTracker2, 0},
      {"FastTracker v2.00", SavingTracker::kOther, 0},  // padded with zero bytes: not as it writes it
      {"                    ", SavingTracker::kBlank, 0},
      {"MilkyTracker 1.02.00", SavingTracker::kMilkyTracker, 0},
      {"FastTracker v 2.00  ", SavingTracker::kModPlug, modPlugVersion(1, 16, 0, 0)},
      {"OpenMPT 1.22.07.19  ", SavingTracker::kModPlug, modPlugVersion(1, 22, 7, 19)},
      {"OpenMPT 1.27.00.49  ", SavingTracker::kModPlug, 0x011B0031},
      {"rst's SoundTracker  ", SavingTracker::kOther, 0},
      {"XpenMPT 1.20.00.39  ", SavingTracker::kOther, 0},
      {"", SavingTracker::kOther, 0},
  };
  for (const Case& c : cases) {
    const SavedBy saved = savedByName(c.name);
    EXPECT_EQ(saved.tracker, c.tracker) << "'" << c.name << "'";
    EXPECT_EQ(saved.modPlugVersion, c.version) << "'" << c.name << "'";
  }
}

TEST(TrackerSavedBy, FinetuneInStepsOfEightUnlessAnOlderModPlugSavedIt) {
  // C-4 with the sample's finetune -28: FastTracker 2 drops its lowest three bits, rounding down,
  // and plays -32: period 4608 + 16. A module saved by an OpenMPT before 1.22.07.19 (or the older
  // ModPlug signature) plays -28 in full, as its author heard it: 4608 + 14; so does the intro.
  struct Case {
    const char* name;
    bool tracker;
    int32_t period;
  } cases[] = {
      {"FastTracker v2.00   ", true, 4608 + 16}, {"", true, 4608 + 16},
      {"OpenMPT 1.22.07.19  ", true, 4608 + 16},  {"OpenMPT 1.22.07.18  ", true, 4608 + 14},
      {"FastTracker v 2.00  ", true, 4608 + 14},  {"FastTracker v2.00   ", false, 4608 + 14},
  };
  for (const Case& c : cases) {
    CodeSong s(1);
    if (c.tracker) s.useTrackerProfile();
    s.addInstrument().samples[0]->finetune = -28;
    s.cell(0, 0) = {49, 1, 0, 0, 0};
    s.song()->savedBy = savedByName(c.name);
    s.start();
    s.ticks(1);
    EXPECT_EQ(s.channels[0].period, c.period) << "'" << c.name << "' " << (c.tracker ? "tracker" : "intro");
  }
}

// --- Envelopes ----------------------------------------------------------------------------------

// An instrument's envelope of (x, y) points, on, with a sustain point if one is given.
void setEnvelope(Envelope& e, std::vector<EnvelopePoint> points, int sustain = -1) {
  for (size_t i = 0; i < points.size(); ++i) e.points[i] = points[i];
  e.pointCount = static_cast<uint8_t>(points.size());
  e.flags = e.declaredFlags = static_cast<uint8_t>(kEnvelopeOn | (sustain >= 0 ? kEnvelopeSustain : 0));
  e.sustainPoint = static_cast<uint8_t>(sustain >= 0 ? sustain : 0);
}

TEST(TrackerEnvelopes, TheirFractionsAreHeard) {
  // A volume envelope from 0 to 3 over 168 ticks: at tick 28 it stands at 0.5 (32768 in 16.16),
  // and the voice hears it: a full-volume centred note at 0.5 / 64 of full, a quarter of that a
  // side (1/512). Taken whole it was 0, silent for the segment's first 56 ticks.
  CodeSong s(1);
  s.useTrackerProfile();
  setEnvelope(s.addInstrument().volumeEnvelope, {{0, 0}, {168, 3}});
  s.cell(0, 0) = {49, 1, 0, 0, 0};
  s.start();
  s.ticks(29);
  EXPECT_EQ(s.channels[0].volumeEnvelopeState.accumulator, 32768);
  EXPECT_EQ(s.voices[0].targetGainLeft, 1.0f / 512);
}

TEST(TrackerEnvelopes, APanningEnvelopeHeldAtItsSustainStaysHeldAfterTheKeyOff) {
  // Panning envelope 32 -> 0 over 24 ticks (sustain there) -> 64 over 24 more. Held at the sustain
  // point from tick 24, a key-off at tick 30 leaves it held (0 at tick 40); a key-off at tick 24,
  // the tick it reaches the point, releases it: at tick 40 it is 16 ticks on, 64 x 16 / 24 = 42.67.
  for (const int keyOffRow : {4, 5}) {
    CodeSong s(1);
    s.useTrackerProfile();
    setEnvelope(s.addInstrument().panningEnvelope, {{0, 32}, {24, 0}, {48, 64}}, 1);
    s.cell(0, 0) = {49, 1, 0, 0, 0};
    s.cell(keyOffRow, 0) = {97, 0, 0, 0, 0};
    s.start();
    s.ticks(41);
    EXPECT_EQ(s.channels[0].panningEnvelopeState.value, keyOffRow == 5 ? 0 : 42) << "key-off at tick " << keyOffRow * 6;
  }
}

TEST(TrackerEnvelopes, APanningEnvelopesStepAloneSlidesOverTheTick) {
  // A panning envelope that jumps from the centre to the right at tick 6: the voice's gains slide
  // there over the whole tick (882 frames at 125 BPM) instead of the short ramps. With a volume
  // set on that tick, or a new note, the change takes the short ramps as any other.
  struct Case {
    PatternNote row1;
    int32_t frames;
  } cases[] = {{{0, 0, 0, 0, 0}, 882}, {{0, 0, 0, 0xC, 0x20}, 0}, {{49, 0, 0, 0, 0}, 0}};
  for (const Case& c : cases) {
    CodeSong s(1);
    s.useTrackerProfile();
    setEnvelope(s.addInstrument(100000).panningEnvelope, {{0, 32}, {5, 32}, {6, 64}});
    s.cell(0, 0) = {49, 1, 0, 0, 0};
    s.cell(1, 0) = c.row1;
    s.start();
    s.ticks(6);
    EXPECT_EQ(s.voices[0].gainRampFrames, 0);
    s.ticks(1);
    EXPECT_EQ(s.channels[0].outPanning, 255);
    EXPECT_EQ(s.voices[0].gainRampFrames, c.frames) << int(c.row1.note) << " " << int(c.row1.effect);
  }
}

// --- Notes --------------------------------------------------------------------------------------

TEST(TrackerNotes, RealNotesFromOneBelowCZeroToOneBelowBNine) {
  // Note plus relative note (0-based) from 0 to 118 plays; one a semitone below C-0 plays as C-0
  // (period 7680); further below, or 119 (B-9) and up, the note is not played.
  struct Case {
    uint8_t note;  // 1-based
    int8_t relativeNote;
    bool plays;
    int32_t period;
  } cases[] = {
      {2, -2, true, 7680}, {1, -2, false, 0}, {96, 23, true, 7680 - 118 * 64}, {96, 24, false, 0},
  };
  for (const Case& c : cases) {
    CodeSong s(1);
    s.useTrackerProfile();
    s.addInstrument().samples[0]->relativeNote = c.relativeNote;
    s.cell(0, 0) = {c.note, 1, 0, 0, 0};
    s.start();
    s.ticks(1);
    EXPECT_EQ((s.channels[0].updateFlags & trigger) != 0, c.plays) << int(c.note) << " " << int(c.relativeNote);
    if (c.plays) {
      EXPECT_EQ(s.channels[0].period, c.period) << int(c.note) << " " << int(c.relativeNote);
    }
  }
}

// --- Rows ---------------------------------------------------------------------------------------

TEST(TrackerRows, OneBreakRowDecidesWhereALoopAndABreakOnOneRowGo) {
  // Two patterns of 4 rows at speed 1, E60 on row 0. On row 1 a loop (E61) and a break (D02) on
  // two channels: the break row is one value, set by each in channel order, and the song moves on
  // to the next pattern at it. So the break after the loop starts pattern 1 at row 2; the loop
  // after the break starts it at the loop's row 0. A jump (B01) after the loop clears it to 0 too.
  // The intro (no E6) takes the break's row in both orders.
  struct Case {
    PatternNote first, second;  // channels 0 and 1 of row 1
    std::vector<std::pair<int, int>> rows;  // (order, row) of the first six rows played
  } cases[] = {
      {{0, 0, 0, 0xE, 0x61}, {0, 0, 0, 0xD, 0x02}, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {0, 0}, {0, 1}}},
      {{0, 0, 0, 0xD, 0x02}, {0, 0, 0, 0xE, 0x61}, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}, {1, 3}}},
      {{0, 0, 0, 0xE, 0x62}, {0, 0, 0, 0xB, 0x01}, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}, {1, 3}}},
  };
  for (const Case& c : cases) {
    CodeSong s(2, 4, 2);
    s.useTrackerProfile();
    s.addInstrument();
    s.setOrders({0, 1});
    s.song()->defaultSpeed = 1;
    s.cell(0, 0) = {0, 0, 0, 0xE, 0x60};
    s.cell(1, 0) = c.first;
    s.cell(1, 1) = c.second;
    s.start();
    std::vector<std::pair<int, int>> played;
    for (int t = 0; t < 6; ++t) {
      s.ticks(1);
      played.emplace_back(s.song()->orderPosition, s.song()->row);
    }
    EXPECT_EQ(played, c.rows) << int(c.first.effect) << " then " << int(c.second.effect);
  }
}

// --- Panning ------------------------------------------------------------------------------------

TEST(TrackerPanning, TheColumnsSlideLeftByZeroGoesHardLeft) {
  // The volume column's panning slides have no memory. D0 (left by 0) on a centred note puts the
  // panning at 0 from the row's second tick (the wiki's PanSlideZero, checked on openmpt123 by the
  // earlier study); E0 (right by 0) leaves it at 128. The intro's D0 moves nothing either.
  struct Case {
    uint8_t column;
    bool tracker;
    Ticks panning;  // after each of the row's first three ticks
  } cases[] = {
      {0xD0, true, {128, 0, 0}},
      {0xE0, true, {128, 128, 128}},
      {0xD0, false, {128, 128, 128}},
  };
  for (const Case& c : cases) {
    CodeSong s(1);
    if (c.tracker) s.useTrackerProfile();
    s.addInstrument();
    s.cell(0, 0) = {49, 1, c.column, 0, 0};
    s.start();
    EXPECT_EQ(perTick(s, 3, [](CodeSong& k) { return k.channels[0].panning; }), c.panning)
        << std::hex << int(c.column) << (c.tracker ? " tracker" : " intro");
  }
}

// --- Key-off -----------------------------------------------------------------------------------

TEST(TrackerKeyOff, BesideAnInstrumentNumberItOnlyBringsBackThePlayingSamplesVolume) {
  // C-4 01 at volume 16 (column), then "=== 02": instrument 1 has no volume envelope and a fade-out
  // of 256 a tick; instrument 2 a sustained envelope, panned hard right. The key-off releases
  // instrument 1's note, whose sample's volume (64) and panning (128) come back and then fade:
  // 65536 less 256 on each of the row's 6 ticks. Instrument 2 is only kept for the next note,
  // C-4 without a number on row 2, which plays its sample with instrument 1's envelope still heard.
  CodeSong s(1);
  s.useTrackerProfile();
  s.addInstrument().fadeout = 256;
  Instrument& second = s.addInstrument();
  setEnvelope(second.volumeEnvelope, {{0, 32}, {10, 32}}, 0);
  second.samples[0]->panning = 255;
  s.cell(0, 0) = {49, 1, 0x20, 0, 0};
  s.cell(1, 0) = {97, 2, 0, 0, 0};
  s.cell(2, 0) = {49, 0, 0, 0, 0};
  s.start();
  s.ticks(12);
  const Channel& c = s.channels[0];
  EXPECT_EQ(c.keyOff, 1);
  EXPECT_EQ(c.volume, 64);
  EXPECT_EQ(c.panning, 128);
  EXPECT_EQ(c.fadeoutVolume, 65536 - 6 * 256);
  EXPECT_EQ(c.playingInstrument, 0);
  EXPECT_EQ(c.instrument, 1);
  s.ticks(1);
  EXPECT_EQ(s.channels[0].sample, &s.sample(1));
  EXPECT_EQ(s.channels[0].playingInstrument, 0);
}

TEST(TrackerKeyOff, WithoutAVolumeEnvelopeItCutsAndFadesUnlessAnOlderOpenMptSavedIt) {
  // A key-off on an instrument without a volume envelope (fade-out 256) cuts the volume and
  // releases the note, whose fade-out runs 6 ticks to the row's end. A module saved by an OpenMPT
  // before 1.27.00.49 only has it cut (no release, no fade), unless an instrument number stands
  // beside the key-off. The intro releases and fades, the volume kept (the envelope level cuts it).
  struct Case {
    const char* name;
    bool tracker;
    uint8_t instrument;  // beside the key-off
    int volume, keyOff, fade;
  } cases[] = {
      {"FastTracker v2.00   ", true, 0, 0, 1, 65536 - 6 * 256},
      {"OpenMPT 1.27.00.49  ", true, 0, 0, 1, 65536 - 6 * 256},
      {"OpenMPT 1.27.00.48  ", true, 0, 0, 0, 65536},
      {"OpenMPT 1.27.00.48  ", true, 1, 64, 1, 65536 - 6 * 256},
      {"OpenMPT 1.27.00.48  ", false, 0, 64, 1, 65536 - 6 * 256},
  };
  for (const Case& k : cases) {
    CodeSong s(1);
    if (k.tracker) s.useTrackerProfile();
    s.addInstrument().fadeout = 256;
    s.cell(0, 0) = {49, 1, 0, 0, 0};
    s.cell(1, 0) = {97, k.instrument, 0, 0, 0};
    s.song()->savedBy = savedByName(k.name);
    s.start();
    s.ticks(12);
    const std::string what = std::string("'") + k.name + "' " + (k.tracker ? "tracker" : "intro") +
                             (k.instrument ? " with number" : "");
    EXPECT_EQ(s.channels[0].volume, k.volume) << what;
    EXPECT_EQ(s.channels[0].keyOff, k.keyOff) << what;
    EXPECT_EQ(s.channels[0].fadeoutVolume, k.fade) << what;
  }
}

// --- Tone portamento ----------------------------------------------------------------------------

TEST(TrackerTonePortamento, ANoteBesideASlideNeverStartsAndASlideWithoutATargetRests) {
  // "C-4 01 310" on a channel that has played nothing only sets the slide's target: nothing starts.
  // On another channel a note plays and a slide follows before any note beside a slide has given a
  // target: the period stays where it is (it was slid towards period 0).
  CodeSong s(2);
  s.useTrackerProfile();
  s.addInstrument();
  s.cell(0, 0) = {49, 1, 0, 0x3, 0x10};
  s.cell(0, 1) = {49, 1, 0, 0, 0};
  s.cell(1, 1) = {0, 0, 0, 0x3, 0x10};
  s.start();
  s.ticks(1);
  EXPECT_EQ(s.voices[0].sample, nullptr) << "a note beside a slide starts nothing";
  EXPECT_EQ(s.channels[0].tonePortaTarget, 4608);
  s.ticks(11);
  EXPECT_EQ(s.channels[1].period, 4608) << "no target: no slide";
}

TEST(TrackerTonePortamento, ALandedSlideIsTurnedRoundAndLandsAtOnceFromTheFarSide) {
  // C-4 slid up to G-4 (4160) at 64 a tick lands on row 4's tick 5; portamento down 240 takes it 5
  // x 256 past the target on the other side, and the next slide (300) lands on it on its first
  // tick instead of moving away at 64 a tick.
  CodeSong s(1);
  s.useTrackerProfile();
  s.addInstrument();
  s.cell(0, 0) = {49, 1, 0, 0, 0};
  s.cell(1, 0) = {56, 0, 0, 0x3, 0x10};
  s.cell(2, 0) = {0, 0, 0, 0x3, 0};
  s.cell(3, 0) = {0, 0, 0, 0x2, 0x40};
  s.cell(4, 0) = {0, 0, 0, 0x3, 0};
  s.start();
  s.ticks(18);
  EXPECT_EQ(s.channels[0].period, 4160) << "C-4 to G-4: 448 units, 64 a tick";
  s.ticks(6);
  EXPECT_EQ(s.channels[0].period, 4160 + 5 * 256);
  s.ticks(2);
  EXPECT_EQ(s.channels[0].period, 4160) << "on the slide's first tick";
}

TEST(TrackerTonePortamento, TheTargetKeepsTheChannelsFinetune) {
  // F#5 with E5F plays at finetune +112; an instrument number alone does not reset it, so F#5
  // beside a slide two rows on aims at F#5 at +112: 7680 - 64 x 66 - 112 / 2 (it took the sample's
  // finetune 0: 56 units lower).
  CodeSong s(1);
  s.useTrackerProfile();
  s.addInstrument();
  s.cell(0, 0) = {67, 1, 0, 0xE, 0x5F};
  s.cell(1, 0) = {0, 1, 0, 0, 0};
  s.cell(2, 0) = {67, 0, 0, 0x3, 0x10};
  s.start();
  s.ticks(13);
  EXPECT_EQ(s.channels[0].tonePortaTarget, 7680 - 64 * 66 - 56);
}

TEST(TrackerTonePortamento, TheColumnsSlideOutranksThe3xxAnd9xxBesideIt) {
  // Beside the volume column's M2 (Fx: a speed of 32, 128 units a tick), 3FF's parameter is not
  // read and both slides run at the column's: C-4 to C-5 moves 256 units a tick (3FF read: 1020,
  // landing at once). And 979 beside the column's slide is not even remembered: the next note's
  // 900 starts it from the sample's start (not 0x79 x 256 frames in).
  CodeSong s(1);
  s.useTrackerProfile();
  s.addInstrument(100000);
  s.cell(0, 0) = {49, 1, 0, 0, 0};
  s.cell(1, 0) = {61, 0, 0xF2, 0x3, 0xFF};
  s.cell(2, 0) = {49, 1, 0xF9, 0x9, 0x79};
  s.cell(3, 0) = {49, 1, 0, 0x9, 0x00};
  s.start();
  s.ticks(8);
  EXPECT_EQ(s.channels[0].period, 4608 - 256);
  s.ticks(11);
  EXPECT_TRUE(s.channels[0].updateFlags & trigger);
  EXPECT_EQ(s.voices[0].position, 0);
}

// --- Arpeggio -----------------------------------------------------------------------------------

TEST(TrackerArpeggio, TheNearestNoteAndNoHigherThanNote96) {
  // After a slide of 340 units (5.3 semitones) up from C-4, arpeggio 0C0 plays the nearest note (5
  // semitones up) and 12 more: period 4608 - 17 x 64. A real note of 110 (D-6 with relative note
  // +36) with arpeggio 030 sounds note 96 at finetune 0: the arpeggio's notes end there.
  CodeSong s(1);
  s.useTrackerProfile();
  s.addInstrument();
  s.addInstrument().samples[0]->relativeNote = 36;
  s.cell(0, 0) = {49, 1, 0, 0x1, 0x11};
  s.cell(1, 0) = {0, 0, 0, 0x0, 0xC0};
  s.cell(2, 0) = {75, 2, 0, 0x0, 0x30};
  s.start();
  s.ticks(6);
  ASSERT_EQ(s.channels[0].period, 4608 - 340);
  s.ticks(3);  // the row's tick 2: 4 ticks left, the first note
  EXPECT_EQ(s.channels[0].period + s.channels[0].periodDelta, 4608 - 17 * 64);
  s.ticks(6);
  EXPECT_EQ(s.channels[0].period, 7680 - 110 * 64);
  EXPECT_EQ(s.channels[0].period + s.channels[0].periodDelta, 7680 - 96 * 64);
}

// --- Vibrato and tremolo -------------------------------------------------------------------------

TEST(TrackerVibrato, BothColumnsMoveTheWaveTwiceAndTheLaterIsHeard) {
  // Volume column BF beside 440 (speed 4, the column's depth 15): each tick runs both vibratos, so
  // the wave moves 8 a tick, and the tick's offset is the second one's, not the sum. On tick 2 the
  // first reads position 8 (84 units), the second position 12: 235 x 15 >> 5 = 110.
  CodeSong s(1);
  s.useTrackerProfile();
  s.addInstrument();
  s.cell(0, 0) = {49, 1, 0xBF, 0x4, 0x40};
  s.start();
  s.ticks(3);
  EXPECT_EQ(s.channels[0].vibratoPosition, 16);
  EXPECT_EQ(s.channels[0].periodDelta, 110);
}

TEST(TrackerVibrato, TheDepthKeepsItsLowestBits) {
  // A ramp vibrato (E41) of depth 15 at position 4 (wave 32): 32 x 15 >> 5 = 15 period units (the
  // lowest two bits cleared gave 12).
  CodeSong s(1);
  s.useTrackerProfile();
  s.addInstrument();
  s.cell(0, 0) = {49, 1, 0, 0xE, 0x41};
  s.cell(1, 0) = {0, 0, 0, 0x4, 0x4F};
  s.start();
  s.ticks(9);  // row 1: its tick, tick 1 (position 0, then 4), tick 2 (position 4)
  EXPECT_EQ(s.channels[0].periodDelta, 15);
}

TEST(TrackerTremolo, TheRampTurnsWithTheVibratosHalfOfItsWave) {
  // A ramp tremolo (E71) of depth 15 at position 7 on a volume of 32: 7 x 8 = 56, 56 x 15 >> 6 = 13
  // up. With the vibrato's wave in its second half (a row of 481 before: 5 x 8 past its start, at
  // -24) the ramp is turned upside down: 255 - 56 = 199, 46 up, held at 64 (32 up).
  for (const bool vibratoFirst : {false, true}) {
    CodeSong s(1);
    s.useTrackerProfile();
    s.addInstrument();
    s.cell(0, 0) = {49, 1, 0x30, 0xE, 0x71};
    if (vibratoFirst) s.cell(1, 0) = {0, 0, 0, 0x4, 0x81};
    s.cell(2, 0) = {0, 0, 0, 0x7, 0x7F};
    s.start();
    s.ticks(15);
    EXPECT_EQ(s.channels[0].volumeDelta, vibratoFirst ? 32 : 13);
  }
}

// --- Note delays ---------------------------------------------------------------------------------

TEST(TrackerNoteDelay, BesideNoNoteItPlaysTheLastNoteWithTheNewInstrument) {
  // "... 02 ED1" after "C-4 01": the empty cell stands for the channel's last note, so on tick 1
  // of the row C-4 starts again with instrument 2's sample (a sample tuned a fifth up: its period
  // is C-4's less 7 semitones of 64 units).
  CodeSong s(1);
  s.useTrackerProfile();
  s.addInstrument();
  s.addInstrument().samples[0]->relativeNote = 7;
  s.cell(0, 0) = {49, 1, 0, 0, 0};
  s.cell(1, 0) = {0, 2, 0, 0xE, 0xD1};
  s.start();
  s.ticks(7);
  EXPECT_FALSE(s.channels[0].updateFlags & trigger) << "held back on the row's tick";
  s.ticks(1);
  EXPECT_TRUE(s.channels[0].updateFlags & trigger);
  EXPECT_EQ(s.voices[0].sample, &s.sample(1));
  EXPECT_EQ(s.channels[0].period, 4608 - 7 * 64);
}

TEST(TrackerNoteDelay, TheDelayedCellStartsTheEnvelopesAgainWhateverItHolds) {
  // An instrument whose volume envelope falls from 64 to 0 in two ticks; on the next row a key-off
  // delayed by 2 ticks ("=== ED2"). On its tick the envelope starts again (64) with the key down:
  // nothing is released. Without a volume envelope the key-off still cuts the volume.
  for (const bool withEnvelope : {true, false}) {
    CodeSong s(1);
    s.useTrackerProfile();
    Instrument& in = s.addInstrument(100000);
    if (withEnvelope) {
      in.volumeEnvelope.points[0] = {0, 64};
      in.volumeEnvelope.points[1] = {2, 0};
      in.volumeEnvelope.pointCount = 2;
      in.volumeEnvelope.flags = in.volumeEnvelope.declaredFlags = kEnvelopeOn;
    }
    s.cell(0, 0) = {49, 1, 0, 0, 0};
    s.cell(1, 0) = {97, 0, 0, 0xE, 0xD2};
    s.start();
    s.ticks(8);
    const Channel& c = s.channels[0];
    if (withEnvelope) {
      ASSERT_EQ(c.volumeEnvelopeState.value, 0) << "the envelope has ended";
    }
    s.ticks(1);  // tick 2 of row 1
    EXPECT_EQ(c.keyOff, 0) << withEnvelope;
    EXPECT_EQ(c.fadeoutVolume, 65536) << withEnvelope;
    EXPECT_EQ(c.volumeEnvelopeState.value, 64) << withEnvelope;
    EXPECT_EQ(c.volume, withEnvelope ? 64 : 0);
  }
}

TEST(TrackerNoteDelay, BesideAPatternDelayItPlaysOnEveryRepeat) {
  // ED1 beside EE2: the row is played three times, and the delayed note on tick 1 of each.
  CodeSong s(2);
  s.useTrackerProfile();
  s.addInstrument();
  s.cell(0, 0) = {49, 1, 0, 0xE, 0xD1};
  s.cell(0, 1) = {0, 0, 0, 0xE, 0xE2};
  s.start();
  EXPECT_EQ(triggeredTicks(s, 24), (Ticks{1, 7, 13}));
}

TEST(TrackerNoteDelay, BesideTheVolumeColumnsSlideItIsANoteAndTheSlideRestsOnItsTick) {
  // C-4, then G-4 under the volume column's FF (960 units a tick) lands on G-4 (4160) at once. On
  // the next row E-4 (4352) delayed by 3 beside FF: on its tick it sounds as a note (E-4, the
  // slide resting), and on the next the slide takes it back to its old target, G-4.
  CodeSong s(1);
  s.useTrackerProfile();
  s.addInstrument();
  s.cell(0, 0) = {49, 1, 0, 0, 0};
  s.cell(1, 0) = {56, 0, 0xFF, 0, 0};
  s.cell(2, 0) = {53, 0, 0xFF, 0xE, 0xD3};
  s.start();
  const Ticks periods = perTick(s, 17, [](CodeSong& c) { return c.channels[0].period; });
  EXPECT_EQ(periods[7], 4160) << "G-4 reached";
  EXPECT_EQ(periods[15], 4352) << "E-4 on its tick";
  EXPECT_EQ(periods[16], 4160) << "back at the target the row before gave";
}

TEST(TrackerNoteDelay, ADelayedKeyOffTakesTheColumnsVolumeButNotItsPanning) {
  // A centred note, then "=== C0 ED2" (the volume column's panning hard left): the note stays
  // centred. "=== 30 ED2" takes its volume (32).
  struct Case {
    uint8_t column;
    int32_t panning, volume;
  } cases[] = {{0xC0, 128, 64}, {0x30, 128, 32}};
  for (const Case& c : cases) {
    CodeSong s(1);
    s.useTrackerProfile();
    Instrument& in = s.addInstrument(100000);
    in.volumeEnvelope.points[0] = {0, 64};
    in.volumeEnvelope.points[1] = {10, 64};
    in.volumeEnvelope.pointCount = 2;
    in.volumeEnvelope.flags = in.volumeEnvelope.declaredFlags = kEnvelopeOn;
    s.cell(0, 0) = {49, 1, 0, 0, 0};
    s.cell(1, 0) = {97, 0, c.column, 0xE, 0xD2};
    s.start();
    s.ticks(9);
    EXPECT_EQ(s.channels[0].panning, c.panning) << int(c.column);
    EXPECT_EQ(s.channels[0].volume, c.volume) << int(c.column);
  }
}

}  // namespace
