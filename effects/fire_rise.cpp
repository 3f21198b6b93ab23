#include "effects/fire_rise.h"

#include <cstddef>
#include <utility>

#include "display/pixel_span.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define VANTREL_FIRE_AVX2 1
#include <immintrin.h>
#else
#define VANTREL_FIRE_AVX2 0
#endif

namespace firerise {
namespace {

struct TableCodec {
  const uint8_t* index;
  const uint16_t* colours;
  uint16_t Heat(uint16_t pixel) const {
    const uint8_t i = index[pixel];
    // The brightest entries read back as cold, so white seeds do not spread.
    return i >= 254 ? 0 : i;
  }
  uint16_t Colour(uint16_t heat) const { return colours[heat]; }
};

// The intro's palette: black 0–15, reds 16–47 (red = heat − 16), red to yellow 48–79 (full red,
// green = 2 × (heat − 48)), yellow to white 80–111 (full red and green, blue = heat − 80), then
// white. Read back, black and the reds are pixels with only red bits (pure red is also the first
// entry of the red-to-yellow ramp, the higher index), the yellows are full red with even green, and
// the yellow-to-white ramp is full red and green, white itself counting as cold.
//
// Each test compares one 16-bit value with 0 or picks between two 16-bit values, a form the
// compiler's loop vectoriser turns into lane masks.
struct ArithmeticCodec {
  static uint16_t Heat(uint16_t pixel) {
    const uint16_t r = pixel >> 11;
    const uint16_t g = (pixel >> 5) & 63;
    const uint16_t b = pixel & 31;
    const uint16_t red = r == 31 ? 48 : static_cast<uint16_t>(16 + r);
    const uint16_t yellow = static_cast<uint16_t>(48 + (g >> 1));
    const uint16_t white = b == 31 ? 0 : static_cast<uint16_t>(80 + b);
    uint16_t heat = static_cast<uint16_t>((r ^ 31) | (g ^ 63)) == 0 ? white : 0;
    heat = static_cast<uint16_t>((r ^ 31) | b | (g & 1)) == 0 ? yellow : heat;
    heat = static_cast<uint16_t>(g | b) == 0 ? red : heat;
    return heat;
  }
  static uint16_t Colour(uint16_t heat) {
    const uint16_t red = heat <= 16 ? 0 : heat >= 47 ? 31 : static_cast<uint16_t>(heat - 16);
    const uint16_t green = heat <= 48 ? 0 : heat >= 79 ? 31 : static_cast<uint16_t>(heat - 48);
    const uint16_t blue = heat <= 80 ? 0 : heat >= 111 ? 31 : static_cast<uint16_t>(heat - 80);
    const uint16_t green6 = static_cast<uint16_t>(2 * green + (heat >= 80 ? 1 : 0));
    return static_cast<uint16_t>(red << 11 | green6 << 5 | blue);
  }
};

// Rows of heats and pairs of rows, one codec value at a time; plain loops over arrays that the
// compiler vectorises when the codec is arithmetic.
template <class Codec>
struct PlainRows {
  Codec codec;
  uint16_t Heat(uint16_t pixel) const { return codec.Heat(pixel); }
  void HeatRow(const uint16_t* __restrict pixels, uint16_t* __restrict heats, int32_t count) const {
    for (int32_t j = 0; j < count; ++j) heats[j] = codec.Heat(pixels[j]);
  }
  // below: heats of row i + 2 at [0, count), its linear-order neighbours at [−1] and [count];
  // under: heats of row i + 4.
  void RisePair(const uint16_t* __restrict below, const uint16_t* __restrict under, uint16_t* __restrict row,
                uint16_t* __restrict next, int32_t count) const {
    for (int32_t j = 0; j < count; ++j) {
      const uint16_t d = under[j];
      uint16_t v = static_cast<uint16_t>((below[j] + below[j - 1] + below[j + 1] + d) >> 2);
      if (v > 1) v = static_cast<uint16_t>(v - 1);  // heats of 0 and 1 do not cool further
      row[j] = codec.Colour(v);
      next[j] = codec.Colour(static_cast<uint16_t>((v + d) >> 1));
    }
  }
};

template <class Rows>
void RiseRows(const Rows& rows, uint16_t* p, int32_t w, int32_t h, uint16_t* heats) {
  auto rowAt = [p, w](int32_t r) { return p + static_cast<std::ptrdiff_t>(r) * w; };
  uint16_t* below = heats;          // row i + 2, its neighbours at [0] and [w + 1]
  uint16_t* under = heats + w + 2;  // row i + 4
  rows.HeatRow(rowAt(3), below + 1, w);
  for (int32_t i = 1; i < h - 4; i += 2) {
    below[0] = rows.Heat(rowAt(i + 1)[w - 1]);
    below[w + 1] = rows.Heat(rowAt(i + 3)[0]);
    rows.HeatRow(rowAt(i + 4), under + 1, w);
    rows.RisePair(below + 1, under + 1, rowAt(i), rowAt(i + 1), w);
    std::swap(below, under);
  }
}

#if VANTREL_FIRE_AVX2

#define VANTREL_AVX2 __attribute__((target("avx2")))

VANTREL_AVX2 inline __m256i Splat(int value) { return _mm256_set1_epi16(static_cast<short>(value)); }
VANTREL_AVX2 inline __m256i Load(const uint16_t* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }
VANTREL_AVX2 inline void Store(uint16_t* at, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), v); }

// ArithmeticCodec::Heat for 16 pixels, the three tests read straight off the pixel bits.
VANTREL_AVX2 inline __m256i Heat16(__m256i p) {
  const __m256i r = _mm256_srli_epi16(p, 11);
  const __m256i red = _mm256_sub_epi16(_mm256_add_epi16(r, Splat(16)), _mm256_cmpeq_epi16(r, Splat(31)));
  const __m256i yellow = _mm256_add_epi16(_mm256_and_si256(_mm256_srli_epi16(p, 6), Splat(31)), Splat(48));
  const __m256i b = _mm256_and_si256(p, Splat(31));
  const __m256i white = _mm256_andnot_si256(_mm256_cmpeq_epi16(b, Splat(31)), _mm256_add_epi16(b, Splat(80)));
  const __m256i isWhite = _mm256_cmpeq_epi16(_mm256_and_si256(p, Splat(0xFFE0)), Splat(0xFFE0));     // r 31, g 63
  const __m256i isYellow = _mm256_cmpeq_epi16(_mm256_and_si256(p, Splat(0xF83F)), Splat(0xF800));    // r 31, b 0, g even
  const __m256i isRed = _mm256_cmpeq_epi16(_mm256_and_si256(p, Splat(0x07FF)), _mm256_setzero_si256());  // g 0, b 0
  __m256i heat = _mm256_and_si256(isWhite, white);
  heat = _mm256_blendv_epi8(heat, yellow, isYellow);
  return _mm256_blendv_epi8(heat, red, isRed);
}

// ArithmeticCodec::Colour for 16 heats: each channel is the heat less its ramp's start, clamped.
VANTREL_AVX2 inline __m256i Colour16(__m256i heat) {
  const __m256i red = _mm256_min_epu16(_mm256_subs_epu16(heat, Splat(16)), Splat(31));
  const __m256i green = _mm256_min_epu16(_mm256_subs_epu16(heat, Splat(48)), Splat(31));
  const __m256i blue = _mm256_min_epu16(_mm256_subs_epu16(heat, Splat(80)), Splat(31));
  const __m256i greenLow = _mm256_min_epu16(_mm256_subs_epu16(heat, Splat(79)), Splat(1));
  return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(red, 11), _mm256_slli_epi16(green, 6)),
                         _mm256_or_si256(_mm256_slli_epi16(greenLow, 5), blue));
}

// Black pixels, the upper half of the fire, read back as this heat; a block of them is stored
// without working through the arithmetic.
constexpr uint16_t kBlackHeat = 16;

VANTREL_AVX2 inline void HeatBlock(const uint16_t* pixels, uint16_t* heats) {
  const __m256i p = Load(pixels);
  Store(heats, _mm256_testz_si256(p, p) ? Splat(kBlackHeat) : Heat16(p));
}

VANTREL_AVX2 void HeatRowAvx2(const uint16_t* pixels, uint16_t* heats, int32_t count) {
  int32_t j = 0;
  for (; j + 16 <= count; j += 16) HeatBlock(pixels + j, heats + j);
  // The last block ends at the row's end; pixels it shares with the one before get the same heats.
  if (j < count) HeatBlock(pixels + count - 16, heats + count - 16);
}

// Four black sources give v = 15 and, in the row below, (15 + 16) / 2.
VANTREL_AVX2 inline void RiseBlock(const uint16_t* below, const uint16_t* under, uint16_t* row, uint16_t* next) {
  const __m256i blackHeat = Splat(kBlackHeat);
  const __m256i left = Load(below - 1);
  const __m256i centre = Load(below);
  const __m256i right = Load(below + 1);
  const __m256i d = Load(under);
  const __m256i notBlack =
      _mm256_or_si256(_mm256_or_si256(_mm256_xor_si256(left, blackHeat), _mm256_xor_si256(centre, blackHeat)),
                      _mm256_or_si256(_mm256_xor_si256(right, blackHeat), _mm256_xor_si256(d, blackHeat)));
  if (_mm256_testz_si256(notBlack, notBlack)) {
    Store(row, Splat(ArithmeticCodec::Colour(kBlackHeat - 1)));
    Store(next, Splat(ArithmeticCodec::Colour((kBlackHeat - 1 + kBlackHeat) / 2)));
    return;
  }
  const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(left, centre), _mm256_add_epi16(right, d));
  __m256i v = _mm256_srli_epi16(sum, 2);
  v = _mm256_add_epi16(v, _mm256_cmpgt_epi16(v, Splat(1)));  // − 1 where v > 1
  Store(row, Colour16(v));
  Store(next, Colour16(_mm256_srli_epi16(_mm256_add_epi16(v, d), 1)));
}

VANTREL_AVX2 void RisePairAvx2(const uint16_t* below, const uint16_t* under, uint16_t* row, uint16_t* next,
                               int32_t count) {
  int32_t j = 0;
  for (; j + 16 <= count; j += 16) RiseBlock(below + j, under + j, row + j, next + j);
  // As in HeatRowAvx2: the sources are not written here, so the shared columns come out the same.
  if (j < count) {
    const int32_t last = count - 16;
    RiseBlock(below + last, under + last, row + last, next + last);
  }
}

struct Avx2Rows {
  uint16_t Heat(uint16_t pixel) const { return ArithmeticCodec::Heat(pixel); }
  void HeatRow(const uint16_t* pixels, uint16_t* heats, int32_t count) const {
    if (count < 16) return PlainRows<ArithmeticCodec>{}.HeatRow(pixels, heats, count);
    HeatRowAvx2(pixels, heats, count);
  }
  void RisePair(const uint16_t* below, const uint16_t* under, uint16_t* row, uint16_t* next, int32_t count) const {
    if (count < 16) return PlainRows<ArithmeticCodec>{}.RisePair(below, under, row, next, count);
    RisePairAvx2(below, under, row, next, count);
  }
};

// The same with AVX-512: 32 pixels a vector, and colours looked up in a table of the first 128
// colours of the arithmetic held in four registers (heats read by the arithmetic never exceed
// 110, so neither do the values looked up).
#define VANTREL_AVX512 __attribute__((target("avx512f,avx512bw")))

constexpr uint16_t kLargestArithmeticHeat = 110;
static_assert(kLargestArithmeticHeat < 128, "the register table holds 128 colours");

VANTREL_AVX512 inline __m512i Splat32(int value) { return _mm512_set1_epi16(static_cast<short>(value)); }

VANTREL_AVX512 inline __m512i Heat32(__m512i p) {
  const __m512i r = _mm512_srli_epi16(p, 11);
  const __m512i red =
      _mm512_mask_mov_epi16(_mm512_add_epi16(r, Splat32(16)), _mm512_cmpeq_epi16_mask(r, Splat32(31)), Splat32(48));
  const __m512i yellow = _mm512_add_epi16(_mm512_and_si512(_mm512_srli_epi16(p, 6), Splat32(31)), Splat32(48));
  const __m512i b = _mm512_and_si512(p, Splat32(31));
  const __m512i white = _mm512_maskz_add_epi16(_mm512_cmpneq_epi16_mask(b, Splat32(31)), b, Splat32(80));
  const __mmask32 isWhite = _mm512_cmpeq_epi16_mask(_mm512_and_si512(p, Splat32(0xFFE0)), Splat32(0xFFE0));
  const __mmask32 isYellow = _mm512_cmpeq_epi16_mask(_mm512_and_si512(p, Splat32(0xF83F)), Splat32(0xF800));
  const __mmask32 isRed = _mm512_testn_epi16_mask(p, Splat32(0x07FF));
  __m512i heat = _mm512_maskz_mov_epi16(isWhite, white);
  heat = _mm512_mask_mov_epi16(heat, isYellow, yellow);
  return _mm512_mask_mov_epi16(heat, isRed, red);
}

struct ColourRegisters {
  __m512i entries[4];  // colours 0–31, 32–63, 64–95, 96–127
};

VANTREL_AVX512 inline __m512i Colour32(__m512i heat, const ColourRegisters& colours) {
  const __m512i low = _mm512_permutex2var_epi16(colours.entries[0], heat, colours.entries[1]);
  const __m512i high = _mm512_permutex2var_epi16(colours.entries[2], heat, colours.entries[3]);
  return _mm512_mask_mov_epi16(low, _mm512_cmpge_epu16_mask(heat, Splat32(64)), high);
}

VANTREL_AVX512 void HeatRowAvx512(const uint16_t* pixels, uint16_t* heats, int32_t count) {
  for (int32_t j = 0; j < count; j += 32) {
    const auto lanes = static_cast<__mmask32>(count - j >= 32 ? ~0u : (1u << (count - j)) - 1);
    const __m512i p = _mm512_maskz_loadu_epi16(lanes, pixels + j);
    const __m512i heat = _mm512_test_epi16_mask(p, p) == 0 ? Splat32(kBlackHeat) : Heat32(p);
    _mm512_mask_storeu_epi16(heats + j, lanes, heat);
  }
}

VANTREL_AVX512 void RisePairAvx512(const uint16_t* below, const uint16_t* under, uint16_t* row, uint16_t* next,
                                   int32_t count) {
  static const uint16_t* const table = [] {
    static uint16_t colours[128];
    for (uint16_t heat = 0; heat < 128; ++heat) colours[heat] = ArithmeticCodec::Colour(heat);
    return colours;
  }();
  ColourRegisters colours;
  for (int i = 0; i < 4; ++i) colours.entries[i] = _mm512_loadu_si512(table + 32 * i);
  const __m512i blackHeat = Splat32(kBlackHeat);
  const __m512i blackRow = Splat32(ArithmeticCodec::Colour(kBlackHeat - 1));
  const __m512i blackNext = Splat32(ArithmeticCodec::Colour((kBlackHeat - 1 + kBlackHeat) / 2));
  for (int32_t j = 0; j < count; j += 32) {
    const auto lanes = static_cast<__mmask32>(count - j >= 32 ? ~0u : (1u << (count - j)) - 1);
    const __m512i left = _mm512_maskz_loadu_epi16(lanes, below + j - 1);
    const __m512i centre = _mm512_maskz_loadu_epi16(lanes, below + j);
    const __m512i right = _mm512_maskz_loadu_epi16(lanes, below + j + 1);
    const __m512i d = _mm512_maskz_loadu_epi16(lanes, under + j);
    // Lanes that are not black in any source (lanes past the end read as 0, not black, but are
    // neither tested nor stored).
    const __mmask32 notBlack = lanes & (_mm512_cmpneq_epi16_mask(left, blackHeat) |
                                        _mm512_cmpneq_epi16_mask(centre, blackHeat) |
                                        _mm512_cmpneq_epi16_mask(right, blackHeat) |
                                        _mm512_cmpneq_epi16_mask(d, blackHeat));
    if (notBlack == 0) {
      _mm512_mask_storeu_epi16(row + j, lanes, blackRow);
      _mm512_mask_storeu_epi16(next + j, lanes, blackNext);
      continue;
    }
    const __m512i sum = _mm512_add_epi16(_mm512_add_epi16(left, centre), _mm512_add_epi16(right, d));
    __m512i v = _mm512_srli_epi16(sum, 2);
    v = _mm512_mask_sub_epi16(v, _mm512_cmpgt_epu16_mask(v, Splat32(1)), v, Splat32(1));
    _mm512_mask_storeu_epi16(row + j, lanes, Colour32(v, colours));
    _mm512_mask_storeu_epi16(next + j, lanes, Colour32(_mm512_srli_epi16(_mm512_add_epi16(v, d), 1), colours));
  }
}

struct Avx512Rows {
  uint16_t Heat(uint16_t pixel) const { return ArithmeticCodec::Heat(pixel); }
  void HeatRow(const uint16_t* pixels, uint16_t* heats, int32_t count) const { HeatRowAvx512(pixels, heats, count); }
  void RisePair(const uint16_t* below, const uint16_t* under, uint16_t* row, uint16_t* next, int32_t count) const {
    RisePairAvx512(below, under, row, next, count);
  }
};

#endif

}  // namespace

void RiseWithTables(const Tables& tables, uint16_t* pixels, int32_t w, int32_t h, uint16_t* heats) {
  RiseRows(PlainRows<TableCodec>{{tables.paletteIndex, tables.palette}}, pixels, w, h, heats);
}

void RiseWithArithmeticPortable(uint16_t* pixels, int32_t w, int32_t h, uint16_t* heats) {
  RiseRows(PlainRows<ArithmeticCodec>{}, pixels, w, h, heats);
}

#if VANTREL_FIRE_AVX2
void RiseWithArithmeticAvx2(uint16_t* pixels, int32_t w, int32_t h, uint16_t* heats) {
  RiseRows(Avx2Rows{}, pixels, w, h, heats);
}
void RiseWithArithmeticAvx512(uint16_t* pixels, int32_t w, int32_t h, uint16_t* heats) {
  RiseRows(Avx512Rows{}, pixels, w, h, heats);
}
#else
void RiseWithArithmeticAvx2(uint16_t* pixels, int32_t w, int32_t h, uint16_t* heats) {
  RiseWithArithmeticPortable(pixels, w, h, heats);
}
void RiseWithArithmeticAvx512(uint16_t* pixels, int32_t w, int32_t h, uint16_t* heats) {
  RiseWithArithmeticPortable(pixels, w, h, heats);
}
#endif

void RiseWithArithmetic(uint16_t* pixels, int32_t w, int32_t h, uint16_t* heats) {
  static const auto rise = pixelspan::HaveAvx512() ? RiseWithArithmeticAvx512
                           : pixelspan::HaveAvx2() ? RiseWithArithmeticAvx2
                                                   : RiseWithArithmeticPortable;
  rise(pixels, w, h, heats);
}

bool ArithmeticMatches(const Tables& tables) {
  const TableCodec codec{tables.paletteIndex, tables.palette};
  for (uint32_t pixel = 0; pixel < 65536; ++pixel) {
    const auto p = static_cast<uint16_t>(pixel);
    if (ArithmeticCodec::Heat(p) != codec.Heat(p)) return false;
  }
  for (uint16_t heat = 0; heat < 256; ++heat) {
    if (ArithmeticCodec::Colour(heat) != codec.Colour(heat)) return false;
  }
  return true;
}

}  // namespace firerise
