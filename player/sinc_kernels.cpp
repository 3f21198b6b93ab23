// The windowed-sinc kernels and their tables (see mix_kernels.h).
//
// Design: a Kaiser window (beta 11) over 16 frames at steps up to one frame, a cut-off at 0.97 of
// the lower Nyquist, 256 phases with the weights interpolated between them. On the sine probe
// that puts the images and the table's own error well over 100 dB down (the window's side lobes
// sit near -110 dB), while the response is still within 1 dB at 0.4 of the source's rate. At
// higher steps the kernel is stretched with the cut-off, so the number of frames read grows with
// the step: 16 frames a step of one, 32 at two, 128 at eight.
#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "player/mix_kernels.h"
#include "player/mix_out.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VANTREL_X86_KERNELS 1
#endif

namespace vantrel {

namespace {

constexpr double kKaiserBeta = 11.0;
constexpr double kCutoff = 0.97;   // of the lower of the two Nyquist frequencies
constexpr int32_t kBaseTaps = 16;  // frames read at a step of one frame or less
// Steps above one frame are rounded up to an eighth of an octave, up to three octaves.
constexpr int32_t kScaleSteps = 8;
constexpr int32_t kTableCount = 3 * kScaleSteps + 1;
constexpr int32_t kMaxTaps = kBaseTaps * 8;
constexpr float kPhaseFractionScale = 1.0f / 65536.0f;  // for the 16 fraction bits below the phase

// I0, the modified Bessel function of the first kind, by its power series (which converges fast
// for the arguments a Kaiser window takes).
double besselI0(double x) {
  const double q = x * x / 4.0;
  double term = 1.0;
  double sum = 1.0;
  for (int k = 1; k < 200 && term > sum * 1e-18; ++k) {
    term *= q / (static_cast<double>(k) * static_cast<double>(k));
    sum += term;
  }
  return sum;
}

double scaleOf(int32_t index) { return std::exp2(static_cast<double>(index) / kScaleSteps); }

int32_t tapsOf(int32_t index) {
  return 8 * static_cast<int32_t>(std::ceil(kBaseTaps * scaleOf(index) / 8.0 - 1e-9));
}

struct Tables {
  std::once_flag built[kTableCount];
  std::unique_ptr<float[]> rows[kTableCount];
  SincTable table[kTableCount];
  // The largest step (32.32) each table serves: 2^(index/8) frames, rounded down.
  uint64_t limit[kTableCount];
  Tables() {
    for (int32_t j = 0; j < kTableCount; ++j) limit[j] = static_cast<uint64_t>(std::ldexp(scaleOf(j), 32));
  }
};

Tables& tables() {
  static Tables t;
  return t;
}

void build(Tables& t, int32_t index) {
  const double scale = scaleOf(index);
  const int32_t taps = tapsOf(index);
  const double half = taps / 2.0;
  const double band = kCutoff / scale;  // cycles per frame, times two: the sinc's zeros are 1/band apart
  const double windowNorm = besselI0(kKaiserBeta);
  auto rows = std::make_unique<float[]>(static_cast<size_t>(kSincPhases + 1) * static_cast<size_t>(taps));
  double weights[kMaxTaps];
  for (int32_t phase = 0; phase <= kSincPhases; ++phase) {
    const double fraction = static_cast<double>(phase) / kSincPhases;
    double sum = 0.0;
    for (int32_t k = 0; k < taps; ++k) {
      // The tap's distance from the position, in frames.
      const double d = static_cast<double>(k - (taps / 2 - 1)) - fraction;
      const double r = d / half;
      const double window = r * r < 1.0 ? besselI0(kKaiserBeta * std::sqrt(1.0 - r * r)) / windowNorm : 0.0;
      const double x = 3.14159265358979323846 * band * d;
      const double sinc = x == 0.0 ? 1.0 : std::sin(x) / x;
      weights[k] = band * sinc * window;
      sum += weights[k];
    }
    // Every phase passes a constant unchanged, so a steady level does not ripple with the position.
    float* row = rows.get() + static_cast<size_t>(phase) * static_cast<size_t>(taps);
    for (int32_t k = 0; k < taps; ++k) row[k] = static_cast<float>(weights[k] / sum);
  }
  t.table[index] = SincTable{taps, static_cast<float>(scale), rows.get()};
  t.rows[index] = std::move(rows);
}

}  // namespace

const SincTable& sincTableFor(uint64_t step) {
  Tables& t = tables();
  int32_t index = 0;
  while (index + 1 < kTableCount && step > t.limit[index]) ++index;
  std::call_once(t.built[index], [&t, index] { build(t, index); });
  return t.table[index];
}

namespace {

// x for the frame at position p, in the order the header gives.
inline float sincFrame(const SincTable& table, const int16_t* data, uint64_t p) {
  const int32_t taps = table.taps;
  const int32_t i = static_cast<int32_t>(static_cast<uint32_t>(p >> 32));
  const auto fraction = static_cast<uint32_t>(p);
  const float* r0 = table.rows + static_cast<size_t>(fraction >> 24) * static_cast<size_t>(taps);
  const float* r1 = r0 + taps;
  const float t = static_cast<float>(static_cast<int32_t>((fraction >> 8) & 0xFFFF)) * kPhaseFractionScale;
  const int16_t* s = data + i - (taps / 2 - 1);
  float lane[8];
  for (int l = 0; l < 8; ++l) lane[l] = static_cast<float>(s[l]) * (r0[l] + t * (r1[l] - r0[l]));
  for (int32_t c = 8; c < taps; c += 8) {
    for (int l = 0; l < 8; ++l) {
      lane[l] = lane[l] + static_cast<float>(s[c + l]) * (r0[c + l] + t * (r1[c + l] - r0[c + l]));
    }
  }
  return ((lane[0] + lane[1]) + (lane[2] + lane[3])) + ((lane[4] + lane[5]) + (lane[6] + lane[7]));
}

}  // namespace

uint64_t mixFramesPlainSinc(const SincTable& table, float* out, const int16_t* data, uint64_t p, uint64_t step,
                            int32_t n, float gainLeft, float gainRight, float stepLeft, float stepRight, double* peak) {
  StereoOutPlain sink(gainLeft, gainRight, stepLeft, stepRight);
  for (int32_t k = 0; k < n; ++k) {
    sink.add(out + 2 * k, k, sincFrame(table, data, p));
    p = (p & ~uint64_t{1}) + step;
  }
  sink.notePeak(peak);
  return p;
}

#ifdef VANTREL_X86_KERNELS

namespace {

// Eight frames times their weights, each weight r0 + t × (r1 − r0).
__attribute__((target("avx2"))) inline __m256 sincProduct(const int16_t* s, const float* r0, const float* r1,
                                                          __m256 t) {
  const __m256 frames =
      _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s))));
  const __m256 a = _mm256_loadu_ps(r0);
  const __m256 b = _mm256_loadu_ps(r1);
  return _mm256_mul_ps(frames, _mm256_add_ps(a, _mm256_mul_ps(t, _mm256_sub_ps(b, a))));
}

// One frame's eight lanes: taps l, l + 8, ... of the products, summed in that order. Chunks is the
// number of eight-tap chunks where it is known when compiling (0: table.taps / 8).
template <int Chunks>
__attribute__((target("avx2"))) inline __m256 sincLanes(const SincTable& table, const int16_t* data, uint64_t p) {
  const int32_t taps = Chunks > 0 ? 8 * Chunks : table.taps;
  const int32_t i = static_cast<int32_t>(static_cast<uint32_t>(p >> 32));
  const auto fraction = static_cast<uint32_t>(p);
  const float* r0 = table.rows + static_cast<size_t>(fraction >> 24) * static_cast<size_t>(taps);
  const float* r1 = r0 + taps;
  const __m256 t =
      _mm256_set1_ps(static_cast<float>(static_cast<int32_t>((fraction >> 8) & 0xFFFF)) * kPhaseFractionScale);
  const int16_t* s = data + i - (taps / 2 - 1);
  __m256 lanes = sincProduct(s, r0, r1, t);
  if constexpr (Chunks > 0) {
    for (int32_t c = 1; c < Chunks; ++c) lanes = _mm256_add_ps(lanes, sincProduct(s + 8 * c, r0 + 8 * c, r1 + 8 * c, t));
  } else {
    for (int32_t c = 8; c < taps; c += 8) lanes = _mm256_add_ps(lanes, sincProduct(s + c, r0 + c, r1 + c, t));
  }
  return lanes;
}

// Eight frames at a time: each frame's lanes as above, then the eight frames' lanes added
// pairwise together (((l0 + l1) + (l2 + l3)) + ((l4 + l5) + (l6 + l7)) for each frame, as the plain
// kernel adds them) into one vector of eight x, which is added into the output as the linear
// kernel adds its x. A last group of fewer than eight frames is one more round with the frames
// beyond the run left at zero and their output masked off.
template <bool Ramp, bool Peak, int Chunks>
__attribute__((target("avx2"))) uint64_t mixSincAvx2(const SincTable& table, float* out, const int16_t* data,
                                                     uint64_t p, uint64_t step, int32_t n, float gainLeft,
                                                     float gainRight, float stepLeft, float stepRight, double* peak) {
  StereoOutAvx2<Ramp, Peak> sink(gainLeft, gainRight, stepLeft, stepRight);

  for (int32_t k = 0; k < n; k += 8) {
    const int32_t left = n - k;
    __m256 v[8];
    const int32_t count = left < 8 ? left : 8;
    for (int32_t j = 0; j < count; ++j) {
      v[j] = sincLanes<Chunks>(table, data, p);
      p = (p & ~uint64_t{1}) + step;
    }
    for (int32_t j = count; j < 8; ++j) v[j] = _mm256_setzero_ps();
    const __m256 x0123 = _mm256_hadd_ps(_mm256_hadd_ps(v[0], v[1]), _mm256_hadd_ps(v[2], v[3]));
    const __m256 x4567 = _mm256_hadd_ps(_mm256_hadd_ps(v[4], v[5]), _mm256_hadd_ps(v[6], v[7]));
    const __m256 x = _mm256_add_ps(_mm256_permute2f128_ps(x0123, x4567, 0x20),
                                   _mm256_permute2f128_ps(x0123, x4567, 0x31));
    sink.add(out + 2 * k, x, left);
  }
  sink.notePeak(peak);
  return p;
}

template <int Chunks>
uint64_t mixSincAvx2Chunks(const SincTable& table, float* out, const int16_t* data, uint64_t p, uint64_t step,
                           int32_t n, float gainLeft, float gainRight, float stepLeft, float stepRight, double* peak) {
  const bool ramp = stepLeft != 0.0f || stepRight != 0.0f;
  const auto kernel = ramp ? (peak != nullptr ? mixSincAvx2<true, true, Chunks> : mixSincAvx2<true, false, Chunks>)
                           : (peak != nullptr ? mixSincAvx2<false, true, Chunks> : mixSincAvx2<false, false, Chunks>);
  return kernel(table, out, data, p, step, n, gainLeft, gainRight, stepLeft, stepRight, peak);
}

uint64_t mixFramesAvx2Sinc(const SincTable& table, float* out, const int16_t* data, uint64_t p, uint64_t step,
                           int32_t n, float gainLeft, float gainRight, float stepLeft, float stepRight, double* peak) {
  if (n <= 0) return p;
  switch (table.taps) {
    case 16:
      return mixSincAvx2Chunks<2>(table, out, data, p, step, n, gainLeft, gainRight, stepLeft, stepRight, peak);
    case 24:
      return mixSincAvx2Chunks<3>(table, out, data, p, step, n, gainLeft, gainRight, stepLeft, stepRight, peak);
    case 32:
      return mixSincAvx2Chunks<4>(table, out, data, p, step, n, gainLeft, gainRight, stepLeft, stepRight, peak);
    default:
      return mixSincAvx2Chunks<0>(table, out, data, p, step, n, gainLeft, gainRight, stepLeft, stepRight, peak);
  }
}

}  // namespace

#else

namespace {
constexpr SincMixKernel mixFramesAvx2Sinc = nullptr;  // the plain kernel serves alone
}  // namespace

#endif

SincMixKernel mixKernelSinc() { return fastestKernel<SincMixKernel>(mixFramesPlainSinc, mixFramesAvx2Sinc); }

int mixKernelsSincHere(NamedSincMixKernel kernels[2]) {
  return kernelsHere<NamedSincMixKernel>(kernels, {"plain sinc", mixFramesPlainSinc}, {"avx2 sinc", mixFramesAvx2Sinc});
}

}  // namespace vantrel
