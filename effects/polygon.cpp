// Flat polygon fill by edge walking, and back-face removal.
//
// The target is addressed as bytes and the 8-bit colour number is written byte by byte: a span
// covers both bytes of most pixels (colour × 257 as a 16-bit value) while outline steps set single
// low bytes, which is what gives the object its shaded rim.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "effects/object.h"

namespace {

// One side of the polygon being walked down, row by row, from its current position towards the
// end corner of its current edge.
struct Walker {
  int32_t x = 0;
  int32_t y = 0;
  int32_t dx = 0;
  int32_t dy = 0;
  int32_t sx = 1;
  bool xMajor = false;
  int32_t count = 0;
  int32_t error = 0;
  int64_t offset = 0;  // byte offset of (x, y)

  void SetUp(int32_t ex, int32_t ey, int32_t width) {
    dx = ex > x ? ex - x : x - ex;
    dy = ey > y ? ey - y : y - ey;
    sx = ex < x ? -1 : 1;
    xMajor = dx > dy;
    count = xMajor ? dx : dy;
    error = 0;
    offset = 2 * (int64_t{x} + int64_t{width} * y);
  }

  // Advances to the next row. An x-major edge moves several pixels per row and marks each pixel it
  // passes (but not the one where it stops) with a single colour byte.
  void Step(uint8_t* bytes, uint8_t colour) {
    if (xMajor) {
      if (error < dx) {
        while (count > 0) {
          --count;
          x += sx;
          offset += 2 * sx;
          error += dy;
          if (error >= dx) break;
          bytes[offset] = colour;
        }
      }
      error -= dx;
    } else {
      error += dx;
      if (error >= dy) {
        error -= dy;
        x += sx;
        offset += 2 * sx;
      }
      --count;
    }
  }
};

// True when the screen position truncates into 0 … limit − 1 (and is a number at all).
bool Inside(double value, int32_t limit) { return value > -1.0 && value < static_cast<double>(limit); }

}  // namespace

int Polygon::IsBackFacing() const {
  if (count < 3 || vertices == nullptr) return 1;
  const double x0 = vertices[0]->screenX, y0 = vertices[0]->screenY;
  const double x1 = vertices[1]->screenX, y1 = vertices[1]->screenY;
  const double x2 = vertices[2]->screenX, y2 = vertices[2]->screenY;
  const double c = (x1 - x2) * (y0 - y2) - (y1 - y2) * (x0 - x2);
  // Truncated toward zero, c is at most −1 exactly when c ≤ −1; comparing before the conversion
  // also keeps far-off or undefined positions from overflowing it (they count as facing away).
  return c <= -1.0 ? 0 : 1;
}

namespace {

// The rows and columns a fill has written to, handed to the caller's rectangle however the fill
// ends.
class TouchedArea {
 public:
  explicit TouchedArea(Rect* out) : out_(out) {}
  ~TouchedArea() {
    if (out_ != nullptr && top_ <= bottom_) out_->Take(Rect{left_, top_, right_ + 1, bottom_ + 1});
  }
  TouchedArea(const TouchedArea&) = delete;
  TouchedArea& operator=(const TouchedArea&) = delete;

  void Row(int32_t y, int32_t x0, int32_t x1, int32_t x2, int32_t x3) {
    left_ = std::min({left_, x0, x1, x2, x3});
    right_ = std::max({right_, x0, x1, x2, x3});
    top_ = std::min(top_, y);
    bottom_ = std::max(bottom_, y);
  }

 private:
  Rect* out_;
  int32_t left_ = INT32_MAX;
  int32_t right_ = INT32_MIN;
  int32_t top_ = INT32_MAX;
  int32_t bottom_ = INT32_MIN;
};

}  // namespace

void Polygon::Fill(void* pixels, int32_t width, int32_t height, Rect* touched) const {
  const int32_t n = count;
  if (pixels == nullptr || n < 1 || vertices == nullptr || width <= 0 || height <= 0) return;
  // Clipping: a polygon with any corner off the target is not drawn at all. Polygons wholly on
  // the target are drawn exactly as they would be without the check.
  for (int32_t i = 0; i < n; ++i) {
    const Vertex* v = vertices[static_cast<std::size_t>(i)];
    if (!Inside(v->screenX, width) || !Inside(v->screenY, height)) return;
  }
  auto cornerX = [&](int32_t i) { return static_cast<int32_t>(vertices[static_cast<std::size_t>(i)]->screenX); };
  auto cornerY = [&](int32_t i) { return static_cast<int32_t>(vertices[static_cast<std::size_t>(i)]->screenY); };

  uint8_t* bytes = static_cast<uint8_t*>(pixels);
  const int64_t rowBytes = 2 * int64_t{width};

  // The top corner: the untruncated y is compared against the integer minimum so far.
  int32_t top = 0;
  int32_t minY = cornerY(0);
  for (int32_t i = 1; i < n; ++i) {
    if (vertices[static_cast<std::size_t>(i)]->screenY < minY) {
      top = i;
      minY = cornerY(i);
    }
  }

  TouchedArea area(touched);
  Walker left;
  Walker right;
  left.x = right.x = cornerX(top);
  left.y = right.y = cornerY(top);
  int32_t leftEnd = top == 0 ? n - 1 : top - 1;
  int32_t rightEnd = top == n - 1 ? 0 : top + 1;
  int32_t edgesLeft = n - 1;

  while (edgesLeft > 0) {
    // Both walkers restart from where they are, the one whose edge has not ended included.
    left.SetUp(cornerX(leftEnd), cornerY(leftEnd), width);
    right.SetUp(cornerX(rightEnd), cornerY(rightEnd), width);

    while (left.count != 0 && right.count != 0) {
      // The outline steps of this row lie between where each walker was and where it stops.
      const int32_t leftWas = left.x;
      const int32_t rightWas = right.x;
      left.Step(bytes, colour);
      right.Step(bytes, colour);
      const int64_t from = std::min(left.offset, right.offset);
      const int64_t to = std::max(left.offset, right.offset);
      std::fill(bytes + from, bytes + to + 1, colour);
      area.Row(left.y, leftWas, left.x, rightWas, right.x);
      left.offset += rowBytes;
      right.offset += rowBytes;
      ++left.y;
      ++right.y;
      // Both walkers share the row, and rows only go down. The walk of an odd (self-crossing or
      // reversed) outline can run on below its lowest corner; nothing below the target's last
      // row can be written, so the fill ends there.
      if (left.y >= height) return;
    }

    if (left.count == 0) {
      --edgesLeft;
      leftEnd = leftEnd == 0 ? n - 1 : leftEnd - 1;
    }
    if (right.count == 0) {
      --edgesLeft;
      rightEnd = rightEnd == n - 1 ? 0 : rightEnd + 1;
    }
  }
}

void Object3D::Draw(void* pixels, int32_t width, int32_t height, Rect* touched) const {
  for (int32_t i = 0; i < polygonCount; ++i) {
    const Polygon& polygon = polygons[static_cast<std::size_t>(i)];
    if (backfaceRemoval == 0 || polygon.IsBackFacing() == 0) polygon.Fill(pixels, width, height, touched);
  }
}

void ObjectSet::Draw(void* pixels, int32_t width, int32_t height, Rect* touched) const {
  if (objects == nullptr) return;
  for (int32_t i = 0; i < count; ++i) objects[static_cast<std::size_t>(i)].Draw(pixels, width, height, touched);
}
