// The tracker profile's interpolations besides linear: each vector kernel against its plain one,
// each interpolation's figure on the sine probe, and the wider kernels' reading across loop seams
// and sample ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "player/loader.h"
#include "player/mix_kernels.h"
#include "player/mixer.h"
#include "player/player.h"
#include "tests/support/laid_out_sample.h"
#include "tests/support/sine_probe.h"
#include "tests/support/xm_writer.h"

using namespace vantrel;

namespace {

constexpr double kTwoPi = 6.283185307179586;

// --- Kernels against their plain forms -----------------------------------------------------------

struct KernelData {
  static constexpr uint32_t frames = 4096;
  KernelData() {
    data = allocateSampleData(frames);
    uint32_t seed = 777;
    for (uint32_t i = 0; i < frames + 1; ++i) {
      seed = seed * 1664525u + 1013904223u;
      data[i] = static_cast<int16_t>(seed >> 16);
    }
  }
  ~KernelData() { releaseSampleData(data); }
  int16_t* data;
};

// Forward and backward steps, whole and fractional, from far below one frame to 7.3 (where the
// sinc kernel reads 120 frames), runs shorter and longer than a vector and, below a step of one,
// longer than the 512 frames cubic works its coefficients out for at a time; started far enough
// from the data's ends for the widest kernel.
struct KernelCase {
  double step;
  int32_t n;
};
constexpr KernelCase kKernelCases[] = {{0.19, 37},  {1.0, 64},   {1.09, 23}, {1.5, 9},   {2.0, 16},  {2.75, 100},
                                      {-0.6, 70},  {-1.25, 17}, {0.001, 200}, {7.3, 33}, {1.99, 41}, {-2.0, 29},
                                      {-3.9, 12},  {0.93, 1500}, {-0.85, 1203}};

uint64_t startOf(const KernelCase& c) {
  return static_cast<uint64_t>((c.step < 0 ? 3500.37 : 300.61) * 4294967296.0) | 1;
}
uint64_t stepOf(const KernelCase& c) { return static_cast<uint64_t>(static_cast<int64_t>(c.step * 4294967296.0)); }

std::vector<float> sumsAlready(int32_t n) {
  std::vector<float> out(2 * static_cast<size_t>(n));
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>((i * 7919) % 1000) * 0.37f;
  return out;
}

// Runs `mix` (a kernel bound to its extra arguments) and `plain` on every case, steady and ramped,
// with and without the peak, and compares the sums, the end position and the peak bit for bit.
template <typename Mix>
void expectSameAsPlain(const char* name, const Mix& mix, const Mix& plain) {
  KernelData d;
  for (const KernelCase& c : kKernelCases) {
    for (const bool ramp : {false, true}) {
      for (const bool peaks : {false, true}) {
        const float stepLeft = ramp ? 0.001f : 0.0f;
        const float stepRight = ramp ? -0.002f : 0.0f;
        std::vector<float> expected = sumsAlready(c.n);
        std::vector<float> got = expected;
        double peakExpected = 5.0, peakGot = 5.0;
        const uint64_t endExpected = plain(expected.data(), d.data, startOf(c), stepOf(c), c.n, 0.3f, 0.9f, stepLeft,
                                           stepRight, peaks ? &peakExpected : nullptr);
        const uint64_t endGot = mix(got.data(), d.data, startOf(c), stepOf(c), c.n, 0.3f, 0.9f, stepLeft, stepRight,
                                    peaks ? &peakGot : nullptr);
        const std::string what = std::string(name) + " step " + std::to_string(c.step) + " n " +
                                 std::to_string(c.n) + (ramp ? " ramp" : " steady") + (peaks ? " peak" : "");
        EXPECT_EQ(endGot, endExpected) << what;
        EXPECT_EQ(peakGot, peakExpected) << what;
        EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(float)), 0) << what;
      }
    }
  }
}

using KernelCall = std::function<uint64_t(float*, const int16_t*, uint64_t, uint64_t, int32_t, float, float, float,
                                          float, double*)>;

TEST(InterpolationKernels, EveryVectorKernelMatchesItsPlainOneBitForBit) {
  const struct {
    int (*list)(NamedSingleMixKernel[2]);
    SingleMixKernel plain;
  } singles[] = {{mixKernelsNearestHere, mixFramesPlainNearest}, {mixKernelsCubicHere, mixFramesPlainCubic}};
  for (const auto& family : singles) {
    NamedSingleMixKernel kernels[2];
    const int count = family.list(kernels);
    ASSERT_GE(count, 1);
    EXPECT_EQ(kernels[0].kernel, family.plain);
    for (int k = 1; k < count; ++k) {
      expectSameAsPlain(kernels[k].name, KernelCall(kernels[k].kernel), KernelCall(family.plain));
    }
  }
  // Sinc, with the table each step takes (16 to 120 frames read).
  NamedSincMixKernel sincs[2];
  const int count = mixKernelsSincHere(sincs);
  ASSERT_GE(count, 1);
  EXPECT_EQ(sincs[0].kernel, &mixFramesPlainSinc);
  const auto bound = [](SincMixKernel kernel) {
    return KernelCall([kernel](float* out, const int16_t* data, uint64_t p, uint64_t step, int32_t n, float gL,
                               float gR, float sL, float sR, double* peak) {
      const uint64_t magnitude = static_cast<int64_t>(step) < 0 ? 0 - step : step;
      return kernel(sincTableFor(magnitude), out, data, p, step, n, gL, gR, sL, sR, peak);
    });
  };
  for (int k = 1; k < count; ++k) expectSameAsPlain(sincs[k].name, bound(sincs[k].kernel), bound(mixFramesPlainSinc));
}

// --- Figures on a tone ---------------------------------------------------------------------------

// In-place radix-2 FFT (the size a power of two).
void fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t length = 2; length <= n; length <<= 1) {
    const std::complex<double> turn = std::polar(1.0, -kTwoPi / static_cast<double>(length));
    for (size_t i = 0; i < n; i += length) {
      std::complex<double> w = 1.0;
      for (size_t k = 0; k < length / 2; ++k, w *= turn) {
        const std::complex<double> u = a[i + k];
        const std::complex<double> v = a[i + k + length / 2] * w;
        a[i + k] = u + v;
        a[i + k + length / 2] = u - v;
      }
    }
  }
}

double besselI0(double x) {
  double term = 1.0, sum = 1.0;
  for (int k = 1; k < 500 && term > sum * 1e-17; ++k) {
    term *= (x / 2) * (x / 2) / (static_cast<double>(k) * k);
    sum += term;
  }
  return sum;
}

// How clean a tone is: over `frames.size()` (a power of two) frames under a Kaiser window (beta
// 20), the power within 12 bins of the loudest bin against all the rest above DC, in dB; with
// `overtonesOf` (the hertz of one period of the sample the tone is played from), the bins within 12
// of each overtone up to the 15th are left out of the rest: what a 32-frame sample holds of its own.
double toneFigure(const std::vector<double>& frames, double overtonesOf = 0.0) {
  const size_t n = frames.size();
  std::vector<std::complex<double>> a(n);
  const double norm = besselI0(20.0);
  for (size_t i = 0; i < n; ++i) {
    const double r = 2.0 * static_cast<double>(i) / static_cast<double>(n - 1) - 1.0;
    a[i] = frames[i] * besselI0(20.0 * std::sqrt(std::max(0.0, 1.0 - r * r))) / norm;
  }
  fft(a);
  std::vector<double> power(n / 2 + 1);
  for (size_t i = 0; i < power.size(); ++i) power[i] = std::norm(a[i]);
  size_t peak = 1;
  for (size_t i = 1; i < power.size(); ++i) peak = power[i] > power[peak] ? i : peak;
  const auto around = [&](size_t b) {
    double sum = 0.0;
    for (size_t i = b > 13 ? b - 12 : 1; i <= b + 12 && i < power.size(); ++i) sum += power[i];
    return sum;
  };
  double total = 0.0;
  for (size_t i = 1; i < power.size(); ++i) total += power[i];
  const double tone = around(peak);
  double rest = total - tone;
  if (overtonesOf > 0.0) {
    for (int k = 2; k < 16; ++k) {
      const auto b = static_cast<size_t>(std::lround(k * overtonesOf * static_cast<double>(n) / 44100.0));
      if (b + 12 < power.size()) rest -= around(b);
    }
  }
  return 10.0 * std::log10(tone / rest);
}

// The sine probe rendered in float by the tracker profile with `interpolation`; with `plain`, by
// the plain kernels.
std::vector<float> renderProbe(Interpolation interpolation, bool plain = false) {
  const std::vector<uint8_t> bytes = xmtest::writeXm(xmtest::sineProbeModule());
  std::string why;
  Song* song = loadSongFromMemory(bytes.data(), bytes.size(), &why, loadOptionsFor(trackerProfile));
  EXPECT_NE(song, nullptr) << why;
  const int64_t frames = xmtest::kProbeNoteCount * xmtest::kProbeRowsPerNote * xmtest::kProbeRowFrames;
  std::vector<float> out(static_cast<size_t>(frames) * 2, 0.0f);
  if (song == nullptr) return out;
  Player player;
  player.setProfile(trackerProfile);
  player.mixer.interpolation = interpolation;
  if (plain) {
    player.mixer.singleKernel = mixFramesPlainSingle;
    player.mixer.nearestKernel = mixFramesPlainNearest;
    player.mixer.cubicKernel = mixFramesPlainCubic;
    player.mixer.sincKernel = mixFramesPlainSinc;
  }
  EXPECT_TRUE(player.begin(song, 44100));
  player.renderFloat(out.data(), frames);
  player.end();
  releaseSong(song);
  return out;
}

// Per note of the probe: 16384 frames from its second row on, both sides averaged.
std::vector<std::vector<double>> noteFrames(const std::vector<float>& out) {
  size_t onset = 0;
  while (onset < out.size() / 2 && out[2 * onset] == 0.0f) ++onset;
  std::vector<std::vector<double>> notes;
  for (int k = 0; k < xmtest::kProbeNoteCount; ++k) {
    const size_t from = onset + static_cast<size_t>((xmtest::kProbeRowsPerNote * k + 1) * xmtest::kProbeRowFrames);
    std::vector<double> frames(16384);
    for (size_t i = 0; i < frames.size() && from + i < out.size() / 2; ++i) {
      frames[i] = (out[2 * (from + i)] + out[2 * (from + i) + 1]) * 0.5 * 32768.0;
    }
    notes.push_back(frames);
  }
  return notes;
}

TEST(Interpolation, SineProbeFiguresInFloat) {
  // The sine probe's worst note, in dB, the tone against everything else (its own 16-bit sample
  // holds overtones 92.6 dB down, which bound every interpolation below about 93 at C-4 and C-6).
  // Measured: nearest 24.9, linear 56.8, cubic 80.9, sinc 93.3 (96.8 and 98.0 at C-7 and G-7,
  // where the band limit takes away the overtones above the output's Nyquist). The bounds are a
  // few tenths under those: a kernel that reads a wrong frame at the loop seam (the probe's loop is
  // 32 frames, every sinc read crosses it) or lets the C-7 and G-7 images alias falls tens of dB.
  const struct {
    Interpolation interpolation;
    const char* name;
    double atLeast;
  } cases[] = {{Interpolation::kNearest, "nearest", 24.5},
               {Interpolation::kLinear, "linear", 56.5},
               {Interpolation::kCubic, "cubic", 80.5},
               {Interpolation::kSinc, "sinc", 93.0}};
  for (const auto& c : cases) {
    const std::vector<float> out = renderProbe(c.interpolation);
    const std::vector<std::vector<double>> notes = noteFrames(out);
    for (int k = 0; k < xmtest::kProbeNoteCount; ++k) {
      EXPECT_GE(toneFigure(notes[static_cast<size_t>(k)]), c.atLeast) << c.name << " " << xmtest::kProbeNotes[k].name;
    }
    // Each interpolation through the plain kernels: the same output to the bit.
    EXPECT_EQ(renderProbe(c.interpolation, true), out) << c.name;
  }
}

TEST(Interpolation, SincKernelFigureSetsTheSamplesOwnOvertonesAside) {
  // The sinc kernel's own figure, the sample's overtones left out of the rest: 110.8 dB at C-4 and
  // C-6, 116.4 at C-7, 124.8 at G-7 (images of the 32-frame period and the table's interpolation
  // error; the window's side lobes sit near 110 dB). At least 100 dB on every note, the kernel's
  // goal.
  const std::vector<std::vector<double>> notes = noteFrames(renderProbe(Interpolation::kSinc));
  for (int k = 0; k < xmtest::kProbeNoteCount; ++k) {
    EXPECT_GE(toneFigure(notes[static_cast<size_t>(k)], xmtest::kProbeNotes[k].frequency / xmtest::kProbePeriod), 100.0)
        << xmtest::kProbeNotes[k].name;
  }
}

// --- Reading across loop seams and sample ends ---------------------------------------------------

using SeamSample = xmtest::LaidOutSample;

// Mixes voice 0 (float gains of 1, no ramp) on `sample` from position 0 for `frames` frames, as
// the tracker profile sets the mixer up, in calls of 441 frames; the left side.
std::vector<float> mixVoice(Sample& sample, Interpolation interpolation, double step, int32_t frames) {
  Mixer mixer;
  setMixerFor(mixer, trackerProfile, 44100);
  resetVoices(mixer);
  mixer.interpolation = interpolation;
  Voice& v = mixer.voices[0];
  v.sample = &sample;
  v.direction = 1;
  v.increment = static_cast<int32_t>(std::floor(step));
  v.incrementFraction = static_cast<uint32_t>((step - std::floor(step)) * 4294967296.0);
  v.gainLeft = v.gainRight = v.targetGainLeft = v.targetGainRight = v.lastGainLeft = v.lastGainRight = 1.0f;
  std::vector<float> out(2 * static_cast<size_t>(frames), 0.0f);
  for (int32_t at = 0; at < frames; at += 441) mixVoices(mixer, out.data() + 2 * at, std::min(441, frames - at));
  std::vector<float> left(static_cast<size_t>(frames));
  for (size_t i = 0; i < left.size(); ++i) left[i] = out[2 * i];
  return left;
}

// What the voice hears, frame by frame, played from frame 0: the sample's frames up to the loop's
// end, then the loop over and over (ping-pong: there and back, the turn at the end repeating the
// last frame, as the voice's turns do: S .. E − 1, E − 1, E − 1 .. S + 1); past the end of a sample
// without a loop, its last frame (where its tail goes on). `margin` frames of silence come first.
std::vector<int16_t> unrolled(const std::vector<int16_t>& frames, uint8_t mode, int64_t loopStart, int64_t loopLength,
                              int64_t margin, int64_t total) {
  std::vector<int16_t> out(static_cast<size_t>(total), 0);
  const int64_t end = loopStart + loopLength;
  for (int64_t j = 0; j + margin < total; ++j) {
    int64_t at;
    if (j < end) {
      at = j;
    } else if (mode == kLoopForward) {
      at = loopStart + (j - end) % loopLength;
    } else if (mode == kLoopPingPong) {
      const int64_t u = (j - loopStart) % (2 * loopLength);
      at = u < loopLength ? loopStart + u : u == loopLength ? end - 1 : loopStart + 2 * loopLength - u;
    } else {
      at = end - 1;
    }
    out[static_cast<size_t>(j + margin)] = frames[static_cast<size_t>(at)];
  }
  return out;
}

// The same frames as one run of the plain kernel, forward through the unrolled sample.
std::vector<float> mixUnrolled(const std::vector<int16_t>& frames, uint8_t mode, uint32_t loopStart,
                               uint32_t loopLength, Interpolation interpolation, double step, int32_t count) {
  const int64_t margin = 200;
  const std::vector<int16_t> heard =
      unrolled(frames, mode, loopStart, loopLength, margin, static_cast<int64_t>(step * count) + 2 * margin);
  const uint64_t p = static_cast<uint64_t>(margin) << 32;
  const uint64_t s = static_cast<uint64_t>(step * 4294967296.0);
  std::vector<float> out(2 * static_cast<size_t>(count), 0.0f);
  if (interpolation == Interpolation::kSinc) {
    mixFramesPlainSinc(sincTableFor(s), out.data(), heard.data(), p, s, count, 1.0f, 1.0f, 0.0f, 0.0f, nullptr);
  } else {
    mixFramesPlainCubic(out.data(), heard.data(), p, s, count, 1.0f, 1.0f, 0.0f, 0.0f, nullptr);
  }
  std::vector<float> left(static_cast<size_t>(count));
  for (size_t i = 0; i < left.size(); ++i) left[i] = out[2 * i];
  return left;
}

std::vector<int16_t> noise(int n, uint32_t seed) {
  std::vector<int16_t> v(static_cast<size_t>(n));
  for (int16_t& x : v) {
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<int16_t>(seed >> 17);
  }
  return v;
}

TEST(Interpolation, WideReadsAcrossLoopSeamsHearWhatTheVoiceHears) {
  // Cubic and sinc against the plain kernel run straight through the sample unrolled (what the
  // voice hears, above), at steps below and above one frame (sinc up to 40 frames wide): taps past
  // a loop's end read its first frames, or on a ping-pong loop the frames back from the turn; taps
  // before its start read the sample's own frames on the first pass, the loop's (or the turn's)
  // once the voice has gone round. Forward loops match bit for bit. Ping-pong loops match within a
  // twentieth of a 16-bit step on a sample of noise at full scale: after a turn the voice reads
  // the mirror image at a mirrored fraction, which the kernels weigh a few float roundings apart
  // (up to 0.012 seen); a frame read wrongly, even at the sinc's far end, costs a third of a step
  // or more. Loops longer than the
  // kernel, shorter than it (5 frames: there the frames before the loop's start count as the
  // loop's once the voice has gone round, so the passes while the kernel still reaches back past
  // the first are left out), and at frame 0; a sample without a loop, up to where it ends (its
  // last value then goes on as the tail, on its own).
  const struct {
    uint8_t mode;
    uint32_t length, loopStart, loopLength;
  } samples[] = {{kLoopForward, 300, 100, 64}, {kLoopForward, 80, 40, 5},   {kLoopForward, 32, 0, 32},
                 {kLoopPingPong, 300, 100, 64}, {kLoopPingPong, 80, 40, 5}, {kLoopPingPong, 32, 0, 32},
                 {kLoopNone, 150, 0, 150}};
  for (const auto& shape : samples) {
    const std::vector<int16_t> frames = noise(static_cast<int>(shape.length), shape.length);
    for (const Interpolation interpolation : {Interpolation::kCubic, Interpolation::kSinc}) {
      for (const double step : {0.19, 0.77, 1.0, 1.52, 2.27}) {
        SeamSample t(frames, shape.mode, shape.loopStart, shape.loopLength);
        // Without a loop: the frames whose position stays below the last frame.
        const int32_t count =
            shape.mode != kLoopNone ? 2000 : static_cast<int32_t>(std::ceil((shape.length - 1) / step));
        const std::vector<float> got = mixVoice(t.s, interpolation, step, count);
        const std::vector<float> expected =
            mixUnrolled(frames, shape.mode, shape.loopStart, shape.loopLength, interpolation, step, count);
        const uint64_t s = static_cast<uint64_t>(step * 4294967296.0);
        const int32_t reach = interpolation == Interpolation::kSinc ? sincBefore(sincTableFor(s)) : 1;
        const double end = shape.loopStart + shape.loopLength;
        // Frames whose reads behind them may reach the sample's own frames before the loop, after
        // the first pass: left out where the loop is shorter than that reach.
        const double unsure = shape.loopLength <= static_cast<uint32_t>(reach) ? end + 2 * reach + shape.loopLength : end;
        const std::string what = std::string(interpolation == Interpolation::kSinc ? "sinc" : "cubic") + " mode " +
                                 std::to_string(shape.mode) + " length " + std::to_string(shape.length) + " loop " +
                                 std::to_string(shape.loopStart) + "+" + std::to_string(shape.loopLength) + " step " +
                                 std::to_string(step);
        ASSERT_EQ(got.size(), expected.size()) << what;
        for (size_t i = 0; i < got.size(); ++i) {
          const double position = static_cast<double>(i) * step;
          if (position >= end && position < unsure) continue;
          if (shape.mode == kLoopPingPong) {
            ASSERT_NEAR(got[i], expected[i], 0.05) << what << " frame " << i;
          } else {
            ASSERT_EQ(got[i], expected[i]) << what << " frame " << i;
          }
        }
      }
    }
  }
}

TEST(Interpolation, ShortSamplesAndHighStepsStayInsideTheirData) {
  // Samples shorter than the kernel (1 to 7 frames), looped both ways and not, played at steps up to
  // 11 frames (where sinc reads 128 frames a position): every read beyond the data goes through
  // the copy, so the sanitizers see nothing; and the output stays finite and within the sample's
  // level (the kernels' overshoot is at most a few percent).
  for (const Interpolation interpolation : {Interpolation::kCubic, Interpolation::kSinc}) {
    for (const int length : {1, 2, 7}) {
      for (const uint8_t mode : {kLoopNone, kLoopForward, kLoopPingPong}) {
        for (const double step : {0.3, 3.7, 11.0}) {
          std::vector<int16_t> frames(static_cast<size_t>(length), 20000);
          SeamSample t(frames, mode, 0, static_cast<uint32_t>(length));
          for (const float x : mixVoice(t.s, interpolation, step, 600)) {
            ASSERT_TRUE(std::isfinite(x));
            ASSERT_LE(std::fabs(x), 20000.0f * 1.3f) << length << " " << static_cast<int>(mode) << " " << step;
          }
        }
      }
    }
  }
}

}  // namespace
