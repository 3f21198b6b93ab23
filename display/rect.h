// Rectangles of pixels: left, top, right, bottom, right and bottom exclusive.
#pragma once

#include <cstdint>

struct Rect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;

  bool Empty() const { return left >= right || top >= bottom; }
  // Widens this rectangle to take in `other`; an empty rectangle becomes `other`.
  void Take(const Rect& other) {
    if (other.Empty()) return;
    if (Empty()) {
      *this = other;
      return;
    }
    if (other.left < left) left = other.left;
    if (other.top < top) top = other.top;
    if (other.right > right) right = other.right;
    if (other.bottom > bottom) bottom = other.bottom;
  }
};
