#include "player/mix_kernels.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VANTREL_X86_KERNELS 1
#endif

namespace {

constexpr double fractionScale = 1.0 / 2147483648.0;  // 2^-31, for the top 31 fraction bits

}  // namespace

uint64_t mixFramesPlain(float* out, const int16_t* data, uint64_t p, uint64_t step, int32_t n,
                        const float* gainsLeft, const float* gainsRight, float gainLeft, float gainRight,
                        double* peak) {
  double loudest = peak != nullptr ? *peak : 0.0;
  for (int32_t k = 0; k < n; ++k) {
    // The integer part is signed: -1 is the zero frame allocated before frame 0, which a ping-pong
    // turn at a loop start of 0 can reach.
    const int32_t i = static_cast<int32_t>(static_cast<uint32_t>(p >> 32));
    const double f = static_cast<double>(static_cast<uint32_t>(p) >> 1) * fractionScale;
    const double s0 = data[i];
    const double s1 = data[i + 1];
    const double x = s0 + f * (s1 - s0);
    const float gL = gainsLeft != nullptr ? gainsLeft[k] : gainLeft;
    const float gR = gainsRight != nullptr ? gainsRight[k] : gainRight;
    out[2 * k] = static_cast<float>(out[2 * k] + x * gL);
    out[2 * k + 1] = static_cast<float>(out[2 * k + 1] + x * gR);
    loudest = std::max(loudest, std::fabs(x));
    // Each step first clears the lowest fraction bit, then moves by the signed step.
    p = (p & ~uint64_t{1}) + step;
  }
  if (peak != nullptr) *peak = loudest;
  return p;
}

#ifdef VANTREL_X86_KERNELS

namespace {

// Four frames at a time. After the first step every position is even-or-odd alike, so from frame 1
// on the positions are an arithmetic series with the step's lowest bit cleared: P(k) = P(1) +
// (k − 1) × (step & ~1). The two frames around each position come in one 32-bit gather.
__attribute__((target("avx2"))) uint64_t mixFramesAvx2(float* out, const int16_t* data, uint64_t p, uint64_t step,
                                                       int32_t n, const float* gainsLeft, const float* gainsRight,
                                                       float gainLeft, float gainRight, double* peak) {
  if (n < 6) return mixFramesPlain(out, data, p, step, n, gainsLeft, gainsRight, gainLeft, gainRight, peak);
  // Frame 0 as the plain kernel does it; the series starts at frame 1.
  p = mixFramesPlain(out, data, p, step, 1, gainsLeft, gainsRight, gainLeft, gainRight, peak);
  out += 2;
  if (gainsLeft != nullptr) {
    ++gainsLeft;
    ++gainsRight;
  }
  --n;
  const uint64_t even = step & ~uint64_t{1};
  __m256i positions = _mm256_add_epi64(
      _mm256_set1_epi64x(static_cast<long long>(p)),
      _mm256_set_epi64x(static_cast<long long>(3 * even), static_cast<long long>(2 * even),
                        static_cast<long long>(even), 0));
  const __m256i advance4 = _mm256_set1_epi64x(static_cast<long long>(4 * even));
  const __m256i highHalves = _mm256_setr_epi32(1, 3, 5, 7, 1, 3, 5, 7);
  const __m256i lowHalves = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  const __m256d scale = _mm256_set1_pd(fractionScale);
  const __m256d signMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
  __m256d steadyGains = _mm256_setr_pd(gainLeft, gainRight, gainLeft, gainRight);
  __m256d loudest = _mm256_set1_pd(peak != nullptr ? *peak : 0.0);
  const int* words = reinterpret_cast<const int*>(data);

  int32_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m128i index = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(positions, highHalves));
    const __m128i fraction = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(positions, lowHalves));
    // data[i] in the low half of each word, data[i + 1] in the high half (little-endian).
    const __m128i pair = _mm_i32gather_epi32(words, index, 2);
    const __m256d s0 = _mm256_cvtepi32_pd(_mm_srai_epi32(_mm_slli_epi32(pair, 16), 16));
    const __m256d s1 = _mm256_cvtepi32_pd(_mm_srai_epi32(pair, 16));
    const __m256d f = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_srli_epi32(fraction, 1)), scale);
    const __m256d x = _mm256_add_pd(s0, _mm256_mul_pd(f, _mm256_sub_pd(s1, s0)));
    if (peak != nullptr) loudest = _mm256_max_pd(loudest, _mm256_and_pd(x, signMask));

    // x0 x0 x1 x1 and x2 x2 x3 x3, beside the left and right gains of the same frames.
    const __m256d x01 = _mm256_permute4x64_pd(x, 0x50);
    const __m256d x23 = _mm256_permute4x64_pd(x, 0xFA);
    __m256d g01 = steadyGains;
    __m256d g23 = steadyGains;
    if (gainsLeft != nullptr) {
      const __m128 left = _mm_loadu_ps(gainsLeft + k);
      const __m128 right = _mm_loadu_ps(gainsRight + k);
      g01 = _mm256_cvtps_pd(_mm_unpacklo_ps(left, right));
      g23 = _mm256_cvtps_pd(_mm_unpackhi_ps(left, right));
    }
    const __m256 sums = _mm256_loadu_ps(out + 2 * k);
    const __m256d o01 = _mm256_cvtps_pd(_mm256_castps256_ps128(sums));
    const __m256d o23 = _mm256_cvtps_pd(_mm256_extractf128_ps(sums, 1));
    const __m128 r01 = _mm256_cvtpd_ps(_mm256_add_pd(o01, _mm256_mul_pd(x01, g01)));
    const __m128 r23 = _mm256_cvtpd_ps(_mm256_add_pd(o23, _mm256_mul_pd(x23, g23)));
    _mm256_storeu_ps(out + 2 * k, _mm256_set_m128(r23, r01));
    positions = _mm256_add_epi64(positions, advance4);
  }
  if (peak != nullptr) {
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, loudest);
    *peak = std::max({lanes[0], lanes[1], lanes[2], lanes[3]});
  }
  // The series position of frame k, then the rest as the plain kernel does them.
  p += static_cast<uint64_t>(k) * even;
  return mixFramesPlain(out + 2 * k, data, p, step, n - k, gainsLeft != nullptr ? gainsLeft + k : nullptr,
                        gainsRight != nullptr ? gainsRight + k : nullptr, gainLeft, gainRight, peak);
}

}  // namespace

MixKernel mixKernelVector() {
  static const MixKernel chosen = __builtin_cpu_supports("avx2") ? mixFramesAvx2 : nullptr;
  return chosen;
}

int mixKernelsHere(NamedMixKernel kernels[2]) {
  int count = 0;
  kernels[count++] = {"plain", mixFramesPlain};
  if (__builtin_cpu_supports("avx2")) kernels[count++] = {"avx2", mixFramesAvx2};
  return count;
}

#else

MixKernel mixKernelVector() { return nullptr; }

int mixKernelsHere(NamedMixKernel kernels[2]) {
  kernels[0] = {"plain", mixFramesPlain};
  return 1;
}

#endif

MixKernel mixKernel() {
  static const MixKernel chosen = mixKernelVector() != nullptr ? mixKernelVector() : mixFramesPlain;
  return chosen;
}
