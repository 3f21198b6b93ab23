// The continuous effects between rows, the wave steps, envelopes, fade-out and auto-vibrato,
// driven through tickSong on songs built in code (or on a single channel where that is clearer).
#include <gtest/gtest.h>

#include <vector>

#include "tests/player/test_rows_song.h"

using namespace vantrel;

namespace {

using rowtest::CodeSong;

// Runs one row of `speed` ticks and returns what `probe` read after each tick.
template <typename Probe>
std::vector<int32_t> perTick(CodeSong& s, int count, Probe probe) {
  std::vector<int32_t> seen;
  for (int i = 0; i < count; ++i) {
    s.ticks(1);
    seen.push_back(probe());
  }
  return seen;
}

TEST(TickEffects, ArpeggioLinear) {
  // 0x37 at speed 6: ticks 1 and 4 add 3 semitones (192), ticks 2 and 5 add 7 (448).
  CodeSong s(1);
  s.addInstrument();
  s.cell(0, 0) = {49, 1, 0, 0, 0x37};
  s.start();
  EXPECT_EQ(perTick(s, 6, [&] { return s.channels[0].periodDelta; }),
            (std::vector<int32_t>{0, 192, 448, 0, 192, 448}));
}

TEST(TickEffects, ArpeggioAmigaIsANegativePeriodOffset) {
  CodeSong s(1);
  s.addInstrument();
  s.cell(0, 0) = {49, 1, 0, 0, 0x37};
  s.song()->flags = 0;
  s.start();
  const std::vector<int32_t> seen = perTick(s, 3, [&] { return s.channels[0].periodDelta; });
  EXPECT_EQ(seen[1], amigaPeriod(51, 0) - 1712) << "three semitones above note 48";
  EXPECT_EQ(seen[2], amigaPeriod(55, 0) - 1712) << "seven semitones above";
  EXPECT_LT(seen[1], 0);
}

TEST(TickEffects, PortamentoLimits) {
  // Up at speed 0xFF moves 1020 units per tick and stops at period 56; down has no ceiling.
  CodeSong s(2);
  s.addInstrument();
  s.cell(0, 0) = {49, 1, 0, 1, 0xFF};
  s.cell(0, 1) = {49, 1, 0, 2, 0xFF};
  s.start();
  s.ticks(1);
  EXPECT_EQ(s.channels[0].period, 4608);
  s.ticks(5);
  EXPECT_EQ(s.channels[0].period, 56) << "4608 − 5 × 1020 would be −492";
  EXPECT_EQ(s.channels[1].period, 4608 + 5 * 1020);
}

TEST(TickEffects, EndlessSlideDownStopsAtABound) {
  // One row of 30000 ticks sliding down 1020 units each: far past the 100 Hz floor the period
  // stops at a bound instead of overflowing.
  CodeSong s(1);
  s.addInstrument();
  s.cell(0, 0) = {49, 1, 0, 2, 0xFF};
  s.song()->defaultSpeed = 30000;
  s.start();
  s.ticks(20000);
  EXPECT_EQ(s.channels[0].period, introProfile.highestPeriod);
  EXPECT_EQ(s.voices[0].incrementFraction, static_cast<uint32_t>((100ull << 32) / 44100));
}

TEST(TickEffects, TonePortamentoLandsOnTheTarget) {
  // Speed 0x10 moves 64 units per tick; from note 48 (4608) to note 60 (3840) takes 12 ticks
  // over three rows, and the voice is never restarted.
  CodeSong s(1);
  s.addInstrument(100000);
  s.cell(0, 0) = {49, 1, 0, 0, 0};
  s.cell(1, 0) = {61, 0, 0, 3, 0x10};
  s.cell(2, 0) = {0, 0, 0, 3, 0};
  s.cell(3, 0) = {0, 0, 0, 3, 0};
  s.start();
  s.ticks(6);
  s.voices[0].position = 500;  // stands in for the mixer having played on
  std::vector<int32_t> periods = perTick(s, 18, [&] { return s.channels[0].period; });
  EXPECT_EQ(periods[0], 4608) << "tick 0 of the slide row only sets the target";
  EXPECT_EQ(periods[1], 4608 - 64);
  EXPECT_EQ(periods[6], 4608 - 5 * 64) << "tick 0 of the next row does not step";
  EXPECT_EQ(periods[13], 3840 + 64) << "one step before the target";
  EXPECT_EQ(periods[14], 3840) << "the twelfth step lands on it";
  EXPECT_EQ(periods[17], 3840) << "and stays, without overshooting";
  EXPECT_EQ(s.voices[0].position, 500) << "tone portamento never retriggers";
  EXPECT_EQ(s.channels[0].note, 48) << "the slide row's note is not taken over";
}

TEST(TickEffects, VibratoValues) {
  struct Case {
    int8_t position;
    uint8_t depth;
    int32_t delta;
    const char* why;
  } cases[] = {
      {16, 8, -60, "255 × 8 >> 5 = 63, low two bits cleared"},
      {-16, 8, 60, "negative phases raise the delta"},
      {0, 15, 0, "the sine is 0 at phase 0"},
      {16, 15, -116, "the deepest vibrato: 119 → 116"},
      {8, 4, -20, "phase 8 has magnitude 181: 724 >> 5 = 22 → 20"},
  };
  for (const auto& c : cases) {
    Channel channel{};
    channel.vibratoPosition = c.position;
    channel.vibratoDepth = c.depth;
    applyVibrato(channel, introProfile);
    EXPECT_EQ(channel.periodDelta, c.delta) << c.why;
    EXPECT_EQ(channel.vibratoPosition, c.position) << "applying does not move the phase";
    EXPECT_TRUE(channel.updateFlags & frequencyChanged);
  }
  Channel channel{};
  channel.vibratoPosition = 28;
  channel.vibratoSpeed = 8;
  advanceVibrato(channel);
  EXPECT_EQ(channel.vibratoPosition, -28) << "36 wraps by 64";
}

TEST(TickEffects, TremoloKeepsVolumeInRange) {
  Channel channel{};
  channel.volume = 20;
  channel.tremoloDepth = 15;
  channel.tremoloPosition = 16;
  channel.tremoloSpeed = 4;
  applyTremolo(channel, introProfile);
  EXPECT_EQ(channel.volumeDelta, 44) << "15 × 255 >> 6 = 59 would pass 64; 64 − 20";
  EXPECT_EQ(channel.tremoloPosition, 20);
  channel.tremoloPosition = -16;
  applyTremolo(channel, introProfile);
  EXPECT_EQ(channel.volumeDelta, -20) << "−59 would pass 0; −volume";
  channel.volume = 40;
  channel.tremoloDepth = 4;
  channel.tremoloPosition = 30;
  applyTremolo(channel, introProfile);
  EXPECT_EQ(channel.volumeDelta, 4 * 49 >> 6) << "phase 30 has magnitude 49";
  EXPECT_EQ(channel.tremoloPosition, 30 + 4 - 64);
}

TEST(TickEffects, TremoloOffsetStaysWhenTheEffectEnds) {
  CodeSong s(1);
  s.addInstrument();
  s.cell(0, 0) = {49, 1, 0x30, 7, 0x48};  // volume 32, tremolo speed 4 depth 8
  s.cell(1, 0) = {0, 0, 0, 0, 0};
  s.start();
  s.ticks(6);
  const int32_t lastDelta = s.channels[0].volumeDelta;
  ASSERT_NE(lastDelta, 0);
  s.ticks(1);
  EXPECT_EQ(s.channels[0].volume, 32 + lastDelta);
}

TEST(TickEffects, TremorOnAndOff) {
  // 0x21: on for 3 ticks, off for 2, running on across rows (speed 3).
  CodeSong s(1);
  s.addInstrument();
  s.cell(0, 0) = {49, 1, 0, 29, 0x21};
  s.cell(1, 0) = {0, 0, 0, 29, 0};
  s.cell(2, 0) = {0, 0, 0, 29, 0};
  s.song()->defaultSpeed = 3;
  s.start();
  EXPECT_EQ(perTick(s, 9, [&] { return s.channels[0].volumeDelta; }),
            (std::vector<int32_t>{0, 0, 0, -64, -64, 0, 0, 0, -64}));
}

TEST(TickEffects, TremorWithoutParametersIsSilent) {
  CodeSong s(1);
  s.addInstrument();
  s.cell(0, 0) = {49, 1, 0, 29, 0};
  s.start();
  EXPECT_EQ(perTick(s, 4, [&] { return s.channels[0].volumeDelta; }),
            (std::vector<int32_t>{-64, -64, -64, -64}))
      << "on and off times are 0: the counter is always past the on time";
}

TEST(TickEffects, MultiRetrigger) {
  // 0x83 at speed 6: due when tick mod 3 = 0, and tick 0 is the row's own; so tick 3 only.
  CodeSong s(1);
  s.addInstrument();
  s.cell(0, 0) = {49, 1, 0, 27, 0x83};
  s.start();
  s.ticks(1);
  std::vector<int32_t> triggered = perTick(s, 5, [&] { return s.channels[0].updateFlags & trigger; });
  EXPECT_EQ(triggered, (std::vector<int32_t>{0, 0, trigger, 0, 0}));

  struct Case {
    uint8_t code;
    int32_t before;
    int32_t after;
    const char* why;
  } cases[] = {
      {0x6, 64, 42, "two thirds, truncated"},
      {0xE, 40, 60, "one and a half"},
      {0xF, 40, 64, "doubled, limited to 64"},
      {0x5, 10, 0, "−16, limited to 0"},
      {0x8, 33, 33, "unchanged"},
      {0x7, 33, 16, "halved by a shift"},
  };
  for (const auto& c : cases) {
    CodeSong r(1);
    r.addInstrument();
    r.cell(0, 0) = {49, 1, static_cast<uint8_t>(0x10 + c.before), 27,
                    static_cast<uint8_t>(c.code << 4 | 1)};
    r.start();
    r.ticks(2);
    EXPECT_EQ(r.channels[0].volume, c.after) << c.why;
  }
}

TEST(TickEffects, GlobalVolumeSlideReachesVoicesOnlyWhenRecomputed) {
  CodeSong s(2);
  s.addInstrument();
  s.cell(0, 0) = {49, 1, 0, 17, 0x0F};
  s.cell(0, 1) = {49, 1, 0, 0, 0};
  s.start();
  s.ticks(1);
  const int32_t rowVolume = s.voices[1].volume;
  EXPECT_EQ(rowVolume, 127);
  s.ticks(2);
  EXPECT_EQ(s.song()->globalVolume, 64 - 2 * 15) << "15 per tick after tick 0";
  EXPECT_EQ(s.voices[1].volume, rowVolume) << "a channel with nothing to recompute keeps its volume";
  s.ticks(4);
  EXPECT_EQ(s.song()->globalVolume, 0);
  EXPECT_EQ(s.voices[1].volume, 0) << "the next row recomputes every channel";
}

TEST(TickEffects, VolumeColumnSlideEveryTickOrOnce) {
  // 0x65 lowers by 5 on every tick of a speed-6 row (30 in all); 0x85 only on tick 0.
  CodeSong s(2);
  s.addInstrument();
  s.cell(0, 0) = {49, 1, 0x65, 0, 0};
  s.cell(0, 1) = {49, 1, 0x85, 0, 0};
  s.start();
  s.ticks(6);
  EXPECT_EQ(s.channels[0].volume, 64 - 30);
  EXPECT_EQ(s.channels[1].volume, 64 - 5);
}

TEST(TickEffects, VolumeSlideHighNibbleWins) {
  CodeSong s(2);
  s.addInstrument();
  s.cell(0, 0) = {49, 1, 0x30, 10, 0x34};  // both nibbles: up by 3
  s.cell(0, 1) = {49, 1, 0x30, 10, 0x04};
  s.start();
  s.ticks(6);
  EXPECT_EQ(s.channels[0].volume, 32 + 15);
  EXPECT_EQ(s.channels[1].volume, 32 - 20);
}

TEST(TickEffects, PanningSlideIsLimited) {
  CodeSong s(1);
  s.addInstrument();
  s.cell(0, 0) = {49, 1, 0, 25, 0xF0};
  s.cell(1, 0) = {0, 0, 0, 25, 0};  // the remembered speed
  s.start();
  s.ticks(6);
  EXPECT_EQ(s.channels[0].panning, 128 + 5 * 15);
  s.ticks(6);
  EXPECT_EQ(s.channels[0].panning, 255) << "203 + 75 passes the limit";
}

Envelope makeEnvelope(std::vector<EnvelopePoint> points, uint8_t flags, uint8_t sustain = 0,
                      uint8_t loopStart = 0, uint8_t loopEnd = 0) {
  Envelope e{};
  for (size_t i = 0; i < points.size(); ++i) e.points[i] = points[i];
  e.pointCount = static_cast<uint8_t>(points.size());
  e.flags = flags;
  e.sustainPoint = sustain;
  e.loopStart = loopStart;
  e.loopEnd = loopEnd;
  return e;
}

TEST(Envelopes, StepsToTheLastPoint) {
  // (0, 0) → (4, 64): 0, 16, 32, 48, 64 on five consecutive ticks, then done.
  CodeSong s(1);
  s.addInstrument().volumeEnvelope = makeEnvelope({{0, 0}, {4, 64}}, kEnvelopeOn);
  s.cell(0, 0) = {49, 1, 0, 0, 0};
  s.start();
  EXPECT_EQ(perTick(s, 6, [&] { return s.channels[0].volumeEnvelopeState.value; }),
            (std::vector<int32_t>{0, 16, 32, 48, 64, 64}));
  EXPECT_EQ(s.channels[0].volumeEnvelopeState.done, 1);
}

TEST(Envelopes, SustainHoldsUntilKeyOff) {
  CodeSong s(1);
  s.addInstrument().volumeEnvelope =
      makeEnvelope({{0, 0}, {2, 64}, {4, 0}}, kEnvelopeOn | kEnvelopeSustain, 1);
  s.cell(0, 0) = {49, 1, 0, 0, 0};
  s.cell(1, 0) = {0, 0, 0, 20, 0};  // K on tick 0 of row 1
  s.start();
  EXPECT_EQ(perTick(s, 6, [&] { return s.channels[0].volumeEnvelopeState.value; }),
            (std::vector<int32_t>{0, 32, 64, 64, 64, 64}));
  EXPECT_EQ(perTick(s, 3, [&] { return s.channels[0].volumeEnvelopeState.value; }),
            (std::vector<int32_t>{64, 32, 0}))
      << "released on the key-off tick itself, then down to the last point";
}

TEST(Envelopes, LoopReturnsToTheLoopStart) {
  // Loop from point 3 to point 5: on reaching point 5's tick the value jumps to point 3's.
  const Envelope e = makeEnvelope({{0, 0}, {1, 10}, {2, 20}, {3, 30}, {5, 50}, {7, 60}, {9, 0}},
                                  kEnvelopeOn | kEnvelopeLoop, 0, 3, 5);
  Channel channel{};
  EnvelopeState state{};
  std::vector<int32_t> values;
  for (int i = 0; i < 12; ++i) {
    stepEnvelope(channel, state, e, volumeChanged);
    values.push_back(state.value);
  }
  EXPECT_EQ(values, (std::vector<int32_t>{0, 10, 20, 30, 40, 50, 55, 30, 40, 50, 55, 30}));
  EXPECT_EQ(state.done, 0) << "a loop keeps the envelope from finishing";
}

TEST(Envelopes, OutOfRangeIndicesAreNotFollowed) {
  // A loop end beyond the points is ignored and 200 "points" are taken as the 12 stored.
  Envelope e = makeEnvelope({{0, 0}, {2, 64}}, kEnvelopeOn | kEnvelopeLoop | kEnvelopeSustain, 40,
                            0, 200);
  e.pointCount = 200;
  Channel channel{};
  EnvelopeState state{};
  for (int i = 0; i < 100; ++i) stepEnvelope(channel, state, e, volumeChanged);
  EXPECT_LE(state.point, 12);
  setEnvelopePosition(state, e, 5000);
  EXPECT_EQ(state.done, 1) << "past every stored point: the last stored point's value";
  EXPECT_EQ(state.value, 0);
}

TEST(Envelopes, BackwardPointsExtrapolateWithoutOverflow) {
  // The third point lies before the second: the segment never ends. The value saturates instead
  // of wrapping the 32-bit accumulator.
  const Envelope e = makeEnvelope({{0, 0}, {10, 64}, {5, 0}}, kEnvelopeOn);
  Channel channel{};
  EnvelopeState state{};
  for (int i = 0; i < 100000; ++i) stepEnvelope(channel, state, e, volumeChanged);
  EXPECT_EQ(state.value, 32767);
}

TEST(Envelopes, PointValuesBeyondSixteenBitsSaturate) {
  // y is read as 16 unsigned bits; 60000 × 65536 does not fit the 16.16 accumulator.
  const Envelope e = makeEnvelope({{0, 60000}, {4, 0}}, kEnvelopeOn);
  Channel channel{};
  EnvelopeState state{};
  stepEnvelope(channel, state, e, volumeChanged);
  EXPECT_EQ(state.value, 32767);
}

TEST(Envelopes, SetPositionEffect) {
  // L at 2 on (0, 0) → (4, 64): half way, 32, approaching point 1.
  CodeSong s(1);
  s.addInstrument().volumeEnvelope = makeEnvelope({{0, 0}, {4, 64}}, kEnvelopeOn);
  s.cell(0, 0) = {49, 1, 0, 21, 2};
  s.cell(1, 0) = {0, 0, 0, 21, 9};
  s.start();
  s.ticks(1);
  EXPECT_EQ(s.channels[0].volumeEnvelopeState.value, 32);
  EXPECT_EQ(s.channels[0].volumeEnvelopeState.point, 1);
  EXPECT_EQ(s.channels[0].volumeEnvelopeState.tick, 2);
  s.ticks(1);
  EXPECT_EQ(s.channels[0].volumeEnvelopeState.value, 48);
  s.ticks(5);
  EXPECT_EQ(s.channels[0].volumeEnvelopeState.value, 64) << "past the last point";
  EXPECT_EQ(s.channels[0].volumeEnvelopeState.done, 1);
}

TEST(KeyOff, WithoutEnvelopeCutsAtOnce) {
  CodeSong s(1);
  s.addInstrument();
  s.cell(0, 0) = {49, 1, 0, 0, 0};
  s.cell(1, 0) = {255, 0, 0, 0, 0};
  s.start();
  s.ticks(6);
  EXPECT_EQ(s.voices[0].volume, 127);
  s.ticks(1);
  EXPECT_EQ(s.voices[0].volume, 0) << "silent on the key-off row itself";
}

TEST(KeyOff, WithEnvelopeFadesOnEveryTick) {
  CodeSong s(1);
  Instrument& in = s.addInstrument();
  in.volumeEnvelope = makeEnvelope({{0, 64}, {10, 64}}, kEnvelopeOn);
  in.fadeout = 0x1000;
  s.cell(0, 0) = {49, 1, 0, 0, 0};
  s.cell(1, 0) = {255, 0, 0, 0, 0};
  s.start();
  s.ticks(6);
  EXPECT_EQ(perTick(s, 4, [&] { return s.channels[0].fadeoutVolume; }),
            (std::vector<int32_t>{65536 - 0x1000, 65536 - 0x2000, 65536 - 0x3000, 65536 - 0x4000}))
      << "the row tick counts too";
  s.ticks(20);
  EXPECT_EQ(s.channels[0].fadeoutVolume, 0) << "not below 0";
  EXPECT_EQ(s.voices[0].volume, 0);
}

TEST(KeyOff, EffectKWithAnyParameter) {
  CodeSong s(1);
  s.addInstrument();
  s.cell(0, 0) = {49, 1, 0, 20, 0x37};
  s.start();
  s.ticks(1);
  EXPECT_EQ(s.channels[0].keyOff, 1);
}

TEST(AutoVibrato, SquareWave) {
  // Square, depth 8, rate 64, no sweep: 64 × 8 >> 6 = ±8, a quarter wave per tick.
  CodeSong s(1);
  Instrument& in = s.addInstrument();
  in.vibratoType = 1;
  in.vibratoDepth = 8;
  in.vibratoRate = 64;
  s.cell(0, 0) = {49, 1, 0, 0, 0};
  s.start();
  EXPECT_EQ(perTick(s, 5, [&] { return s.channels[0].periodDelta; }),
            (std::vector<int32_t>{8, 8, -8, -8, 8}));
}

TEST(AutoVibrato, WaveValues) {
  // Depth 64 makes periodDelta the wave value itself (64 × w >> 6).
  struct Case {
    uint8_t type;
    int32_t position;
    int32_t wave;
  } cases[] = {
      {0, 0, 0},     {0, 32, 45},   {0, 64, 63},   {0, 128, 0},   {0, 192, -63},
      {1, 127, 64},  {1, 128, -64}, {2, 0, 0},     {2, 1, -1},    {2, 127, -64},
      {2, 128, 64},  {2, 255, 0},   {3, 0, 0},     {3, 127, 63},  {3, 128, 64},
      {3, 129, -64}, {3, 255, -1},  {4, 64, 0},    {255, 64, 0},  // no XM waveform: none
  };
  for (const auto& c : cases) {
    Instrument in{};
    in.vibratoType = c.type;
    in.vibratoDepth = 64;
    Channel channel{};
    channel.autoVibratoPosition = c.position;
    applyAutoVibrato(channel, in, introProfile);
    EXPECT_EQ(channel.periodDelta, c.wave) << "type " << int(c.type) << " at " << c.position;
  }
}

TEST(AutoVibrato, SweepStartsAtZeroDepth) {
  Instrument in{};
  in.vibratoType = 1;
  in.vibratoDepth = 64;
  in.vibratoSweep = 4;
  Channel channel{};
  std::vector<int32_t> seen;
  for (int i = 0; i < 6; ++i) {
    channel.periodDelta = 0;
    applyAutoVibrato(channel, in, introProfile);
    seen.push_back(channel.periodDelta);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 16, 32, 48, 64, 64}));
}

}  // namespace
