// Matrix steps, the vertex transform, the perspective projection and the per-frame animation.
#include "effects/transform.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "display/screen.h"
#include "effects/object.h"

float sinTable[360];
float cosTable[360];

int32_t rotationSpeed[3] = {2, 2, 2};
int32_t rotationAngle[3] = {0, 0, 0};
int32_t objectApproach = -2000;

namespace {

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A whole-degree angle as a table index. Angles handed in are meant to be 0 … 359 already; anything
// else (a negative remainder, a caller's slip) is folded into range rather than read past the table.
int DegreeIndex(int32_t degrees) {
  int32_t index = degrees % 360;
  if (index < 0) index += 360;
  return index;
}

}  // namespace

Transform::Transform() {
  Copy(matrix, kIdentity);
  Copy(factor, kIdentity);
}

void Transform::Identity() { Copy(matrix, kIdentity); }

void Transform::Multiply(float* out, const float* a, const float* b) {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += static_cast<double>(a[4 * i + k]) * static_cast<double>(b[4 * k + j]);
      out[4 * i + j] = static_cast<float>(sum);
    }
  }
}

void Transform::Copy(float* destination, const float* source) {
  std::memcpy(destination, source, 16 * sizeof(float));
}

void Transform::Scale(float s) {
  std::memset(factor, 0, sizeof factor);
  factor[0] = s;
  factor[5] = s;
  factor[10] = s;
  factor[15] = 1.0f;
  float product[16];
  Multiply(product, matrix, factor);
  Copy(matrix, product);
}

void Transform::Translate(float tx, float ty, float tz) {
  Copy(factor, kIdentity);
  factor[12] = tx;
  factor[13] = ty;
  factor[14] = tz;
  float product[16];
  Multiply(product, matrix, factor);
  Copy(matrix, product);
}

void Transform::Rotate(int32_t ax, int32_t ay, int32_t az) {
  const int x = DegreeIndex(ax);
  const int y = DegreeIndex(ay);
  const int z = DegreeIndex(az);
  float t1[16];
  float t2[16];

  std::memset(factor, 0, sizeof factor);
  factor[0] = 1.0f;
  factor[5] = cosTable[x];
  factor[6] = sinTable[x];
  factor[9] = -sinTable[x];
  factor[10] = cosTable[x];
  factor[15] = 1.0f;
  Multiply(t1, factor, matrix);

  std::memset(factor, 0, sizeof factor);
  factor[0] = cosTable[y];
  factor[2] = -sinTable[y];
  factor[5] = 1.0f;
  factor[8] = sinTable[y];
  factor[10] = cosTable[y];
  factor[15] = 1.0f;
  Multiply(t2, factor, t1);

  std::memset(factor, 0, sizeof factor);
  factor[0] = cosTable[z];
  factor[1] = sinTable[z];
  factor[4] = -sinTable[z];
  factor[5] = cosTable[z];
  factor[10] = 1.0f;
  factor[15] = 1.0f;
  Multiply(matrix, factor, t2);
}

void Transform::Apply(Vertex* vertex) const {
  const double x = vertex->model.x;
  const double y = vertex->model.y;
  const double z = vertex->model.z;
  const float* m = matrix;
  // The sums run in this order on purpose: the last bits of the results depend on it.
  vertex->transformed.x = double{m[8]} * z + double{m[4]} * y + double{m[0]} * x + double{m[12]};
  vertex->transformed.y = double{m[1]} * x + double{m[9]} * z + double{m[5]} * y + double{m[13]};
  vertex->transformed.z = double{m[2]} * x + double{m[10]} * z + double{m[6]} * y + double{m[14]};
  vertex->transformed.w = 1.0;
}

void BuildSinCosTables() {
  for (int i = 0; i < 360; ++i) {
    const double angle = i * 3.1415926535 * (1.0 / 180.0);
    cosTable[i] = static_cast<float>(std::cos(angle));
    sinTable[i] = static_cast<float>(std::sin(angle));
  }
}

// ---------------------------------------------------------------------------------------------
// Object3D transform and projection

void Object3D::TransformVertices() {
  for (int32_t i = 0; i < vertexCount; ++i) transform.Apply(&vertices[static_cast<std::size_t>(i)]);
  transform.Identity();
}

void Object3D::Project(float focal, int32_t centreX, int32_t centreY) {
  const double f = focal;
  for (int32_t i = 0; i < vertexCount; ++i) {
    Vertex& v = vertices[static_cast<std::size_t>(i)];
    const double d = 256.0 - v.transformed.z;
    if (d == 0.0) {
      // A point in the viewer's own plane has no screen position; the filler skips every polygon
      // that uses it.
      v.screenX = std::numeric_limits<double>::quiet_NaN();
      v.screenY = std::numeric_limits<double>::quiet_NaN();
      continue;
    }
    v.screenX = f * v.transformed.x / d + centreX;
    v.screenY = f * v.transformed.y / d + centreY;
  }
}

// ---------------------------------------------------------------------------------------------
// Animation

void AnimateObject() {
  if (objectSet.count < 1 || objectSet.objects == nullptr) return;
  Object3D& object = objectSet.objects[0];
  for (int i = 0; i < 3; ++i) {
    // The angles only grow; let them wrap in 32 bits instead of overflowing after months of running.
    rotationAngle[i] = static_cast<int32_t>(static_cast<uint32_t>(rotationAngle[i]) +
                                            static_cast<uint32_t>(rotationSpeed[i]));
  }
  object.Scale(4.0f);
  object.Translate(0.0f, 10.0f, static_cast<float>(int64_t{objectApproach} - 50));
  object.Rotate(rotationAngle[0] % 360, rotationAngle[1] % 360, rotationAngle[2] % 360);
  object.TransformVertices();
  object.Project(256.0f, screenWidth >> 1, screenHeight >> 1);
}
