#include "display/pixel_span.h"

#include <algorithm>
#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define VANTREL_PIXELSPAN_X86 1
#include <immintrin.h>
#endif

namespace pixelspan {

void Fill(uint16_t* to, std::size_t count, uint16_t value) {
  // A colour whose two bytes are equal (black above all) is a byte fill, the fastest store loop
  // the C library has; any other colour is a plain loop the compiler turns into vector stores.
  const auto low = static_cast<uint8_t>(value);
  if (low == static_cast<uint8_t>(value >> 8)) {
    std::memset(to, low, count * sizeof(uint16_t));
  } else {
    std::fill_n(to, count, value);
  }
}

namespace {

// Widens a running span to take in [begin, end).
inline void Take(std::size_t begin, std::size_t end, std::size_t* first, std::size_t* last) {
  if (begin < *first) *first = begin;
  if (end > *last) *last = end;
}

}  // namespace

Span CopyKeyedWords(uint16_t* to, const uint16_t* from, std::size_t count, uint16_t key) {
  constexpr uint64_t kLow15 = 0x7FFF7FFF7FFF7FFFull;
  constexpr uint64_t kTop = 0x8000800080008000ull;
  const uint64_t keys = uint64_t{key} * 0x0001000100010001ull;
  std::size_t first = count;
  std::size_t last = 0;
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    uint64_t word;
    std::memcpy(&word, from + i, sizeof word);
    const uint64_t diff = word ^ keys;  // a lane is 0 where the pixel is the key
    if (diff == 0) continue;            // four key pixels: nothing to copy
    Take(i, i + 4, &first, &last);
    // The top bit of each lane is set where that lane of diff is not 0: adding 0x7FFF to its low
    // 15 bits carries into bit 15 unless they are all 0, and no lane carries into the next.
    const uint64_t copied = (((diff & kLow15) + kLow15) | diff) & kTop;
    if (copied == kTop) {
      std::memcpy(to + i, &word, sizeof word);
      continue;
    }
    const uint64_t mask = (copied >> 15) * 0xFFFFull;  // 0xFFFF in each lane to copy
    uint64_t old;
    std::memcpy(&old, to + i, sizeof old);
    const uint64_t merged = (old & ~mask) | (word & mask);
    std::memcpy(to + i, &merged, sizeof merged);
  }
  for (; i < count; ++i) {
    if (from[i] != key) {
      to[i] = from[i];
      Take(i, i + 1, &first, &last);
    }
  }
  return Span{first, last};
}

#ifdef VANTREL_PIXELSPAN_X86

namespace {

#define VANTREL_AVX2 __attribute__((target("avx2")))

VANTREL_AVX2 inline __m256i Load16(const uint16_t* from) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
}

// Stores the 16 pixels of `pixels` whose lanes in `isKey` are clear, leaving the others alone.
// True when there was any such pixel.
VANTREL_AVX2 inline bool StoreUnkeyed(uint16_t* to, __m256i pixels, __m256i isKey) {
  const auto keyBytes = static_cast<uint32_t>(_mm256_movemask_epi8(isKey));
  if (keyBytes == 0xFFFFFFFFu) return false;
  if (keyBytes == 0) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), pixels);
    return true;
  }
  const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(to));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_blendv_epi8(pixels, old, isKey));
  return true;
}

}  // namespace

VANTREL_AVX2 Span CopyKeyedAvx2(uint16_t* to, const uint16_t* from, std::size_t count, uint16_t key) {
  if (count < 16) return CopyKeyedWords(to, from, count, key);
  const __m256i keys = _mm256_set1_epi16(static_cast<short>(key));
  std::size_t first = count;
  std::size_t last = 0;
  std::size_t i = 0;
  // 64 pixels to a test: the long black stretches of the object picture and the fire go by at
  // one comparison per 16 pixels and no store.
  for (; i + 64 <= count; i += 64) {
    const __m256i p0 = Load16(from + i), p1 = Load16(from + i + 16);
    const __m256i p2 = Load16(from + i + 32), p3 = Load16(from + i + 48);
    const __m256i k0 = _mm256_cmpeq_epi16(p0, keys), k1 = _mm256_cmpeq_epi16(p1, keys);
    const __m256i k2 = _mm256_cmpeq_epi16(p2, keys), k3 = _mm256_cmpeq_epi16(p3, keys);
    const __m256i allKey = _mm256_and_si256(_mm256_and_si256(k0, k1), _mm256_and_si256(k2, k3));
    if (static_cast<uint32_t>(_mm256_movemask_epi8(allKey)) == 0xFFFFFFFFu) continue;
    if (StoreUnkeyed(to + i, p0, k0)) Take(i, i + 16, &first, &last);
    if (StoreUnkeyed(to + i + 16, p1, k1)) Take(i + 16, i + 32, &first, &last);
    if (StoreUnkeyed(to + i + 32, p2, k2)) Take(i + 32, i + 48, &first, &last);
    if (StoreUnkeyed(to + i + 48, p3, k3)) Take(i + 48, i + 64, &first, &last);
  }
  for (; i + 16 <= count; i += 16) {
    const __m256i p = Load16(from + i);
    if (StoreUnkeyed(to + i, p, _mm256_cmpeq_epi16(p, keys))) Take(i, i + 16, &first, &last);
  }
  // The last few pixels as one block ending at the span's end. It overlaps pixels already done,
  // which is harmless: the source has not changed, so they get the same values again.
  if (i < count) {
    const std::size_t at = count - 16;
    const __m256i p = Load16(from + at);
    if (StoreUnkeyed(to + at, p, _mm256_cmpeq_epi16(p, keys))) Take(at, at + 16, &first, &last);
  }
  return Span{first, last};
}

__attribute__((target("avx512f,avx512bw"))) Span CopyKeyedAvx512(uint16_t* to, const uint16_t* from,
                                                                 std::size_t count, uint16_t key) {
  const __m512i keys = _mm512_set1_epi16(static_cast<short>(key));
  std::size_t first = count;
  std::size_t last = 0;
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m512i p = _mm512_loadu_si512(from + i);
    const __mmask32 copy = _mm512_cmpneq_epi16_mask(p, keys);
    _mm512_mask_storeu_epi16(to + i, copy, p);
    // Kept free of branches: whether a block has anything to copy changes at every edge of a
    // picture, too often to be predicted.
    first = (copy != 0 && first == count) ? i : first;
    last = copy != 0 ? i + 32 : last;
  }
  if (i < count) {
    // Lanes past the end are neither read nor written.
    const auto lanes = static_cast<__mmask32>((uint64_t{1} << (count - i)) - 1);
    const __m512i p = _mm512_maskz_loadu_epi16(lanes, from + i);
    const __mmask32 copy = _mm512_mask_cmpneq_epi16_mask(lanes, p, keys);
    _mm512_mask_storeu_epi16(to + i, copy, p);
    if (copy != 0) Take(i, count, &first, &last);
  }
  return Span{first, last};
}

bool HaveAvx2() {
  static const bool have = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return have;
}

bool HaveAvx512() {
  static const bool have = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
  }();
  return have;
}

#else

Span CopyKeyedAvx2(uint16_t* to, const uint16_t* from, std::size_t count, uint16_t key) {
  return CopyKeyedWords(to, from, count, key);
}
Span CopyKeyedAvx512(uint16_t* to, const uint16_t* from, std::size_t count, uint16_t key) {
  return CopyKeyedWords(to, from, count, key);
}
bool HaveAvx2() { return false; }
bool HaveAvx512() { return false; }

#endif

Span CopyKeyed(uint16_t* to, const uint16_t* from, std::size_t count, uint16_t key) {
  static const auto copy = HaveAvx512() ? CopyKeyedAvx512 : HaveAvx2() ? CopyKeyedAvx2 : CopyKeyedWords;
  return copy(to, from, count, key);
}

}  // namespace pixelspan
