// Polygon fill and back-face removal: exact bytes of the filler, the facing test, the choice of the
// top corner, and that no polygon ever writes outside its target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "effects/object.h"

namespace {

struct Corner {
  double x;
  double y;
};

// A polygon over its own vertices, as the loader would build it.
struct TestPolygon {
  explicit TestPolygon(const std::vector<Corner>& corners, uint8_t colour = 229) : vertices(corners.size()) {
    polygon.count = static_cast<int32_t>(corners.size());
    polygon.colour = colour;
    polygon.vertices.reset(new Vertex*[corners.size()]);
    for (std::size_t i = 0; i < corners.size(); ++i) {
      vertices[i].screenX = corners[i].x;
      vertices[i].screenY = corners[i].y;
      polygon.vertices[i] = &vertices[i];
    }
  }
  std::vector<Vertex> vertices;
  Polygon polygon;
};

// One character per pixel: '#' both bytes written, 'l' only the low byte, '.' untouched.
std::string Row(const std::vector<uint8_t>& bytes, int width, int y) {
  std::string row;
  for (int x = 0; x < width; ++x) {
    const uint8_t lo = bytes[static_cast<std::size_t>(2 * (x + width * y))];
    const uint8_t hi = bytes[static_cast<std::size_t>(2 * (x + width * y) + 1)];
    row += lo != 0 && hi != 0 ? '#' : lo != 0 ? 'l' : hi != 0 ? 'h' : '.';
  }
  return row;
}

constexpr int kWidth = 24;
constexpr int kHeight = 16;

// The reference triangle at screen (3.2, 1.7), (20.9, 6.1), (8.4, 13.5): top corner 0, the left
// walker heads for (8, 13) and the right one for (20, 6). Spans cover both bytes up to one before
// the right edge and only the low byte there; the x-major right edge leaves single low bytes.
const char* const kTriangle[kHeight] = {
    "........................",  // row 0: above the top corner
    "...####l................",  // row 1: both bytes 3..6, low byte 7
    "...#######l.............",
    "....##########l.........",
    "....#############l......",
    ".....###############l...",  // row 5: both bytes 5..19, low byte 20
    ".....#############ll....",  // row 6: both bytes 5..17, low bytes 18 and 19
    ".....###########ll......",
    "......########ll........",
    "......#######l..........",
    ".......####ll...........",
    ".......##ll.............",
    "........l...............",  // row 12: only the low byte of pixel 8
    "........................",  // row 13: the bottom corner's row is not drawn
    "........................",
    "........................",
};

TEST(PolygonFill, ReferenceTriangleRowByRow) {
  TestPolygon t({{3.2, 1.7}, {20.9, 6.1}, {8.4, 13.5}});
  std::vector<uint8_t> bytes(kWidth * kHeight * 2, 0);
  t.polygon.Fill(bytes.data(), kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) EXPECT_EQ(Row(bytes, kWidth, y), kTriangle[y]) << "row " << y;
  // Colour 229 written byte-wise: a full pixel reads 0xE5E5 (golden), an outline pixel 0x00E5.
  const auto pixel = [&](int x, int y) {
    return static_cast<uint16_t>(bytes[2 * (x + kWidth * y)] | bytes[2 * (x + kWidth * y) + 1] << 8);
  };
  EXPECT_EQ(pixel(3, 1), 0xE5E5);
  EXPECT_EQ(pixel(7, 1), 0x00E5);
}

TEST(PolygonFill, CrimsonPixelsAreWrittenByteWise) {
  // Colour 200: 0xC8C8 where the span covers a pixel, 0x00C8 on the low-byte outline.
  TestPolygon t({{3.2, 1.7}, {20.9, 6.1}, {8.4, 13.5}}, 200);
  std::vector<uint8_t> bytes(kWidth * kHeight * 2, 0);
  t.polygon.Fill(bytes.data(), kWidth, kHeight);
  EXPECT_EQ(bytes[2 * (5 + kWidth * 5)], 0xC8);
  EXPECT_EQ(bytes[2 * (5 + kWidth * 5) + 1], 0xC8);
  EXPECT_EQ(bytes[2 * (20 + kWidth * 5)], 0xC8);
  EXPECT_EQ(bytes[2 * (20 + kWidth * 5) + 1], 0x00);
}

TEST(PolygonFill, ReversedTriangleIsBackFacingButFillsWhenRemovalIsOff) {
  TestPolygon forward({{3.2, 1.7}, {20.9, 6.1}, {8.4, 13.5}});
  TestPolygon reversed({{8.4, 13.5}, {20.9, 6.1}, {3.2, 1.7}});
  // Clockwise on screen (y down) gives a negative cross product: drawn. Reversed: c > 0, skipped.
  EXPECT_EQ(forward.polygon.IsBackFacing(), 0);
  EXPECT_EQ(reversed.polygon.IsBackFacing(), 1);

  // Without back-face removal the reversed list walks the same outline from the same top corner
  // (its left and right edges swap) and fills the same bytes.
  std::vector<uint8_t> bytes(kWidth * kHeight * 2, 0);
  reversed.polygon.Fill(bytes.data(), kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) EXPECT_EQ(Row(bytes, kWidth, y), kTriangle[y]) << "row " << y;
}

TEST(PolygonFill, ObjectDrawSkipsBackFacesOnlyWhenAsked) {
  Object3D object;
  object.vertexCount = 3;
  object.vertices.reset(new Vertex[3]);
  const Corner corners[3] = {{8.4, 13.5}, {20.9, 6.1}, {3.2, 1.7}};  // reversed: facing away
  for (int i = 0; i < 3; ++i) {
    object.vertices[i].screenX = corners[i].x;
    object.vertices[i].screenY = corners[i].y;
  }
  object.polygonCount = 1;
  object.polygons.reset(new Polygon[1]);
  object.polygons[0].count = 3;
  object.polygons[0].colour = 229;
  object.polygons[0].vertices.reset(new Vertex*[3]{&object.vertices[0], &object.vertices[1], &object.vertices[2]});

  std::vector<uint8_t> bytes(kWidth * kHeight * 2, 0);
  object.backfaceRemoval = 1;
  object.Draw(bytes.data(), kWidth, kHeight);
  EXPECT_EQ(bytes, std::vector<uint8_t>(bytes.size(), 0));
  object.backfaceRemoval = 0;
  object.Draw(bytes.data(), kWidth, kHeight);
  EXPECT_EQ(Row(bytes, kWidth, 5), kTriangle[5]);
}

TEST(PolygonFacing, CrossProductIsTruncatedTowardZero) {
  // c = (x1 − x2)(y0 − y2) − (y1 − y2)(x0 − x2), truncated: drawn only when it is −1 or less.
  struct Case {
    Corner a, b, c;
    double cross;
    int backFacing;
  };
  const Case cases[] = {
      {{0, 0}, {1, 0}, {0, 0.5}, -0.5, 1},  // −0.5 truncates to 0: skipped
      {{0, 0}, {1, 0}, {0, 1.0}, -1.0, 0},  // exactly −1: drawn
      {{0, 0}, {1, 0}, {0, 1.5}, -1.5, 0},  // −1.5 truncates to −1: drawn
      {{0, 0}, {0, 1}, {1, 0}, 1.0, 1},     // counter-clockwise: skipped
      {{0, 0}, {1, 1}, {2, 2}, 0.0, 1},     // degenerate: skipped
  };
  for (const Case& c : cases) {
    TestPolygon t({c.a, c.b, c.c});
    EXPECT_EQ(t.polygon.IsBackFacing(), c.backFacing) << "cross product " << c.cross;
  }
}

TEST(PolygonFill, TopCornerComparesUntruncatedYAgainstTheIntegerMinimum) {
  // Two corners on the same truncated row: the walk starts at the top corner and runs to the
  // other one, marking every pixel after the start. Which end stays untouched shows the start.
  {
    // 100.3 is not below the integer minimum 100 of corner 0: corner 0 (x 10) stays the top.
    TestPolygon t({{10, 100.7}, {20, 100.3}});
    std::vector<uint8_t> bytes(40 * 120 * 2, 0);
    t.polygon.Fill(bytes.data(), 40, 120);
    EXPECT_EQ(Row(bytes, 40, 100), std::string(11, '.') + std::string(10, 'l') + std::string(19, '.'));
  }
  {
    // 99.9 is below 100 (the truncated 100.2): corner 1 is the top, and the walk starts on row 99.
    TestPolygon t({{10, 100.2}, {20, 99.9}});
    std::vector<uint8_t> bytes(40 * 120 * 2, 0);
    t.polygon.Fill(bytes.data(), 40, 120);
    EXPECT_NE(Row(bytes, 40, 99), std::string(40, '.'));
  }
}

TEST(PolygonFill, OneCornerOrNoneDrawsNothing) {
  for (const std::vector<Corner>& corners : {std::vector<Corner>{{5.5, 5.5}}, std::vector<Corner>{}}) {
    TestPolygon t(corners);
    std::vector<uint8_t> bytes(kWidth * kHeight * 2, 0);
    t.polygon.Fill(bytes.data(), kWidth, kHeight);
    EXPECT_EQ(bytes, std::vector<uint8_t>(bytes.size(), 0)) << corners.size() << " corners";
  }
}

TEST(PolygonFill, LaterPolygonWinsWhereItWrites) {
  TestPolygon first({{3.2, 1.7}, {20.9, 6.1}, {8.4, 13.5}}, 229);
  TestPolygon second({{3.2, 1.7}, {20.9, 6.1}, {8.4, 13.5}}, 200);
  std::vector<uint8_t> bytes(kWidth * kHeight * 2, 0);
  first.polygon.Fill(bytes.data(), kWidth, kHeight);
  second.polygon.Fill(bytes.data(), kWidth, kHeight);
  EXPECT_EQ(bytes[2 * (10 + kWidth * 5)], 200);
  EXPECT_EQ(bytes[2 * (10 + kWidth * 5) + 1], 200);
}

// --- Clipping: the filler never writes outside width × height × 2 bytes ---------------------------

TEST(PolygonClip, PolygonsReachingOffTheTargetAreSkipped) {
  const std::vector<std::vector<Corner>> cases = {
      {{-1.0, 2}, {10, 3}, {5, 8}},               // truncates to x −1
      {{2, 2}, {24.0, 3}, {5, 8}},                // x = width
      {{2, -1.0}, {10, 3}, {5, 8}},               // y −1
      {{2, 2}, {10, 3}, {5, 16.0}},               // y = height
      {{2, 2}, {1e300, 3}, {5, 8}},               // far beyond any integer
      {{2, 2}, {std::nan(""), 3}, {5, 8}},        // no position at all (viewer plane)
  };
  for (const auto& corners : cases) {
    TestPolygon t(corners);
    std::vector<uint8_t> bytes(kWidth * kHeight * 2, 0);
    t.polygon.Fill(bytes.data(), kWidth, kHeight);
    EXPECT_EQ(bytes, std::vector<uint8_t>(bytes.size(), 0));
  }
}

TEST(PolygonClip, PolygonsTouchingTheEdgesAreDrawn) {
  // −0.9 truncates to column 0 and 15.99 to the last row: still on the target.
  TestPolygon t({{-0.9, -0.9}, {23.5, 0}, {23.9, 15.99}, {0, 15.99}});
  std::vector<uint8_t> bytes(kWidth * kHeight * 2, 0);
  t.polygon.Fill(bytes.data(), kWidth, kHeight);
  EXPECT_EQ(Row(bytes, kWidth, 0).substr(0, 23), std::string(23, '#'));
  EXPECT_NE(Row(bytes, kWidth, 14), std::string(kWidth, '.'));
}

TEST(PolygonClip, OddOutlinesNeverWriteOutsideTheTarget) {
  // Self-crossing and reversed outlines can walk on below their lowest corner; whatever the
  // corners, every byte past the target (here a guard zone right behind it) must stay untouched.
  constexpr int kW = 16;
  constexpr int kH = 12;
  constexpr std::size_t kTarget = kW * kH * 2;
  constexpr std::size_t kGuard = 4096;
  std::mt19937 random(1234);
  std::uniform_real_distribution<double> xs(-0.99, kW - 0.01);
  std::uniform_real_distribution<double> ys(-0.99, kH - 0.01);
  for (int trial = 0; trial < 20000; ++trial) {
    std::vector<Corner> corners(1 + trial % 9);
    for (Corner& c : corners) c = {xs(random), ys(random)};
    TestPolygon t(corners, 0x5A);
    std::vector<uint8_t> bytes(kTarget + kGuard, 0);
    t.polygon.Fill(bytes.data(), kW, kH);
    const auto stray = std::find_if(bytes.begin() + kTarget, bytes.end(), [](uint8_t b) { return b != 0; });
    ASSERT_EQ(stray, bytes.end()) << "trial " << trial << " wrote byte " << (stray - bytes.begin()) << " of a "
                                  << kTarget << "-byte target";
  }
}

}  // namespace

namespace {

// The surface the object is drawn into is told which rectangle the fill touched, and its next
// clear and blit go over that rectangle only: a byte written outside it would stay on screen.
// Random outlines, odd ones included (they may walk on below their lowest corner), must report a
// rectangle that holds every byte they wrote, and none when they write nothing.
TEST(PolygonTouched, TheReportedRectangleHoldsEveryByteWritten) {
  constexpr int kW = 40;
  constexpr int kH = 30;
  std::mt19937 random(77);
  std::uniform_real_distribution<double> xs(-0.99, kW - 0.01);
  std::uniform_real_distribution<double> ys(-0.99, kH - 0.01);
  for (int trial = 0; trial < 20000; ++trial) {
    std::vector<Corner> corners(1 + trial % 9);
    for (Corner& c : corners) c = {xs(random), ys(random)};
    TestPolygon t(corners, 0x5A);
    std::vector<uint8_t> bytes(kW * kH * 2, 0);
    Rect touched{0, 0, 0, 0};
    t.polygon.Fill(bytes.data(), kW, kH, &touched);
    bool wroteAny = false;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        if (bytes[static_cast<std::size_t>(2 * (x + kW * y))] == 0 && bytes[static_cast<std::size_t>(2 * (x + kW * y) + 1)] == 0) {
          continue;
        }
        wroteAny = true;
        ASSERT_TRUE(x >= touched.left && x < touched.right && y >= touched.top && y < touched.bottom)
            << "trial " << trial << ": pixel (" << x << ", " << y << ") outside (" << touched.left << ", "
            << touched.top << ")-(" << touched.right << ", " << touched.bottom << ")";
      }
    }
    if (!wroteAny) {
      ASSERT_TRUE(touched.Empty()) << "trial " << trial;
    }
  }
}

// The object draws into a rectangle that is the union of its polygons' and leaves a rectangle it
// was given wider, never narrower.
TEST(PolygonTouched, ObjectDrawTakesInEveryPolygon) {
  TestPolygon a({{2.5, 2.5}, {9.5, 3.5}, {4.5, 8.5}});
  TestPolygon b({{15.5, 9.5}, {21.5, 10.5}, {17.5, 14.5}});
  std::vector<uint8_t> bytes(kWidth * kHeight * 2, 0);
  Rect one{0, 0, 0, 0};
  Rect other{0, 0, 0, 0};
  a.polygon.Fill(bytes.data(), kWidth, kHeight, &one);
  b.polygon.Fill(bytes.data(), kWidth, kHeight, &other);
  Rect both{0, 0, 0, 0};
  a.polygon.Fill(bytes.data(), kWidth, kHeight, &both);
  b.polygon.Fill(bytes.data(), kWidth, kHeight, &both);
  EXPECT_EQ(both.left, one.left);
  EXPECT_EQ(both.top, one.top);
  EXPECT_EQ(both.right, other.right);
  EXPECT_EQ(both.bottom, other.bottom);
  Rect wide{0, 0, kWidth, kHeight};
  a.polygon.Fill(bytes.data(), kWidth, kHeight, &wide);
  EXPECT_EQ(wide.left, 0);
  EXPECT_EQ(wide.right, kWidth);
}

}  // namespace
