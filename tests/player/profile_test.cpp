// The playback profile as a set of switches: each flag, turned on its own in the intro's profile,
// changes the one behaviour it names and nothing that the case looks at besides. The figures are
// the intro's with the flag as it is, then with the flag turned.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/player/test_rows_song.h"

using namespace vantrel;

namespace {

using rowtest::CodeSong;

struct FlagCase {
  const char* flag;
  std::function<void(PlaybackProfile&)> turn;
  std::function<void(CodeSong&)> build;  // one channel, one instrument, before start()
  int ticks;
  std::function<int32_t(CodeSong&)> probe;
  int32_t intro;   // what the intro's profile gives
  int32_t turned;  // what it gives with the flag turned
  const char* why;
};

int32_t play(const FlagCase& c, const PlaybackProfile& profile) {
  CodeSong s(1);
  s.addInstrument(100000);
  c.build(s);
  s.useProfile(profile);
  s.start();
  s.ticks(c.ticks);
  return c.probe(s);
}

TEST(ProfileFlags, EachFlagChangesItsOwnBehaviour) {
  const FlagCase cases[] = {
      {"speedZeroIsIgnored", [](PlaybackProfile& p) { p.speedZeroIsIgnored = true; },
       [](CodeSong& s) { s.cell(0, 0) = {49, 1, 0, 0x0F, 0x00}; }, 1,
       [](CodeSong& s) { return s.song()->speed; }, 0, 6, "F00: speed 0, or the header's 6 kept"},
      {"volumeColumnSlidesOnTickZero", [](PlaybackProfile& p) { p.volumeColumnSlidesOnTickZero = false; },
       [](CodeSong& s) { s.cell(0, 0) = {49, 1, 0x65, 0, 0}; }, 1,
       [](CodeSong& s) { return s.channels[0].volume; }, 59, 64, "volume column 65 on the row's tick: 64 − 5, or not yet"},
      {"keyOffEffectWaitsForItsTick", [](PlaybackProfile& p) { p.keyOffEffectWaitsForItsTick = true; },
       [](CodeSong& s) { s.cell(0, 0) = {49, 1, 0, 0x14, 3}; }, 3,
       [](CodeSong& s) { return s.channels[0].keyOff; }, 1, 0, "K03 after ticks 0..2: released at once, or on tick 3"},
      {"extendedCommands", [](PlaybackProfile& p) { p.extendedCommands = extendedCommand(0x1); },
       [](CodeSong& s) { s.cell(0, 0) = {49, 1, 0, 0x0E, 0x14}; }, 1,
       [](CodeSong& s) { return s.channels[0].period; }, 4608, 4608 - 16, "E14: nothing, or 4 × 4 units up once"},
      {"arpeggioFromTicksLeft", [](PlaybackProfile& p) { p.arpeggioFromTicksLeft = true; },
       [](CodeSong& s) { s.cell(0, 0) = {49, 1, 0, 0x00, 0x37}; }, 2,
       [](CodeSong& s) { return s.channels[0].periodDelta; }, 192, 448,
       "037 on tick 1 of 6: tick mod 3 = 1 (3 semitones), or 5 ticks left mod 3 = 2 (7)"},
      {"linearDeltaRaisesPitch", [](PlaybackProfile& p) { p.linearDeltaRaisesPitch = false; },
       [](CodeSong& s) { s.cell(0, 0) = {49, 1, 0, 0x00, 0x37}; }, 2,
       [](CodeSong& s) { return s.channels[0].periodDelta; }, 192, -192,
       "3 semitones up: +192 read as a higher pitch, or -192 added to the period"},
      {"retrigRemembersNibblesApart", [](PlaybackProfile& p) { p.retrigRemembersNibblesApart = true; },
       [](CodeSong& s) {
         s.cell(0, 0) = {49, 1, 0, 0x1B, 0x84};
         s.cell(1, 0) = {0, 0, 0, 0x1B, 0x03};
       },
       7, [](CodeSong& s) { return s.channels[0].retrigVolume; }, 0, 8, "R03 after R84: volume code 0, or 8 kept"},
      {"onePointEnvelopeIsOff", [](PlaybackProfile& p) { p.onePointEnvelopeIsOff = false; },
       [](CodeSong& s) {
         Envelope& e = s.addInstrument(100000).volumeEnvelope;
         e.points[0] = {0, 32};
         e.pointCount = 1;
         e.declaredFlags = kEnvelopeOn;  // flags stays 0, as the loader leaves a one-point envelope
         s.cell(0, 0) = {49, 2, 0, 0, 0};
       },
       1, [](CodeSong& s) { return s.channels[0].volumeEnvelopeState.value; }, 64, 32,
       "one point at 32: no envelope (full level), or a constant 32"},
      {"sampleOffsetNeedsNote", [](PlaybackProfile& p) { p.sampleOffsetNeedsNote = true; },
       [](CodeSong& s) {
         s.cell(0, 0) = {49, 1, 0, 0, 0};
         s.cell(1, 0) = {0, 0, 0, 0x09, 0xFF};  // 65280 frames: inside the 100000-frame sample
         s.sample(0).length = s.sample(0).loopLength = 60000;
       },
       7, [](CodeSong& s) { return s.voices[0].sample != nullptr ? 1 : 0; }, 0, 1,
       "9FF past the end without a note: the voice stops, or the offset is only remembered"},
      {"tremorOnTickZero", [](PlaybackProfile& p) { p.tremorOnTickZero = false; },
       [](CodeSong& s) { s.cell(0, 0) = {49, 1, 0, 0x1D, 0x11}; }, 1,
       [](CodeSong& s) { return s.channels[0].tremorCounter; }, 1, 0, "T11 on the row's tick: counted, or not"},
  };
  for (const FlagCase& c : cases) {
    PlaybackProfile turned = introProfile;
    c.turn(turned);
    EXPECT_EQ(play(c, introProfile), c.intro) << c.flag << ": " << c.why;
    EXPECT_EQ(play(c, turned), c.turned) << c.flag << " turned: " << c.why;
  }
}

}  // namespace
