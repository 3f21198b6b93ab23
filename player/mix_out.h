// The last step every single-precision mixing kernel shares: a frame's value spread to left and
// right with the voice's gains (frame k of a run at gain + k × step when a ramp is on), added into
// the output; and the loudest value of the run for whoever meters it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace vantrel {

// One frame at a time.
struct StereoOutPlain {
  StereoOutPlain(float left, float right, float slopeLeft, float slopeRight)
      : gainLeft(left), gainRight(right), stepLeft(slopeLeft), stepRight(slopeRight),
        steady(slopeLeft == 0.0f && slopeRight == 0.0f) {}

  // Adds x as frame `frame` of the run (its number in the ramp) at `at`.
  void add(float* at, int32_t frame, float x) {
    const float f = static_cast<float>(frame);
    const float gL = steady ? gainLeft : gainLeft + f * stepLeft;
    const float gR = steady ? gainRight : gainRight + f * stepRight;
    at[0] = at[0] + x * gL;
    at[1] = at[1] + x * gR;
    loudest = std::max(loudest, std::fabs(x));
  }

  void notePeak(double* peak) const {
    if (peak != nullptr) *peak = std::max(*peak, static_cast<double>(loudest));
  }

  float gainLeft, gainRight, stepLeft, stepRight;
  bool steady;
  float loudest = 0.0f;
};

#if defined(__x86_64__) || defined(__i386__)

// Eight frames a round, only the first ones when fewer than eight are left.

template <bool Ramp, bool Peak>
struct StereoOutAvx2 {
  __attribute__((target("avx2"))) StereoOutAvx2(float gainLeft, float gainRight, float stepLeft, float stepRight)
      : steadyGains(_mm256_setr_ps(gainLeft, gainRight, gainLeft, gainRight, gainLeft, gainRight, gainLeft,
                                   gainRight)),
        slopes(_mm256_setr_ps(stepLeft, stepRight, stepLeft, stepRight, stepLeft, stepRight, stepLeft, stepRight)),
        // The frame numbers within the run beside each left and right value (exact in float: runs
        // are far shorter than 2^24 frames).
        frames0123(_mm256_setr_ps(0, 0, 1, 1, 2, 2, 3, 3)),
        frames4567(_mm256_setr_ps(4, 4, 5, 5, 6, 6, 7, 7)),
        loudest(_mm256_setzero_ps()) {}

  // Adds frames k .. k + 7 of the run (x holds them in lane order) at `at`, the output of frame k;
  // `left` counts the frames from k to the run's end. (Lanes past the end hold 0: no peak.)
  __attribute__((target("avx2"))) void add(float* at, __m256 x, int32_t left) {
    if constexpr (Peak) {
      loudest = _mm256_max_ps(loudest, _mm256_and_ps(x, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF))));
    }
    // x0 x0 x1 x1 x2 x2 x3 x3 and x4 .. x7 the same, beside the gains of the same frames.
    const __m256 low = _mm256_unpacklo_ps(x, x);
    const __m256 high = _mm256_unpackhi_ps(x, x);
    const __m256 x0123 = _mm256_permute2f128_ps(low, high, 0x20);
    const __m256 x4567 = _mm256_permute2f128_ps(low, high, 0x31);
    __m256 g0123 = steadyGains;
    __m256 g4567 = steadyGains;
    if constexpr (Ramp) {
      const __m256 eight = _mm256_set1_ps(8.0f);
      g0123 = _mm256_add_ps(steadyGains, _mm256_mul_ps(frames0123, slopes));
      g4567 = _mm256_add_ps(steadyGains, _mm256_mul_ps(frames4567, slopes));
      frames0123 = _mm256_add_ps(frames0123, eight);
      frames4567 = _mm256_add_ps(frames4567, eight);
    }
    if (left < 8) {
      // Each frame's mask twice, for its left and right values.
      const __m256i live = _mm256_cmpgt_epi32(_mm256_set1_epi32(left), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
      const __m256i live0123 = _mm256_permutevar8x32_epi32(live, _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
      const __m256i live4567 = _mm256_permutevar8x32_epi32(live, _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7));
      _mm256_maskstore_ps(at, live0123,
                          _mm256_add_ps(_mm256_maskload_ps(at, live0123), _mm256_mul_ps(x0123, g0123)));
      _mm256_maskstore_ps(at + 8, live4567,
                          _mm256_add_ps(_mm256_maskload_ps(at + 8, live4567), _mm256_mul_ps(x4567, g4567)));
      return;
    }
    _mm256_storeu_ps(at, _mm256_add_ps(_mm256_loadu_ps(at), _mm256_mul_ps(x0123, g0123)));
    _mm256_storeu_ps(at + 8, _mm256_add_ps(_mm256_loadu_ps(at + 8), _mm256_mul_ps(x4567, g4567)));
  }

  __attribute__((target("avx2"))) void notePeak(double* peak) const {
    if constexpr (Peak) {
      float lanes[8];
      _mm256_storeu_ps(lanes, loudest);
      *peak = std::max(*peak, static_cast<double>(*std::max_element(lanes, lanes + 8)));
    }
  }

  __m256 steadyGains;
  __m256 slopes;
  __m256 frames0123;
  __m256 frames4567;
  __m256 loudest;
};

#endif

}  // namespace vantrel
