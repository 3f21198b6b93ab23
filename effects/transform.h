// Object transform: 4 × 4 single-precision matrices for row vectors (p' = p · M, translation in
// row 3), the whole-degree sine and cosine tables, and the per-frame animation of the first object.
#pragma once

#include <cstdint>

struct Vertex;

class Transform {
 public:
  Transform();

  // matrix ← identity.
  void Identity();
  // matrix ← matrix · diag(s, s, s, 1).
  void Scale(float s);
  // matrix ← matrix · (identity with row 3 = tx, ty, tz, 1).
  void Translate(float tx, float ty, float tz);
  // matrix ← Rz(az) · Ry(ay) · Rx(ax) · matrix. Angles are whole degrees; values outside 0 … 359
  // are brought into that range before they index the tables.
  void Rotate(int32_t ax, int32_t ay, int32_t az);
  // Writes the vertex's transformed coordinates from its model coordinates (model w is not read).
  void Apply(Vertex* vertex) const;

  // out ← a · b, each entry summed in double precision and stored as a float. out is neither a nor b.
  static void Multiply(float* out, const float* a, const float* b);
  static void Copy(float* destination, const float* source);

  float matrix[16];  // accumulated since the last reset
  float factor[16];  // the single step being applied
};

// sin and cos of 0 … 359 whole degrees, filled by BuildSinCosTables.
extern float sinTable[360];
extern float cosTable[360];
void BuildSinCosTables();

// Animation state of the object: degrees added per frame, accumulated angles (x, y, z), and the
// approach offset that the timeline raises while the object flies in.
extern int32_t rotationSpeed[3];
extern int32_t rotationAngle[3];
extern int32_t objectApproach;

// Rebuilds the first object's transform for this frame (scale 4, move to the approach distance,
// rotate by the grown angles), transforms and projects its vertices. Does nothing while the
// object set is empty.
void AnimateObject();
