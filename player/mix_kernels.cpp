#include "player/mix_kernels.h"
#include "player/mix_out.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VANTREL_X86_KERNELS 1
#endif

namespace vantrel {

namespace {

constexpr double kFractionScale = 1.0 / 2147483648.0;  // 2^-31, for the top 31 fraction bits
constexpr float kSingleFractionScale = 1.0f / 16777216.0f;  // 2^-24, for the top 24 fraction bits
constexpr float kHalfFractionScale = 1.0f / 33554432.0f;    // 2^-25: half the fraction, from the same bits

}  // namespace

namespace {

// How a single-precision kernel reads the frames around a position: the pair s[i], s[i + 1]
// weighed by the fraction (linear) or by its top bit alone, which picks one of the two exactly
// (nearest); or the four frames s[i − 1] .. s[i + 2] (cubic).
enum class Reading { linear, nearest, cubic };

// Frames `first` .. `first` + n − 1 of a run, one after another.
template <Reading R>
uint64_t mixSinglePlain(float* out, const int16_t* data, uint64_t p, uint64_t step, int32_t first, int32_t n,
                        float gainLeft, float gainRight, float stepLeft, float stepRight, double* peak) {
  StereoOutPlain sink(gainLeft, gainRight, stepLeft, stepRight);
  for (int32_t k = 0; k < n; ++k) {
    const int32_t i = static_cast<int32_t>(static_cast<uint32_t>(p >> 32));
    const float f = R == Reading::nearest
                        ? static_cast<float>(static_cast<uint32_t>(p) >> 31)
                        : static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(p) >> 8)) * kSingleFractionScale;
    float x;
    if constexpr (R == Reading::cubic) {
      const int32_t before = data[i - 1], s0 = data[i], s1 = data[i + 1], s2 = data[i + 2];
      const float h = static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(p) >> 8)) * kHalfFractionScale;
      const float a = static_cast<float>(s1 - before);
      const float b = static_cast<float>(4 * before - 10 * s0 + 8 * s1 - 2 * s2);
      const float c = static_cast<float>(-4 * before + 12 * s0 - 12 * s1 + 4 * s2);
      x = static_cast<float>(s0) + h * ((c * h + b) * h + a);
    } else {
      const float s0 = static_cast<float>(data[i]);
      const float d = static_cast<float>(data[i + 1] - data[i]);
      x = s0 + f * d;
    }
    sink.add(out + 2 * k, first + k, x);
    p = (p & ~uint64_t{1}) + step;
  }
  sink.notePeak(peak);
  return p;
}

}  // namespace

uint64_t mixFramesPlainSingle(float* out, const int16_t* data, uint64_t p, uint64_t step, int32_t n, float gainLeft,
                              float gainRight, float stepLeft, float stepRight, double* peak) {
  return mixSinglePlain<Reading::linear>(out, data, p, step, 0, n, gainLeft, gainRight, stepLeft, stepRight, peak);
}

uint64_t mixFramesPlainNearest(float* out, const int16_t* data, uint64_t p, uint64_t step, int32_t n, float gainLeft,
                               float gainRight, float stepLeft, float stepRight, double* peak) {
  return mixSinglePlain<Reading::nearest>(out, data, p, step, 0, n, gainLeft, gainRight, stepLeft, stepRight, peak);
}

uint64_t mixFramesPlainCubic(float* out, const int16_t* data, uint64_t p, uint64_t step, int32_t n, float gainLeft,
                             float gainRight, float stepLeft, float stepRight, double* peak) {
  return mixSinglePlain<Reading::cubic>(out, data, p, step, 0, n, gainLeft, gainRight, stepLeft, stepRight, peak);
}

uint64_t mixFramesPlain(float* out, const int16_t* data, uint64_t p, uint64_t step, int32_t n,
                        const float* gainsLeft, const float* gainsRight, float gainLeft, float gainRight,
                        double* peak) {
  double loudest = peak != nullptr ? *peak : 0.0;
  for (int32_t k = 0; k < n; ++k) {
    // The integer part is signed: -1 is the zero frame allocated before frame 0, which a ping-pong
    // turn at a loop start of 0 can reach.
    const int32_t i = static_cast<int32_t>(static_cast<uint32_t>(p >> 32));
    const double f = static_cast<double>(static_cast<uint32_t>(p) >> 1) * kFractionScale;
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

// Four frames at a time. Frame k reads at (p with its lowest bit cleared) + k × (step with its
// lowest bit cleared), plus one lowest bit that never carries (both terms are even) and that the
// fraction's top 31 bits leave out; so the frames from the first on are one series. The lane with
// the lowest position (the first moving forward, the last moving backward) is followed in a 64-bit
// scalar; the other lanes are fixed 32.32 offsets above it: a lane's fraction is the lowest one's
// plus its offset's, its distance in whole frames the offset's whole part plus that sum's carry.
//
// Where three steps span at most 7 frames (a step of at most two frames), the frame pairs come
// from two loads of 8 frames at the lowest position, one frame apart, sorted into the lanes with
// two permutes and a blend, instead of a gather; those loads are only taken where their 8 frames
// past the start stay within the frames the run reads anyway. The last frames of a run, fewer
// than four, are one more round with the lanes beyond the run masked off.
__attribute__((target("avx2"))) uint64_t mixFramesAvx2(float* out, const int16_t* data, uint64_t p, uint64_t step,
                                                       int32_t n, const float* gainsLeft, const float* gainsRight,
                                                       float gainLeft, float gainRight, double* peak) {
  if (n < 4) return mixFramesPlain(out, data, p, step, n, gainsLeft, gainsRight, gainLeft, gainRight, peak);
  const uint64_t even = step & ~uint64_t{1};
  const uint64_t end = (p & ~uint64_t{1}) + step + static_cast<uint64_t>(n - 1) * even;
  p &= ~uint64_t{1};
  const bool backward = static_cast<int64_t>(even) < 0;
  const uint64_t stride = backward ? 0 - even : even;
  const auto indexOf = [](uint64_t q) {
    return static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(q >> 32)));
  };
  // The last frame the run reads (the second of the pair at its highest position).
  const int64_t highest = indexOf(backward ? p : p + static_cast<uint64_t>(n - 1) * even) + 1;
  const bool windows = stride <= (uint64_t{2} << 32);

  // Lane k is k strides above the lowest lane moving forward, 3 − k moving backward.
  const uint64_t o1 = stride, o2 = 2 * stride, o3 = 3 * stride;
  const auto whole32 = [](uint64_t o) { return static_cast<int>(static_cast<uint32_t>(o >> 32)); };
  const auto part32 = [](uint64_t o) { return static_cast<int>(static_cast<uint32_t>(o)); };
  const __m128i whole = backward ? _mm_setr_epi32(whole32(o3), whole32(o2), whole32(o1), 0)
                                 : _mm_setr_epi32(0, whole32(o1), whole32(o2), whole32(o3));
  const __m128i partial = backward ? _mm_setr_epi32(part32(o3), part32(o2), part32(o1), 0)
                                   : _mm_setr_epi32(0, part32(o1), part32(o2), part32(o3));
  const __m128i signBit = _mm_set1_epi32(static_cast<int32_t>(0x80000000u));
  const __m128i partialFlipped = _mm_xor_si128(partial, signBit);
  uint64_t lowest = backward ? p + 3 * even : p;
  const uint64_t advance = 4 * even;

  const __m128i takeFirst = _mm_set1_epi32(0x00000001);
  const __m128i takeDifference = _mm_set1_epi32(0x0001FFFF);
  const __m256d scale = _mm256_set1_pd(kFractionScale);
  const __m256d signMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
  const __m256d steadyGains = _mm256_setr_pd(gainLeft, gainRight, gainLeft, gainRight);
  __m256d loudest = _mm256_set1_pd(peak != nullptr ? *peak : 0.0);
  const int* words = reinterpret_cast<const int*>(data);

  for (int32_t k = 0; k < n; k += 4, lowest += advance) {
    const int32_t left = n - k;
    const int32_t base = static_cast<int32_t>(static_cast<uint32_t>(lowest >> 32));
    const __m128i fraction =
        _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(lowest))), partial);
    const __m128i carry = _mm_cmpgt_epi32(partialFlipped, _mm_xor_si128(fraction, signBit));
    const __m128i distance = _mm_sub_epi32(whole, carry);
    // data[i] in the low half of each word, data[i + 1] in the high half (little-endian).
    __m128i pair;
    __m128i live = _mm_set1_epi32(-1);
    if (left < 4) {
      live = _mm_cmpgt_epi32(_mm_set1_epi32(left), _mm_setr_epi32(0, 1, 2, 3));
      pair = _mm_mask_i32gather_epi32(_mm_setzero_si128(), words, _mm_add_epi32(distance, _mm_set1_epi32(base)), live,
                                      2);
    } else if (windows && base + 8 <= highest) {
      const __m128i word = _mm_srli_epi32(distance, 1);
      const __m128 evenPairs = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + base)));
      const __m128 oddPairs = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + base + 1)));
      pair = _mm_castps_si128(_mm_blendv_ps(_mm_permutevar_ps(evenPairs, word), _mm_permutevar_ps(oddPairs, word),
                                            _mm_castsi128_ps(_mm_slli_epi32(distance, 31))));
    } else {
      pair = _mm_i32gather_epi32(words, _mm_add_epi32(distance, _mm_set1_epi32(base)), 2);
    }
    // s0, and s1 − s0 (exact as an integer, as it is in double), in one multiply-add of the
    // 16-bit pair each.
    const __m256d s0 = _mm256_cvtepi32_pd(_mm_madd_epi16(pair, takeFirst));
    const __m256d d = _mm256_cvtepi32_pd(_mm_madd_epi16(pair, takeDifference));
    const __m256d f = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_srli_epi32(fraction, 1)), scale);
    const __m256d x = _mm256_add_pd(s0, _mm256_mul_pd(f, d));
    if (peak != nullptr) loudest = _mm256_max_pd(loudest, _mm256_and_pd(x, signMask));

    // x0 x0 x1 x1 and x2 x2 x3 x3, beside the left and right gains of the same frames.
    const __m256d x01 = _mm256_permute4x64_pd(x, 0x50);
    const __m256d x23 = _mm256_permute4x64_pd(x, 0xFA);
    __m256d g01 = steadyGains;
    __m256d g23 = steadyGains;
    float* at = out + 2 * k;
    if (left < 4) {
      // Each frame's mask twice, for its left and right values.
      const __m256i live8 = _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(live),
                                                        _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
      if (gainsLeft != nullptr) {
        const __m128 l = _mm_maskload_ps(gainsLeft + k, live);
        const __m128 r = _mm_maskload_ps(gainsRight + k, live);
        g01 = _mm256_cvtps_pd(_mm_unpacklo_ps(l, r));
        g23 = _mm256_cvtps_pd(_mm_unpackhi_ps(l, r));
      }
      const __m256 sums = _mm256_maskload_ps(at, live8);
      const __m256d o01 = _mm256_cvtps_pd(_mm256_castps256_ps128(sums));
      const __m256d o23 = _mm256_cvtps_pd(_mm256_extractf128_ps(sums, 1));
      const __m128 r01 = _mm256_cvtpd_ps(_mm256_add_pd(o01, _mm256_mul_pd(x01, g01)));
      const __m128 r23 = _mm256_cvtpd_ps(_mm256_add_pd(o23, _mm256_mul_pd(x23, g23)));
      _mm256_maskstore_ps(at, live8, _mm256_set_m128(r23, r01));
      break;
    }
    if (gainsLeft != nullptr) {
      const __m128 l = _mm_loadu_ps(gainsLeft + k);
      const __m128 r = _mm_loadu_ps(gainsRight + k);
      g01 = _mm256_cvtps_pd(_mm_unpacklo_ps(l, r));
      g23 = _mm256_cvtps_pd(_mm_unpackhi_ps(l, r));
    }
    const __m256 sums = _mm256_loadu_ps(at);
    const __m256d o01 = _mm256_cvtps_pd(_mm256_castps256_ps128(sums));
    const __m256d o23 = _mm256_cvtps_pd(_mm256_extractf128_ps(sums, 1));
    const __m128 r01 = _mm256_cvtpd_ps(_mm256_add_pd(o01, _mm256_mul_pd(x01, g01)));
    const __m128 r23 = _mm256_cvtpd_ps(_mm256_add_pd(o23, _mm256_mul_pd(x23, g23)));
    _mm256_storeu_ps(at, _mm256_set_m128(r23, r01));
  }
  if (peak != nullptr) {
    double lanes[4];
    _mm256_storeu_pd(lanes, loudest);
    *peak = std::max({lanes[0], lanes[1], lanes[2], lanes[3]});
  }
  return end;
}

// The 16-bit pairs at `at` + distance (the lanes' distances from the lowest lane, `word` = half of
// it, `odd` its lowest bit in the sign), from two loads of 16 frames one frame apart.
__attribute__((target("avx2"))) inline __m256i pairsAt(const int16_t* at, __m256i word, __m256 odd) {
  const __m256i evenPairs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i oddPairs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
  return _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(_mm256_permutevar8x32_epi32(evenPairs, word)),
                                              _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(oddPairs, word)), odd));
}

// low × the pair's first frame + high × its second, in each lane.
__attribute__((target("avx2"))) inline __m256i weigh(__m256i pairs, int16_t low, int16_t high) {
  return _mm256_madd_epi16(pairs, _mm256_set1_epi32(static_cast<int32_t>(
                                      static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16 |
                                      static_cast<uint16_t>(low))));
}

// Eight lanes `stride` apart, from the lowest: lane k is k strides above it moving forward, 7 − k
// moving backward. Each lane's offset in whole frames and in fraction, the fraction also with its
// sign bit flipped (to find its carry with a signed compare).
struct LaneOffsetsAvx2 {
  __attribute__((target("avx2"))) LaneOffsetsAvx2(uint64_t stride, bool backward) {
    // The offsets as 64-bit lanes (0-3, 4-7), then their whole parts and fractions in lane order.
    const long long s1 = static_cast<long long>(stride), s2 = 2 * s1, s3 = 3 * s1;
    const __m256i fours = _mm256_set1_epi64x(4 * s1);
    __m256i offsets0123 = backward ? _mm256_setr_epi64x(s3, s2, s1, 0) : _mm256_setr_epi64x(0, s1, s2, s3);
    __m256i offsets4567 = offsets0123;
    if (backward) {
      offsets0123 = _mm256_add_epi64(offsets0123, fours);
    } else {
      offsets4567 = _mm256_add_epi64(offsets4567, fours);
    }
    const __m256i highs = _mm256_setr_epi32(1, 3, 5, 7, 1, 3, 5, 7);
    const __m256i lows = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    whole = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(offsets0123, highs),
                               _mm256_permutevar8x32_epi32(offsets4567, highs), 0xF0);
    partial = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(offsets0123, lows),
                                 _mm256_permutevar8x32_epi32(offsets4567, lows), 0xF0);
    signBit = _mm256_set1_epi32(static_cast<int32_t>(0x80000000u));
    partialFlipped = _mm256_xor_si256(partial, signBit);
  }

  __m256i whole;
  __m256i partial;
  __m256i signBit;
  __m256i partialFlipped;
};

// Eight frames at a time in single precision. The lane with the lowest position (the first moving
// forward, the last moving backward) is followed in a 64-bit scalar; every lane's distance from it
// is a fixed 32.32 offset, so a lane's fraction is the lowest one's plus its offset's, and its
// distance in whole frames the offset's whole part plus that sum's carry. The last frames of a run,
// fewer than eight, are one more round with the lanes beyond the run masked off (they read and
// write nothing).
//
// Where eight steps span at most 15 frames (a step of at most two frames), the frame pairs come
// from two loads of 16 frames at the lowest position, one frame apart, sorted into the lanes with
// two permutes and a blend, instead of a gather. Those loads reach up to 16 frames past their start,
// so they are only taken where that stays within the frames the run reads anyway.
// One loop for each of steady gains or a ramp, with or without the peak, so that each keeps only
// what it needs in registers.
//
// Cubic reads two pairs a lane: s[i − 1], s[i] and s[i + 1], s[i + 2], from four loads one frame
// apart (or two gathers), and takes s0 and the polynomial's integer coefficients from them in
// multiply-adds of the 16-bit pairs.
template <bool Ramp, bool Peak, Reading R>
__attribute__((target("avx2"))) uint64_t mixSingleAvx2(float* out, const int16_t* data, uint64_t p, uint64_t step,
                                                       int32_t n, float gainLeft, float gainRight, float stepLeft,
                                                       float stepRight, double* peak) {
  // Frame k reads at (p with its lowest bit cleared) + k × (step with its lowest bit cleared), plus
  // one lowest bit that never carries (both terms are even) and that single precision never reads:
  // its fraction keeps only the top 24 bits. So the frames from the first on are one series.
  const uint64_t even = step & ~uint64_t{1};
  const uint64_t end = (p & ~uint64_t{1}) + step + static_cast<uint64_t>(n - 1) * even;
  p &= ~uint64_t{1};
  const int32_t frames = n;
  const bool backward = static_cast<int64_t>(even) < 0;
  const uint64_t stride = backward ? 0 - even : even;  // between neighbouring lanes, as a distance
  const auto indexOf = [](uint64_t q) {
    return static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(q >> 32)));
  };
  // The last frame the run reads (the second of the pair at its highest position; for cubic, the
  // frame after it).
  constexpr int64_t ahead = R == Reading::cubic ? 2 : 1;
  const int64_t highest = indexOf(backward ? p : p + static_cast<uint64_t>(frames - 1) * even) + ahead;
  const bool windows = stride <= (uint64_t{2} << 32);

  // Lane k is k strides above the lowest lane moving forward, 7 − k moving backward.
  const LaneOffsetsAvx2 lanes(stride, backward);
  const __m256i whole = lanes.whole, partial = lanes.partial;
  const __m256i signBit = lanes.signBit, partialFlipped = lanes.partialFlipped;
  uint64_t lowest = backward ? p + 7 * even : p;
  const uint64_t advance = 8 * even;

  const __m256 scale = _mm256_set1_ps(kSingleFractionScale);
  const __m256i takeFirst = _mm256_set1_epi32(0x00000001);
  const __m256i takeDifference = _mm256_set1_epi32(0x0001FFFF);
  StereoOutAvx2<Ramp, Peak> sink(gainLeft, gainRight, stepLeft, stepRight);
  const __m256i laneNumbers = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const int* words = reinterpret_cast<const int*>(data);

  for (int32_t k = 0; k < frames; k += 8, lowest += advance) {
    const int32_t left = frames - k;
    const int32_t base = static_cast<int32_t>(static_cast<uint32_t>(lowest >> 32));
    // Each lane's fraction, and its whole frames above the lowest lane (a fraction that wrapped,
    // coming out below its offset's, carries one).
    const __m256i fraction = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(lowest))),
                                              partial);
    const __m256i carry = _mm256_cmpgt_epi32(partialFlipped, _mm256_xor_si256(fraction, signBit));
    const __m256i distance = _mm256_sub_epi32(whole, carry);
    // data[i] in the low half of each word, data[i + 1] in the high half (little-endian); for
    // cubic, `pair` holds s[i − 1], s[i] and `next` s[i + 1], s[i + 2].
    __m256i pair;
    __m256i next = _mm256_setzero_si256();
    __m256i live = _mm256_set1_epi32(-1);
    constexpr int32_t from = R == Reading::cubic ? -1 : 0;  // the first frame a lane reads, from i
    if (left < 8) {
      live = _mm256_cmpgt_epi32(_mm256_set1_epi32(left), laneNumbers);
      const __m256i index = _mm256_add_epi32(distance, _mm256_set1_epi32(base + from));
      pair = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), words, index, live, 2);
      if constexpr (R == Reading::cubic) {
        next = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), words,
                                           _mm256_add_epi32(index, _mm256_set1_epi32(2)), live, 2);
      }
    } else if (windows && base + 15 + ahead <= highest) {
      // Pairs at even distances from the lowest position come from the first load, odd ones from
      // the second.
      const __m256i word = _mm256_srli_epi32(distance, 1);
      const __m256 odd = _mm256_castsi256_ps(_mm256_slli_epi32(distance, 31));
      pair = pairsAt(data + base + from, word, odd);
      if constexpr (R == Reading::cubic) next = pairsAt(data + base + from + 2, word, odd);
    } else {
      const __m256i index = _mm256_add_epi32(distance, _mm256_set1_epi32(base + from));
      pair = _mm256_i32gather_epi32(words, index, 2);
      if constexpr (R == Reading::cubic) {
        next = _mm256_i32gather_epi32(words, _mm256_add_epi32(index, _mm256_set1_epi32(2)), 2);
      }
    }
    __m256 x;
    if constexpr (R == Reading::cubic) {
      // The coefficients as sums of the four frames with small integer weights, exact in 32 bits
      // (and in float): s0 = s[i] (the pair's high half); a = s1 − s−1; b = 2 × (2s−1 − 5s0 + 4s1 −
      // s2); c = 4 × (−s−1 + 3s0 − 3s1 + s2), for h = f / 2.
      const __m256 s0 = _mm256_cvtepi32_ps(_mm256_srai_epi32(pair, 16));
      const __m256 a = _mm256_cvtepi32_ps(_mm256_add_epi32(weigh(pair, -1, 0), weigh(next, 1, 0)));
      const __m256 b = _mm256_cvtepi32_ps(_mm256_add_epi32(weigh(pair, 4, -10), weigh(next, 8, -2)));
      const __m256 c = _mm256_cvtepi32_ps(_mm256_add_epi32(weigh(pair, -4, 12), weigh(next, -12, 4)));
      const __m256 h =
          _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(fraction, 8)), _mm256_set1_ps(kHalfFractionScale));
      x = _mm256_add_ps(s0, _mm256_mul_ps(h, _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(c, h), b), h), a)));
    } else {
      // s0 = 1 × s0 + 0 × s1 and s1 − s0 = −1 × s0 + 1 × s1, in one multiply-add of 16-bit pairs each.
      const __m256i first = _mm256_madd_epi16(pair, takeFirst);
      const __m256i difference = _mm256_madd_epi16(pair, takeDifference);
      const __m256 f = R == Reading::nearest
                           ? _mm256_cvtepi32_ps(_mm256_srli_epi32(fraction, 31))
                           : _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(fraction, 8)), scale);
      x = _mm256_add_ps(_mm256_cvtepi32_ps(first), _mm256_mul_ps(f, _mm256_cvtepi32_ps(difference)));
    }
    sink.add(out + 2 * k, x, left);
  }
  sink.notePeak(peak);
  return end;
}

template <Reading R>
uint64_t mixFramesAvx2Reading(float* out, const int16_t* data, uint64_t p, uint64_t step, int32_t n, float gainLeft,
                              float gainRight, float stepLeft, float stepRight, double* peak) {
  if (n < 8) return mixSinglePlain<R>(out, data, p, step, 0, n, gainLeft, gainRight, stepLeft, stepRight, peak);
  const bool ramp = stepLeft != 0.0f || stepRight != 0.0f;
  const auto kernel = ramp ? (peak != nullptr ? mixSingleAvx2<true, true, R> : mixSingleAvx2<true, false, R>)
                           : (peak != nullptr ? mixSingleAvx2<false, true, R> : mixSingleAvx2<false, false, R>);
  return kernel(out, data, p, step, n, gainLeft, gainRight, stepLeft, stepRight, peak);
}

uint64_t mixFramesAvx2Single(float* out, const int16_t* data, uint64_t p, uint64_t step, int32_t n, float gainLeft,
                             float gainRight, float stepLeft, float stepRight, double* peak) {
  return mixFramesAvx2Reading<Reading::linear>(out, data, p, step, n, gainLeft, gainRight, stepLeft, stepRight, peak);
}

uint64_t mixFramesAvx2Nearest(float* out, const int16_t* data, uint64_t p, uint64_t step, int32_t n, float gainLeft,
                              float gainRight, float stepLeft, float stepRight, double* peak) {
  return mixFramesAvx2Reading<Reading::nearest>(out, data, p, step, n, gainLeft, gainRight, stepLeft, stepRight, peak);
}

// Cubic at steps below one frame, where neighbouring output frames mostly fall between the same
// two frames: the polynomial's coefficients (s0, a, b, c as the plain kernel has them, exact
// integers in float) are worked out once for every frame the run passes, eight frames a vector
// straight from the data, then each output frame takes its four from an eight-entry window with a
// permute. Eight lanes then span at most eight frames, so each window is one load. Whole rounds of
// eight only; the caller mixes what is left with the plain kernel.
constexpr int32_t kCubicSpan = 512;  // frames whose coefficients are worked out at a time

__attribute__((target("avx2"))) inline __m256i cubicLoad(const int16_t* at) {
  return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
}

template <bool Ramp, bool Peak>
__attribute__((target("avx2"))) uint64_t mixCubicShortAvx2(float* out, const int16_t* data, uint64_t p, uint64_t step,
                                                           int32_t rounds, float gainLeft, float gainRight,
                                                           float stepLeft, float stepRight, double* peak) {
  float coefficients[4][kCubicSpan + 16];
  const uint64_t even = step & ~uint64_t{1};
  const int32_t frames = 8 * rounds;
  const uint64_t end = (p & ~uint64_t{1}) + step + static_cast<uint64_t>(frames - 1) * even;
  p &= ~uint64_t{1};
  const bool backward = static_cast<int64_t>(even) < 0;
  const uint64_t stride = backward ? 0 - even : even;

  // The lanes' offsets from the lowest lane, as in mixSingleAvx2 (all below eight frames here).
  const LaneOffsetsAvx2 lanes(stride, backward);
  const __m256i whole = lanes.whole, partial = lanes.partial;
  const __m256i signBit = lanes.signBit, partialFlipped = lanes.partialFlipped;
  uint64_t lowest = backward ? p + 7 * even : p;
  const uint64_t advance = 8 * even;
  const auto indexOf = [](uint64_t q) {
    return static_cast<int32_t>(static_cast<uint32_t>(q >> 32));
  };

  const __m256 halfScale = _mm256_set1_ps(kHalfFractionScale);
  StereoOutAvx2<Ramp, Peak> sink(gainLeft, gainRight, stepLeft, stepRight);

  // Rounds whose lowest lanes all lie within one span of coefficients.
  const int32_t roundsPerSpan = std::max<int32_t>(1, static_cast<int32_t>((uint64_t{kCubicSpan - 8} << 32) /
                                                                           (8 * stride + 1)));
  for (int32_t r = 0; r < rounds;) {
    const int32_t count = std::min(roundsPerSpan, rounds - r);
    // The coefficients from the lowest frame any lane of this stretch is at to the highest; the
    // windows of the last lanes reach up to seven entries further, which are zeros.
    const uint64_t lastLowest = lowest + static_cast<uint64_t>(count - 1) * advance;
    const int32_t from = indexOf(std::min(lowest, lastLowest));
    const int32_t top = indexOf(std::max(lowest, lastLowest) + 7 * stride);
    int32_t j = from;
    for (; j + 8 <= top + 1; j += 8) {
      const __m256i before = cubicLoad(data + j - 1), s0 = cubicLoad(data + j);
      const __m256i s1v = cubicLoad(data + j + 1), s2v = cubicLoad(data + j + 2);
      const __m256i a = _mm256_sub_epi32(s1v, before);
      // b = 4s−1 − 10s0 + 8s1 − 2s2 and c = −4s−1 + 12s0 − 12s1 + 4s2, in shifts and adds.
      const __m256i tenS0 = _mm256_add_epi32(_mm256_slli_epi32(s0, 3), _mm256_slli_epi32(s0, 1));
      const __m256i b = _mm256_sub_epi32(_mm256_add_epi32(_mm256_slli_epi32(before, 2), _mm256_slli_epi32(s1v, 3)),
                                         _mm256_add_epi32(tenS0, _mm256_slli_epi32(s2v, 1)));
      const __m256i d = _mm256_sub_epi32(s0, s1v);
      const __m256i c = _mm256_add_epi32(_mm256_slli_epi32(_mm256_sub_epi32(s2v, before), 2),
                                         _mm256_add_epi32(_mm256_slli_epi32(d, 3), _mm256_slli_epi32(d, 2)));
      const int32_t at = j - from;
      _mm256_storeu_ps(coefficients[0] + at, _mm256_cvtepi32_ps(s0));
      _mm256_storeu_ps(coefficients[1] + at, _mm256_cvtepi32_ps(a));
      _mm256_storeu_ps(coefficients[2] + at, _mm256_cvtepi32_ps(b));
      _mm256_storeu_ps(coefficients[3] + at, _mm256_cvtepi32_ps(c));
    }
    for (; j <= top; ++j) {
      const int32_t before = data[j - 1], s0 = data[j], s1v = data[j + 1], s2v = data[j + 2];
      const int32_t at = j - from;
      coefficients[0][at] = static_cast<float>(s0);
      coefficients[1][at] = static_cast<float>(s1v - before);
      coefficients[2][at] = static_cast<float>(4 * before - 10 * s0 + 8 * s1v - 2 * s2v);
      coefficients[3][at] = static_cast<float>(-4 * before + 12 * s0 - 12 * s1v + 4 * s2v);
    }
    for (int32_t k = 0; k < 4; ++k) std::fill(coefficients[k] + (j - from), coefficients[k] + (j - from) + 8, 0.0f);
    for (int32_t q = 0; q < count; ++q, ++r, lowest += advance) {
      const int32_t at = indexOf(lowest) - from;
      const __m256i fraction =
          _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(lowest))), partial);
      const __m256i carry = _mm256_cmpgt_epi32(partialFlipped, _mm256_xor_si256(fraction, signBit));
      const __m256i distance = _mm256_sub_epi32(whole, carry);
      const __m256 s0 = _mm256_permutevar8x32_ps(_mm256_loadu_ps(coefficients[0] + at), distance);
      const __m256 a = _mm256_permutevar8x32_ps(_mm256_loadu_ps(coefficients[1] + at), distance);
      const __m256 b = _mm256_permutevar8x32_ps(_mm256_loadu_ps(coefficients[2] + at), distance);
      const __m256 c = _mm256_permutevar8x32_ps(_mm256_loadu_ps(coefficients[3] + at), distance);
      const __m256 h = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(fraction, 8)), halfScale);
      const __m256 x =
          _mm256_add_ps(s0, _mm256_mul_ps(h, _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(c, h), b), h), a)));
      sink.add(out + 16 * r, x, 8);
    }
  }
  sink.notePeak(peak);
  return end;
}

uint64_t mixFramesAvx2Cubic(float* out, const int16_t* data, uint64_t p, uint64_t step, int32_t n, float gainLeft,
                            float gainRight, float stepLeft, float stepRight, double* peak) {
  const uint64_t stride = static_cast<int64_t>(step) < 0 ? 0 - step : step;
  if (n < 16 || stride >= (uint64_t{1} << 32)) {
    return mixFramesAvx2Reading<Reading::cubic>(out, data, p, step, n, gainLeft, gainRight, stepLeft, stepRight, peak);
  }
  const int32_t rounds = n / 8;
  const bool ramp = stepLeft != 0.0f || stepRight != 0.0f;
  const auto kernel = ramp ? (peak != nullptr ? mixCubicShortAvx2<true, true> : mixCubicShortAvx2<true, false>)
                           : (peak != nullptr ? mixCubicShortAvx2<false, true> : mixCubicShortAvx2<false, false>);
  p = kernel(out, data, p, step, rounds, gainLeft, gainRight, stepLeft, stepRight, peak);
  // The frames after the last whole round, with their frame numbers in the run for the ramp.
  return mixSinglePlain<Reading::cubic>(out + 16 * rounds, data, p, step, 8 * rounds, n - 8 * rounds, gainLeft,
                                        gainRight, stepLeft, stepRight, peak);
}

}  // namespace

#else

namespace {
// Where there are no vector kernels the plain ones serve alone.
constexpr MixKernel mixFramesAvx2 = nullptr;
constexpr SingleMixKernel mixFramesAvx2Single = nullptr;
constexpr SingleMixKernel mixFramesAvx2Nearest = nullptr;
constexpr SingleMixKernel mixFramesAvx2Cubic = nullptr;
}  // namespace

#endif

SingleMixKernel mixKernelSingle() { return fastestKernel<SingleMixKernel>(mixFramesPlainSingle, mixFramesAvx2Single); }

int mixKernelsSingleHere(NamedSingleMixKernel kernels[2]) {
  return kernelsHere<NamedSingleMixKernel>(kernels, {"plain single", mixFramesPlainSingle},
                                           {"avx2 single", mixFramesAvx2Single});
}

SingleMixKernel mixKernelNearest() {
  return fastestKernel<SingleMixKernel>(mixFramesPlainNearest, mixFramesAvx2Nearest);
}

int mixKernelsNearestHere(NamedSingleMixKernel kernels[2]) {
  return kernelsHere<NamedSingleMixKernel>(kernels, {"plain nearest", mixFramesPlainNearest},
                                           {"avx2 nearest", mixFramesAvx2Nearest});
}

SingleMixKernel mixKernelCubic() { return fastestKernel<SingleMixKernel>(mixFramesPlainCubic, mixFramesAvx2Cubic); }

int mixKernelsCubicHere(NamedSingleMixKernel kernels[2]) {
  return kernelsHere<NamedSingleMixKernel>(kernels, {"plain cubic", mixFramesPlainCubic},
                                           {"avx2 cubic", mixFramesAvx2Cubic});
}

MixKernel mixKernelVector() { return fastestKernel<MixKernel>(nullptr, mixFramesAvx2); }

int mixKernelsHere(NamedMixKernel kernels[2]) {
  return kernelsHere<NamedMixKernel>(kernels, {"plain", mixFramesPlain}, {"avx2", mixFramesAvx2});
}

MixKernel mixKernel() {
  static const MixKernel chosen = mixKernelVector() != nullptr ? mixKernelVector() : mixFramesPlain;
  return chosen;
}

}  // namespace vantrel
