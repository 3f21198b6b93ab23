// The row work of the display layer: fills and colour-keyed copies of spans of 16-bit pixels.
// Every clear and every blit comes down to these; the surfaces above decide which rows and columns.
//
// The keyed copy finds runs of key pixels a block at a time instead of testing pixel by pixel.
// With AVX-512 a block is 32 pixels stored under a mask of the non-key ones, with no branch and no
// read of the destination. With AVX2 a block is 16 pixels: a block that is all key is skipped, a
// block without a key pixel is stored whole, and only a mixed block is merged with what the
// destination holds. The portable form, for every other machine, takes 4 pixels at a time in a
// 64-bit word the same way. The form is chosen at run time from what the processor has; all give
// exactly the pixels of the plain loop "to[i] = from[i] unless from[i] is the key", as long as the
// two spans do not overlap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pixelspan {

// A range [begin, end) of pixel indices; empty when begin >= end.
struct Span {
  std::size_t begin;
  std::size_t end;
  bool Empty() const { return begin >= end; }
};

// to[0 … count) = value.
void Fill(uint16_t* to, std::size_t count, uint16_t value);

// to[i] = from[i] for every i in [0, count) where from[i] != key. The spans must not overlap.
// Returns a range that holds every pixel that is not the key (so every pixel copied); it may be
// wider by up to a block at each end, and is empty when all count pixels are the key.
Span CopyKeyed(uint16_t* to, const uint16_t* from, std::size_t count, uint16_t key);

// The forms behind CopyKeyed, for tests that hold each to the plain loop. A form may only be
// called when its Have… function is true.
Span CopyKeyedWords(uint16_t* to, const uint16_t* from, std::size_t count, uint16_t key);
Span CopyKeyedAvx2(uint16_t* to, const uint16_t* from, std::size_t count, uint16_t key);
Span CopyKeyedAvx512(uint16_t* to, const uint16_t* from, std::size_t count, uint16_t key);
// True when this build has the form and the processor can run it.
bool HaveAvx2();
bool HaveAvx512();

}  // namespace pixelspan
