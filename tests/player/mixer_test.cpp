// The software mixer: runs, loops, ramps and the PCM conversion, on samples built in code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <limits>
#include <utility>
#include <vector>

#include "player/loader.h"
#include "player/mix_kernels.h"
#include "player/mixer.h"
#include "tests/support/laid_out_sample.h"

using namespace vantrel;

namespace {

// Gain of a volume byte as the mixer computes it: v × 0.003921569f rounded to float.
float gain(int v) { return static_cast<float>(v * static_cast<double>(0.003921569f)); }

using TestSample = xmtest::LaidOutSample;

// Frame i holds the value i: the output then shows which frames were read.
std::vector<int16_t> ramp(int n) {
  std::vector<int16_t> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = static_cast<int16_t>(i);
  return v;
}

// (The fixture's name hides the mixer's record inside this file; `vantrel::Mixer` is the record.)
class Mixer : public ::testing::Test {
 protected:
  void SetUp() override {
    setMixerRate(mixer, 44100);
    resetVoices(mixer);
  }

  vantrel::Mixer mixer;
  Voice* const voices = mixer.voices;

  // Voice 0 on the sample at `position`, stepping by `increment` frames, at a steady volume.
  Voice& start(Sample* sample, double position, double increment, uint8_t volume = 255) {
    Voice& v = voices[0];
    v.sample = sample;
    v.position = static_cast<int32_t>(std::floor(position));
    v.positionFraction = static_cast<uint32_t>((position - std::floor(position)) * 4294967296.0);
    v.increment = static_cast<int32_t>(std::floor(increment));
    v.incrementFraction = static_cast<uint32_t>((increment - std::floor(increment)) * 4294967296.0);
    v.direction = 1;
    v.targetLeft = v.targetRight = v.currentLeft = v.currentRight = volume;
    v.lastTargetLeft = v.lastTargetRight = volume;
    v.rampLeft = 0;
    return v;
  }

  std::vector<float> mix(int frames) {
    std::vector<float> out(2 * static_cast<size_t>(frames), 0.0f);
    mixVoices(mixer, out.data(), frames);
    return out;
  }
};

TEST_F(Mixer, RampConstantsFollowTheRate) {
  struct Case {
    int32_t rate, length;
  };
  // 128 × rate / 44100, integer division; 1/length as a float. A rate too low for one frame
  // still ramps over one frame instead of never (0 would leave the volume stuck).
  const Case cases[] = {{44100, 128}, {22050, 64}, {8000, 23}, {48000, 139}, {100, 1}};
  for (const Case& c : cases) {
    setMixerRate(mixer, c.rate);
    EXPECT_EQ(mixer.rampUpLength, c.length) << c.rate;
    EXPECT_EQ(mixer.rampDownLength, c.length) << c.rate;
    EXPECT_EQ(mixer.rampUpInverse, 1.0f / static_cast<float>(c.length)) << c.rate;
  }
}

TEST_F(Mixer, NothingHappensForNoFramesOrNoSample) {
  TestSample t(ramp(16), kLoopNone, 0, 0);
  Voice& v = start(&t.s, 3.0, 1.0);
  std::vector<float> out(8, 5.0f);
  mixVoices(mixer, out.data(), 0);
  mixVoices(mixer, out.data(), -4);
  EXPECT_EQ(v.position, 3);
  EXPECT_EQ(out[0], 5.0f);
  // A voice without a sample adds nothing and keeps every field, ramp included.
  v.sample = nullptr;
  v.targetLeft = 10;
  mixVoices(mixer, out.data(), 4);
  EXPECT_EQ(out[0], 5.0f);
  EXPECT_EQ(v.position, 3);
  EXPECT_EQ(v.rampLeft, 0);
  EXPECT_EQ(v.lastTargetLeft, 255);
}

TEST_F(Mixer, UnloopedSampleEndsAfterItsLastFrame) {
  // 100 frames, increment 1.0, mixed for 150: frames 0..99 exactly, then nothing; the voice is
  // left stopped at position 0. Gain 255 is exactly 1.0f, so the output is the sample itself.
  std::vector<int16_t> frames(100);
  for (int i = 0; i < 100; ++i) frames[static_cast<size_t>(i)] = static_cast<int16_t>(10 * i + 1);
  TestSample t(frames, kLoopNone, 0, 0);
  Voice& v = start(&t.s, 0.0, 1.0);
  ASSERT_EQ(gain(255), 1.0f);
  const std::vector<float> out = mix(150);
  for (int k = 0; k < 100; ++k) {
    EXPECT_EQ(out[2 * k], 10 * k + 1) << k;
    EXPECT_EQ(out[2 * k + 1], 10 * k + 1) << k;
  }
  for (int k = 100; k < 150; ++k) EXPECT_EQ(out[2 * k], 0.0f) << k;
  EXPECT_EQ(v.sample, nullptr);
  EXPECT_EQ(v.position, 0);
  EXPECT_EQ(v.positionFraction, 0u);
}

TEST_F(Mixer, ForwardLoopReadOrder) {
  // S = 10, L = 20: from 28 the frames read are 28, 29, 10, 11.
  TestSample t(ramp(30), kLoopForward, 10, 20);
  Voice& v = start(&t.s, 28.0, 1.0);
  const std::vector<float> out = mix(4);
  EXPECT_EQ(out[0], 28.0f);
  EXPECT_EQ(out[2], 29.0f);
  EXPECT_EQ(out[4], 10.0f);
  EXPECT_EQ(out[6], 11.0f);
  EXPECT_EQ(v.position, 12);
}

TEST_F(Mixer, RunEndingAtTheEdgeWrapsBeforeReturning) {
  TestSample t(ramp(30), kLoopForward, 10, 20);
  Voice& v = start(&t.s, 28.0, 1.0);
  mix(2);  // reads 28 and 29; the position 30 is wrapped to 10 within this call
  EXPECT_EQ(v.position, 10);
  EXPECT_EQ(v.positionFraction, 0u);
}

TEST_F(Mixer, IncrementTwoAndAHalfWrapsToTenAndAHalf) {
  // From 28.0 by 2.5: one frame at 28.0 reaches the edge (n_end = 1); 30.5 wraps to 10.5.
  TestSample t(ramp(30), kLoopForward, 10, 20);
  Voice& v = start(&t.s, 28.0, 2.5);
  std::vector<float> out = mix(1);
  EXPECT_EQ(out[0], 28.0f);
  EXPECT_EQ(v.position, 10);
  EXPECT_EQ(v.positionFraction, 0x80000000u);
  out = mix(1);
  EXPECT_EQ(out[0], 10.5f);  // halfway between frames 10 and 11
  EXPECT_EQ(v.position, 13);
  EXPECT_EQ(v.positionFraction, 0u);
}

TEST_F(Mixer, PingPongTurnRepeatsTheEdgeFrame) {
  // From E - 2 = 28 at 1.0: 28, 29, then the mirror gives 30 - 2^-32, which reads frame 29 again
  // through the guard frame, and the voice moves on backward from 28.99...
  TestSample t(ramp(30), kLoopPingPong, 10, 20);
  Voice& v = start(&t.s, 28.0, 1.0);
  const std::vector<float> out = mix(3);
  EXPECT_EQ(out[0], 28.0f);
  EXPECT_EQ(out[2], 29.0f);
  EXPECT_EQ(out[4], 29.0f);
  EXPECT_EQ(v.direction, 2);
  EXPECT_EQ(v.position, 28);
  EXPECT_EQ(v.positionFraction, 0xFFFFFFFEu);  // the lowest bit cleared by the step
}

TEST_F(Mixer, PingPongTurnAtAStartOfZeroReadsTheZeroFrameBefore) {
  // Backward onto S = 0 exactly: the mirror lands at -2^-32, integer part -1, which is the zero
  // frame allocated before the data (checked by the address sanitizer).
  int16_t* data = allocateSampleData(4);
  for (int i = 0; i < 4; ++i) data[i] = 1000;
  data[4] = data[3];
  Sample s{};
  s.data = data;
  s.length = 4;
  s.loopStart = 0;
  s.loopLength = 4;
  s.loopMode = kLoopPingPong;
  Voice& v = start(&s, 1.0, 1.0);
  v.direction = 2;
  const std::vector<float> out = mix(3);
  EXPECT_EQ(out[0], 1000.0f);
  EXPECT_EQ(v.direction, 1);
  // 0 + (2^31 - 1) / 2^31 × 1000, which rounds to 1000.0f.
  EXPECT_EQ(out[2], 1000.0f);
  releaseSampleData(data);
}

TEST_F(Mixer, EmptySampleStopsWithoutReading) {
  Voice& v = start(&emptySample, 0.0, 1.0);
  const std::vector<float> out = mix(4);
  EXPECT_EQ(v.sample, nullptr);
  EXPECT_EQ(out[0], 0.0f);
}

class MixerRamp : public Mixer {
 protected:
  // A long forward loop of a constant 1000, ramping the left side from `from` to `to`.
  Voice& startRamp(int from, int to) {
    Voice& v = start(&t.s, 0.0, 1.0, static_cast<uint8_t>(from));
    v.targetLeft = static_cast<uint8_t>(to);
    v.currentRight = v.targetRight = v.lastTargetRight = 0;
    return v;
  }
  TestSample t{std::vector<int16_t>(4096, 1000), kLoopForward, 0, 4096};
};

TEST_F(MixerRamp, ZeroToFullOverOneHundredTwentyEightFrames) {
  Voice& v = startRamp(0, 255);
  const std::vector<float> out = mix(130);
  // Frame k is mixed at k steps of 255 × 0.003921569 / 128, i.e. k/128 of full scale.
  for (int k = 0; k < 128; ++k) EXPECT_NEAR(out[2 * k], 1000.0 * k / 128.0, 1e-2) << k;
  EXPECT_EQ(v.rampLeft, 0);
  EXPECT_EQ(v.currentLeft, 255);
  EXPECT_EQ(out[2 * 128], 1000.0f);  // after the ramp: the steady gain 1.0
  EXPECT_EQ(out[2 * 129], 1000.0f);
  EXPECT_EQ(out[1], 0.0f);           // the right side stays silent
}

TEST_F(MixerRamp, EveryFrameIsTheOneBeforePlusTheStepRoundedToFloat) {
  // The gains of a ramp are a chain of float sums, however they are worked out: up from 0 and down
  // to a whisper, across many powers of two, both sides at once.
  for (const auto& [from, to] : {std::pair{0, 255}, std::pair{255, 3}, std::pair{7, 200}, std::pair{129, 0}}) {
    Voice& v = startRamp(from, to);
    v.targetRight = static_cast<uint8_t>(255 - to);
    const std::vector<float> out = mix(128);
    float left = gain(from);
    float right = gain(0);
    for (int k = 0; k < 128; ++k) {
      ASSERT_EQ(out[2 * k], static_cast<float>(1000.0 * static_cast<double>(left))) << from << " to " << to << ", frame " << k;
      ASSERT_EQ(out[2 * k + 1], static_cast<float>(1000.0 * static_cast<double>(right))) << from << " to " << to << ", frame " << k;
      left += v.stepLeft;
      right += v.stepRight;
    }
  }
}

TEST_F(MixerRamp, InterruptedRampContinuesWithTheSameSteps) {
  Voice& v = startRamp(0, 255);
  mix(40);
  const float step = v.stepLeft;
  EXPECT_EQ(v.rampLeft, 88);
  // The volume reached is stored rounded: 40/128 × 255 = 79.69 → 80; the next run starts there.
  EXPECT_EQ(v.currentLeft, 80);
  const std::vector<float> out = mix(88);
  EXPECT_EQ(v.stepLeft, step);
  EXPECT_FLOAT_EQ(out[0], 1000.0f * gain(80));
  EXPECT_EQ(v.rampLeft, 0);
  EXPECT_EQ(v.currentLeft, 255);
}

TEST_F(MixerRamp, ChangedTargetStartsAFullRampFromTheCurrentVolume) {
  Voice& v = startRamp(0, 255);
  mix(40);
  v.targetLeft = 100;
  mix(1);
  EXPECT_EQ(v.lastTargetLeft, 100);
  EXPECT_EQ(v.rampLeft, 127);  // a new ramp of 128, one frame of it mixed
  EXPECT_EQ(v.stepLeft, static_cast<float>(20 * static_cast<double>(0.003921569f) * 0.0078125f));
}

TEST_F(MixerRamp, TargetBackAtTheCurrentVolumeEndsTheRamp) {
  Voice& v = startRamp(0, 255);
  mix(40);
  v.targetLeft = 80;  // the current (rounded) volume
  const std::vector<float> out = mix(1);
  EXPECT_EQ(v.rampLeft, 0);
  EXPECT_EQ(v.currentLeft, 80);
  EXPECT_EQ(out[0], 1000.0f * gain(80));
}

TEST_F(MixerRamp, RampTowardZeroNeverWrapsToFullVolume) {
  // From 3 to 0, cut after 22 and 44 frames: each restart begins at the rounded volume (2.48 → 2,
  // then 1.48 → 1), so the last run ends at about -0.97, which rounds to -1. Stored as a byte
  // that would be 255, a full-volume click; it must end at 0.
  Voice& v = startRamp(3, 0);
  mix(22);
  EXPECT_EQ(v.currentLeft, 2);
  mix(22);
  EXPECT_EQ(v.currentLeft, 1);
  mix(84);
  EXPECT_EQ(v.rampLeft, 0);
  EXPECT_EQ(v.currentLeft, 0);
  EXPECT_EQ(mix(1)[0], 0.0f);
}

TEST_F(MixerRamp, AVoicesOwnRampLengthOverridesTheMixersForFloatGains) {
  // Float gains from 0 to 1 on the left, 0.5 on the right, with gainRampFrames 882 (a tick at 125
  // BPM): halfway there 441 frames in, on both sides, where the mixer's own ramp (16 frames up at
  // 44.1 kHz for the trackers) would long be over.
  setMixerRate(mixer, 44100, 16, 42);
  mixer.floatGains = true;
  Voice& v = start(&t.s, 0.0, 1.0, 0);
  v.gainLeft = v.gainRight = v.lastGainLeft = v.lastGainRight = 0.0f;
  v.targetGainLeft = 1.0f;
  v.targetGainRight = 0.5f;
  v.gainRampFrames = 882;
  const std::vector<float> out = mix(882);
  EXPECT_NEAR(out[2 * 441], 500.0f, 1.0f);
  EXPECT_NEAR(out[2 * 441 + 1], 250.0f, 1.0f);
  EXPECT_EQ(v.rampLeft, 0);
}

TEST_F(Mixer, PositionJustBelowTheEndOfALoopFromZeroMovesOn) {
  // A forward loop from 0 with a power-of-two length, the position 100 units of 2^-32 below its
  // end: the distance rounds to 0 frames, and with empty runs the voice would never get past the
  // edge. A run below the edge takes at least one frame; the voice then plays on from the start.
  std::vector<int16_t> frames = {0, 0, 0, 1000};
  TestSample t(frames, kLoopForward, 0, 4);
  Voice& v = start(&t.s, 3.0, 1.0);
  v.positionFraction = 0xFFFFFF9Cu;  // 2^32 - 100
  const std::vector<float> out = mix(3);
  // The first frame still interpolates from frame 3 (1000) toward the guard frame (0).
  EXPECT_FLOAT_EQ(out[0], static_cast<float>(1000.0 * (1.0 - 0x7FFFFFCE / 2147483648.0)));
  EXPECT_EQ(v.position, 2);
  EXPECT_EQ(v.positionFraction, 0xFFFFFF9Cu);
}

TEST_F(Mixer, LargeIncrementsFindTheEdge) {
  // An increment of 256 frames on a loop of 10: in a 32-bit run-length divisor (256 × 2^24) it
  // would wrap to 0. Each frame meets the edge; positions read: 0, 6, 2, 8 (256 mod 10 = 6).
  std::vector<int16_t> frames(10);
  for (int i = 0; i < 10; ++i) frames[static_cast<size_t>(i)] = static_cast<int16_t>(100 * i);
  TestSample t(frames, kLoopForward, 0, 10);
  start(&t.s, 0.0, 256.0);
  const std::vector<float> out = mix(4);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[2], 600.0f);
  EXPECT_EQ(out[4], 200.0f);
  EXPECT_EQ(out[6], 800.0f);
}

TEST_F(Mixer, DistantEdgeWithATinyIncrementIsNotReachedEarly) {
  // A loop end 2^24 - 1 frames away and an increment of 2^-16 frame: the edge is 2^40 frames
  // off, a count that needs 64 bits. Only frames 0 and 1 are ever read, so a short buffer will do.
  std::vector<int16_t> block = {0, 500, 500, 0};
  Sample s{};
  s.data = block.data() + 1;
  s.length = s.loopLength = 0xFFFFFF;
  s.loopMode = kLoopForward;
  Voice& v = start(&s, 0.0, 1.0 / 65536.0);
  const std::vector<float> out = mix(1000);
  EXPECT_EQ(v.sample, &s);
  EXPECT_EQ(v.position, 0);
  EXPECT_EQ(v.positionFraction, 1000u * 65536u);
  EXPECT_EQ(out[2 * 999], 500.0f);
}

TEST_F(Mixer, PositionAlreadyPastTheEdgeIsAtTheEdge) {
  // A position beyond the loop end (which a caller should never leave) meets the edge at once
  // instead of reading on past the data: a forward loop wraps 35 to 15 (S = 10, L = 20) before
  // the first frame, and an unlooped sample stops.
  TestSample looped(ramp(30), kLoopForward, 10, 20);
  Voice& v = start(&looped.s, 35.0, 1.0);
  EXPECT_EQ(mix(1)[0], 15.0f);
  TestSample plain(ramp(30), kLoopNone, 0, 0);
  start(&plain.s, 150.0, 1.0);
  EXPECT_EQ(mix(4)[0], 0.0f);
  EXPECT_EQ(v.sample, nullptr);
}

TEST_F(Mixer, OddFrameCountsAndSeveralVoicesAddUp) {
  // The steady path mixes two frames per iteration; an odd count must still give every frame,
  // and voices add into the same buffer.
  TestSample t(ramp(32), kLoopForward, 0, 32);
  start(&t.s, 0.0, 1.0);
  voices[5] = voices[0];
  voices[5].currentLeft = voices[5].targetLeft = voices[5].lastTargetLeft = 0;
  std::vector<float> out = mix(7);
  for (int k = 0; k < 7; ++k) {
    EXPECT_EQ(out[2 * k], static_cast<float>(k)) << k;
    EXPECT_EQ(out[2 * k + 1], static_cast<float>(2 * k)) << k;
  }
}

// Frames of random sample data and the runs the kernel tests mix from it: forward and backward
// steps, whole and fractional, small and large, runs shorter and longer than a vector.
struct KernelRuns {
  static constexpr uint32_t frames = 4096;
  struct Case {
    double step;  // frames per output frame; negative reads backwards
    int32_t n;
  };
  static constexpr Case cases[] = {{0.19, 37}, {1.0, 64},    {1.5, 9},     {2.75, 100}, {-0.6, 70},
                                   {-1.25, 17}, {0.001, 200}, {7.3, 33},   {1.99, 41},  {-2.0, 29}};
  KernelRuns() {
    data = allocateSampleData(frames);
    for (uint32_t i = 0; i < frames + 1; ++i) data[i] = static_cast<int16_t>(next() >> 16);
    data[-1] = 0;
  }
  ~KernelRuns() { releaseSampleData(data); }
  uint32_t next() {
    seed = seed * 1664525u + 1013904223u;
    return seed;
  }
  // Sums already in the buffer, which every kernel adds to.
  std::vector<float> sums(int32_t n) {
    std::vector<float> out(2 * static_cast<size_t>(n));
    for (float& v : out) v = static_cast<float>(next() >> 20) * 0.37f;
    return out;
  }
  static uint64_t start(const Case& c) {
    return static_cast<uint64_t>((c.step < 0 ? 3000.37 : 11.61) * 4294967296.0) | 1;
  }
  static uint64_t step(const Case& c) {
    return static_cast<uint64_t>(static_cast<int64_t>(c.step * 4294967296.0));
  }
  uint32_t seed = 12345;
  int16_t* data = nullptr;
};

// Every vector kernel this machine has against the plain one, bit for bit: steady gains and gains
// given frame by frame, with and without the peak, into sums that are already there.
TEST(MixKernels, EveryKernelHereMatchesThePlainOneBitForBit) {
  NamedMixKernel kernels[2];
  const int count = mixKernelsHere(kernels);
  ASSERT_GE(count, 1);
  EXPECT_EQ(kernels[0].kernel, &mixFramesPlain);
  KernelRuns runs;
  for (int k = 1; k < count; ++k) {
    for (const KernelRuns::Case& c : KernelRuns::cases) {
      for (const bool framewise : {false, true}) {
        for (const bool peaks : {false, true}) {
          const uint64_t p = KernelRuns::start(c);
          const uint64_t step = KernelRuns::step(c);
          std::vector<float> left(static_cast<size_t>(c.n)), right(static_cast<size_t>(c.n));
          for (int32_t f = 0; f < c.n; ++f) {
            left[static_cast<size_t>(f)] = 0.001f * static_cast<float>(f) + 0.3f;
            right[static_cast<size_t>(f)] = 0.9f - 0.002f * static_cast<float>(f);
          }
          std::vector<float> expected = runs.sums(c.n);
          std::vector<float> got = expected;
          double peakExpected = 5.0, peakGot = 5.0;
          const uint64_t endExpected =
              mixFramesPlain(expected.data(), runs.data, p, step, c.n, framewise ? left.data() : nullptr,
                             framewise ? right.data() : nullptr, 0.71f, 0.29f, peaks ? &peakExpected : nullptr);
          const uint64_t endGot =
              kernels[k].kernel(got.data(), runs.data, p, step, c.n, framewise ? left.data() : nullptr,
                                framewise ? right.data() : nullptr, 0.71f, 0.29f, peaks ? &peakGot : nullptr);
          const std::string what = std::string(kernels[k].name) + " step " + std::to_string(c.step) + " n " +
                                   std::to_string(c.n) + (framewise ? " framewise" : " steady");
          EXPECT_EQ(endGot, endExpected) << what;
          EXPECT_EQ(peakGot, peakExpected) << what;
          EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(float)), 0) << what;
        }
      }
    }
  }
}

// The single-precision family the same way, with steady gains and ramps; and its plain kernel
// against the intro's: the same frames and positions, a few float roundings apart (a twentieth of
// a 16-bit step at most).
TEST(MixKernels, SinglePrecisionKernelsMatchTheirPlainOneAndStayNearTheIntros) {
  NamedSingleMixKernel kernels[2];
  const int count = mixKernelsSingleHere(kernels);
  ASSERT_GE(count, 1);
  EXPECT_EQ(kernels[0].kernel, &mixFramesPlainSingle);
  KernelRuns runs;
  for (const KernelRuns::Case& c : KernelRuns::cases) {
    for (const bool ramp : {false, true}) {
      for (const bool peaks : {false, true}) {
        const uint64_t p = KernelRuns::start(c);
        const uint64_t step = KernelRuns::step(c);
        const float stepLeft = ramp ? 0.001f : 0.0f;
        const float stepRight = ramp ? -0.002f : 0.0f;
        const std::string what = "step " + std::to_string(c.step) + " n " + std::to_string(c.n) +
                                 (ramp ? " ramp" : " steady");
        const std::vector<float> before = runs.sums(c.n);
        std::vector<float> expected = before;
        double peakExpected = 5.0;
        const uint64_t endExpected = mixFramesPlainSingle(expected.data(), runs.data, p, step, c.n, 0.3f, 0.9f,
                                                          stepLeft, stepRight, peaks ? &peakExpected : nullptr);
        for (int k = 1; k < count; ++k) {
          std::vector<float> got = before;
          double peakGot = 5.0;
          const uint64_t endGot = kernels[k].kernel(got.data(), runs.data, p, step, c.n, 0.3f, 0.9f, stepLeft,
                                                    stepRight, peaks ? &peakGot : nullptr);
          EXPECT_EQ(endGot, endExpected) << kernels[k].name << " " << what;
          EXPECT_EQ(peakGot, peakExpected) << kernels[k].name << " " << what;
          EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(float)), 0)
              << kernels[k].name << " " << what;
        }
        // The intro's kernel with the same gains frame by frame.
        std::vector<float> left(static_cast<size_t>(c.n)), right(static_cast<size_t>(c.n));
        for (int32_t f = 0; f < c.n; ++f) {
          left[static_cast<size_t>(f)] = 0.3f + static_cast<float>(f) * stepLeft;
          right[static_cast<size_t>(f)] = 0.9f + static_cast<float>(f) * stepRight;
        }
        std::vector<float> exact = before;
        EXPECT_EQ(mixFramesPlain(exact.data(), runs.data, p, step, c.n, left.data(), right.data(), 0, 0, nullptr),
                  endExpected)
            << what;
        for (size_t f = 0; f < exact.size(); ++f) ASSERT_NEAR(expected[f], exact[f], 0.05) << what << " value " << f;
      }
    }
  }
}

TEST(Pcm16, RoundsHalfToEvenAndClamps) {
  struct Case {
    float in;
    int16_t out;
  };
  const Case cases[] = {
      {1.5f, 2},       {2.5f, 2},       {-1.5f, -2},      {-2.5f, -2},       {0.5f, 0},
      {0.49f, 0},      {40000.0f, 32767}, {-40000.0f, -32768}, {32767.5f, 32767}, {-32768.5f, -32768},
      {std::numeric_limits<float>::infinity(), 32767},
      {std::numeric_limits<float>::quiet_NaN(), 0},  // silence rather than an undefined cast
  };
  const int n = static_cast<int>(sizeof cases / sizeof cases[0]);
  std::vector<float> in;
  for (const Case& c : cases) in.push_back(c.in);
  in.push_back(0.0f);  // whole stereo frames
  std::vector<int16_t> out(in.size(), 1234);
  convertToPcm16(out.data(), in.data(), static_cast<int32_t>(in.size() / 2));
  for (int i = 0; i < n; ++i) EXPECT_EQ(out[static_cast<size_t>(i)], cases[i].out) << cases[i].in;

  std::vector<int16_t> untouched(2, 77);
  convertToPcm16(untouched.data(), in.data(), 0);
  convertToPcm16(untouched.data(), nullptr, 1);
  convertToPcm16(nullptr, in.data(), 1);
  EXPECT_EQ(untouched[0], 77);
}

TEST(VoiceTable, ResetClearsAndSetsIncrementOne) {
  vantrel::Mixer mixer;
  mixer.voices[3].position = 9;
  mixer.voices[3].rampLeft = 4;
  resetVoices(mixer);
  for (const Voice& v : mixer.voices) {
    EXPECT_EQ(v.increment, 1);
    EXPECT_EQ(v.sample, nullptr);
    EXPECT_EQ(v.position, 0);
    EXPECT_EQ(v.rampLeft, 0);
  }
}

}  // namespace
