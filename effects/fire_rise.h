// The fire's rise-and-cool step over whole rows: rows 1 … h − 4 of a w × h fire rewritten from last
// frame's pixels. Pair i (rows i and i + 1) reads rows i + 2 and i + 4, the last pixel of row i + 1
// and the first of row i + 3, none of which an earlier pair has rewritten; so the step is a
// function of last frame's pixels only. Each odd row from 3 on is turned into heats once, into a
// row of heats that serves one pair as its row i + 4 and the next as its row i + 2, and the
// four-way sums run over plain arrays of heats.
//
// Heats come from pixels and colours from heats either through the fire's two tables, one entry
// at a time, or by the arithmetic those tables follow for the intro's palette, which runs as vector
// code: AVX-512 or AVX2 where the processor has them, else whatever vectors the compiler finds for
// the target.
#pragma once

#include <cstdint>

namespace firerise {

struct Tables {
  const uint8_t* paletteIndex;  // 65 536 entries: pixel → palette index
  const uint16_t* palette;      // 256 entries: heat → colour
};

// Room for the rows of heats the step works with, for a fire `width` pixels wide.
constexpr int32_t HeatBufferSize(int32_t width) { return 2 * (width + 2); }

// The step through the tables. heats: HeatBufferSize(w) entries of scratch.
void RiseWithTables(const Tables& tables, uint16_t* pixels, int32_t w, int32_t h, uint16_t* heats);
// The step by the arithmetic; the same pixels as RiseWithTables whenever ArithmeticMatches holds.
void RiseWithArithmetic(uint16_t* pixels, int32_t w, int32_t h, uint16_t* heats);
// True when the arithmetic gives every entry of both tables (an index of 254 or 255 counting as
// heat 0, as the step reads it).
bool ArithmeticMatches(const Tables& tables);

// The forms behind RiseWithArithmetic, for tests that hold one to the other. The AVX2 and AVX-512
// forms may only be called when pixelspan::HaveAvx2() or HaveAvx512() is true.
void RiseWithArithmeticPortable(uint16_t* pixels, int32_t w, int32_t h, uint16_t* heats);
void RiseWithArithmeticAvx2(uint16_t* pixels, int32_t w, int32_t h, uint16_t* heats);
void RiseWithArithmeticAvx512(uint16_t* pixels, int32_t w, int32_t h, uint16_t* heats);

}  // namespace firerise
