// Feeds arbitrary text to the object loader and, when it loads, animates and draws the result
// into a screen-sized buffer, the way a frame would. Anything out of bounds, any undefined
// arithmetic or a hang is a finding.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "effects/object.h"
#include "effects/transform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool tablesBuilt = false;
  if (!tablesBuilt) {
    BuildSinCosTables();
    tablesBuilt = true;
  }
  if (size > (1u << 20)) return 0;
  // The loader reads the text in place: give it a copy of exactly the input's size, so any read
  // past the end is caught.
  std::vector<unsigned char> text(data, data + size);
  if (objectSet.LoadMemory(text.data(), static_cast<int32_t>(size)) != 0) return 0;

  static std::vector<uint8_t> target(640 * 480 * 2);
  // A few frames from the zoom-in and at rest; the first bytes of the input pick the angles so
  // that different rotations are tried.
  rotationAngle[0] = size > 0 ? data[0] : 0;
  rotationAngle[1] = size > 1 ? data[1] * 3 : 0;
  rotationAngle[2] = size > 2 ? data[2] * 7 : 0;
  for (int32_t approach : {-2000, -1000, -300, -50, 0}) {
    objectApproach = approach;
    AnimateObject();
    objectSet.Draw(target.data(), 640, 480);
  }
  // Every object, not only the first, gets drawn after a transform of its own.
  for (int32_t i = 0; i < objectSet.count; ++i) {
    Object3D& object = objectSet.objects[static_cast<std::size_t>(i)];
    object.Scale(1.0f);
    object.Rotate(i * 37, i * 11, i * 5);
    object.TransformVertices();
    object.Project(256.0f, 320, 240);
    object.Draw(target.data(), 640, 480);
  }
  objectApproach = -2000;
  return 0;
}
