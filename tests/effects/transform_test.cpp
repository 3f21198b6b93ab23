// Matrices, tables, projection and the per-frame animation of the object.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "effects/object.h"
#include "effects/transform.h"

namespace {

class TransformTest : public ::testing::Test {
 protected:
  void SetUp() override { BuildSinCosTables(); }

  static Vertex At(double x, double y, double z) {
    Vertex v;
    v.model = {x, y, z, 1.0};
    return v;
  }
};

TEST_F(TransformTest, TablesUseTheTruncatedPi) {
  // With π taken as 3.1415926535, 90° is 4.49e-11 short of a right angle: cos 90° is that small
  // positive number (with the exact π it would be about 6e-17).
  EXPECT_NEAR(cosTable[90], 4.4895e-11, 1e-14);
  EXPECT_EQ(sinTable[0], 0.0f);
  EXPECT_EQ(cosTable[0], 1.0f);
  EXPECT_EQ(sinTable[30], static_cast<float>(std::sin(30 * 3.1415926535 * (1.0 / 180.0))));
  EXPECT_EQ(sinTable[90], 1.0f);
}

TEST_F(TransformTest, NeutralStepsLeaveTheMatrixBitForBit) {
  Transform t;
  t.Scale(1.7f);
  t.Translate(3.25f, -8.5f, 0.1f);
  t.Rotate(17, 123, 301);
  float before[16];
  std::memcpy(before, t.matrix, sizeof before);
  t.Rotate(0, 0, 0);
  t.Scale(1.0f);
  t.Translate(0.0f, 0.0f, 0.0f);
  EXPECT_EQ(std::memcmp(before, t.matrix, sizeof before), 0);
}

TEST_F(TransformTest, ProductsAreSummedInDoubleAndStoredAsFloat) {
  // (1 + 2^-12)² = 1 + 2^-11 + 2^-24, plus 2^-12 · 2^-12 = 2^-24: in double the sum is exactly
  // 1 + 2^-11 + 2^-23, a float. Rounding each product to float first would lose both 2^-24 halves
  // (ties to even) and give 1 + 2^-11.
  const float e = std::ldexp(1.0f, -12);
  const float a[16] = {1.0f + e, e, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float b[16] = {1.0f + e, 0, 0, 0, e, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float out[16];
  Transform::Multiply(out, a, b);
  EXPECT_EQ(out[0], 1.0f + std::ldexp(1.0f, -11) + std::ldexp(1.0f, -23));
}

TEST_F(TransformTest, RotateAboutZThenX) {
  struct Case {
    int ax, ay, az;
    double x, y, z;
    double ex, ey, ez;
  };
  const Case cases[] = {
      {0, 0, 90, 1, 0, 0, 0, 1, 0},   // z-rotation by 90° turns x into y
      {0, 0, 90, 0, 1, 0, -1, 0, 0},  // and y into −x
      {90, 0, 90, 1, 0, 0, 0, 0, 1},  // z first gives (0, 1, 0), then x turns y into z
      {0, 90, 0, 0, 0, 1, 1, 0, 0},   // y-rotation turns z into x
  };
  for (const Case& c : cases) {
    Transform t;
    t.Rotate(c.ax, c.ay, c.az);
    Vertex v = At(c.x, c.y, c.z);
    t.Apply(&v);
    // Within float precision: cosTable[90] is not exactly 0.
    EXPECT_NEAR(v.transformed.x, c.ex, 1e-6);
    EXPECT_NEAR(v.transformed.y, c.ey, 1e-6);
    EXPECT_NEAR(v.transformed.z, c.ez, 1e-6);
    EXPECT_EQ(v.transformed.w, 1.0);
  }
}

TEST_F(TransformTest, ScaleTranslateApplyAndProject) {
  Object3D object;
  object.vertexCount = 2;
  object.vertices.reset(new Vertex[2]{At(10, 10, 10), At(0, 0, 0)});
  object.Scale(4.0f);
  object.Translate(0.0f, 10.0f, -50.0f);
  object.Rotate(0, 0, 0);
  object.TransformVertices();
  // Scaled by 4, then moved by (0, 10, −50): exactly (40, 50, −10).
  EXPECT_EQ(object.vertices[0].transformed.x, 40.0);
  EXPECT_EQ(object.vertices[0].transformed.y, 50.0);
  EXPECT_EQ(object.vertices[0].transformed.z, -10.0);
  EXPECT_EQ(object.vertices[0].transformed.w, 1.0);
  // TransformVertices leaves the matrix reset, whatever it held.
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_EQ(std::memcmp(object.transform.matrix, identity, sizeof identity), 0);

  object.vertices[1].transformed = {7, -3, 0, 1};  // in the projection plane z = 0
  object.Project(256.0f, 320, 240);
  // Viewer distance 256: x' = 256 · 40 / 266 + 320 ≈ 358.50, y' = 256 · 50 / 266 + 240 ≈ 288.12.
  EXPECT_DOUBLE_EQ(object.vertices[0].screenX, 320.0 + 10240.0 / 266.0);
  EXPECT_DOUBLE_EQ(object.vertices[0].screenY, 240.0 + 12800.0 / 266.0);
  EXPECT_NEAR(object.vertices[0].screenX, 358.50, 0.005);
  EXPECT_NEAR(object.vertices[0].screenY, 288.12, 0.005);
  // At z = 0 the focal length equals the viewer distance: (x + 320, y + 240).
  EXPECT_EQ(object.vertices[1].screenX, 327.0);
  EXPECT_EQ(object.vertices[1].screenY, 237.0);
}

TEST_F(TransformTest, ViewerPlaneHasNoScreenPosition) {
  // z = 256 would divide by zero: the vertex gets no position, and polygons using it are skipped.
  Object3D object;
  object.vertexCount = 1;
  object.vertices.reset(new Vertex[1]);
  object.vertices[0].transformed = {10, 10, 256, 1};
  object.Project(256.0f, 320, 240);
  EXPECT_TRUE(std::isnan(object.vertices[0].screenX));
  EXPECT_TRUE(std::isnan(object.vertices[0].screenY));
}

TEST_F(TransformTest, AnglesOutsideOneTurnAreFolded) {
  Transform a;
  Transform b;
  a.Rotate(-90, 370, 720);
  b.Rotate(270, 10, 0);
  EXPECT_EQ(std::memcmp(a.matrix, b.matrix, sizeof a.matrix), 0);
}

class AnimateTest : public TransformTest {
 protected:
  void SetUp() override {
    TransformTest::SetUp();
    for (int i = 0; i < 3; ++i) rotationAngle[i] = 0;
    objectApproach = -2000;
  }
  void TearDown() override {
    objectSet.LoadMemory(nullptr, 0);
    for (int i = 0; i < 3; ++i) rotationAngle[i] = 0;
    objectApproach = -2000;
  }
};

TEST_F(AnimateTest, CentreOnTheFirstZoomInFrame) {
  // One vertex at the model origin: it sits at (0, 10, approach − 50) after the frame's transform.
  const std::string text = "1,1,0,0,0,0,0,";
  ASSERT_EQ(objectSet.LoadMemory(reinterpret_cast<const unsigned char*>(text.data()),
                                 static_cast<int32_t>(text.size())),
            0);
  AnimateObject();
  EXPECT_EQ(rotationAngle[0], 2);
  EXPECT_EQ(rotationAngle[1], 2);
  EXPECT_EQ(rotationAngle[2], 2);
  const Vertex& centre = objectSet.objects[0].vertices[0];
  EXPECT_EQ(centre.transformed.z, -2050.0);
  // 256 · 10 / (256 + 2050) + 240 ≈ 241.1
  EXPECT_EQ(centre.screenX, 320.0);
  EXPECT_DOUBLE_EQ(centre.screenY, 240.0 + 2560.0 / 2306.0);
  EXPECT_NEAR(centre.screenY, 241.11, 0.005);

  objectApproach = 0;  // at rest: the centre is at z = −50, (320, 240 + 2560 / 306 ≈ 248.4)
  AnimateObject();
  EXPECT_NEAR(centre.screenY, 248.37, 0.01);
}

TEST_F(AnimateTest, ShippedObjectStaysWhereTheFillerCanDrawIt) {
  ASSERT_EQ(objectSet.Load("OBJ_DAT", "DAT"), 0);
  const Object3D& object = objectSet.objects[0];
  // The whole show: 40 zoom-in frames, then enough frames at rest for every angle to come round
  // (2° per frame, 180 frames per turn). Corners stay within x 252 … 389, y 180 … 318.
  double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9, maxZ = -1e9;
  for (int frame = 0; frame < 40 + 180; ++frame) {
    AnimateObject();
    if (objectApproach < 0) objectApproach += 50;
    for (int i = 0; i < object.vertexCount; ++i) {
      const Vertex& v = object.vertices[i];
      minX = std::min(minX, v.screenX);
      maxX = std::max(maxX, v.screenX);
      minY = std::min(minY, v.screenY);
      maxY = std::max(maxY, v.screenY);
      maxZ = std::max(maxZ, v.transformed.z);
    }
  }
  EXPECT_GE(static_cast<int>(minX), 252);
  EXPECT_LE(static_cast<int>(maxX), 389);
  EXPECT_GE(static_cast<int>(minY), 180);
  EXPECT_LE(static_cast<int>(maxY), 318);
  EXPECT_LE(maxZ, 30.0 + 1e-9);  // far below the viewer distance 256
  EXPECT_EQ(rotationAngle[0], 440);  // angles grow without wrapping
}

TEST_F(AnimateTest, EmptySetIsLeftAlone) {
  objectSet.LoadMemory(nullptr, 0);
  ASSERT_EQ(objectSet.count, 0);
  AnimateObject();
  EXPECT_EQ(rotationAngle[0], 0);  // nothing happens at all, not even the angle step
  std::vector<uint8_t> bytes(64, 0);
  objectSet.Draw(bytes.data(), 4, 8);
  EXPECT_EQ(bytes, std::vector<uint8_t>(64, 0));
}

}  // namespace
