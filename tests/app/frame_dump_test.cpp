// Frame dumps: each RGB 5:6:5 pixel widened to 8-bit channels, and the files' names.
#include <gtest/gtest.h>

#include <cstdint>

#include "app/frame_dump.h"

namespace {

// Each 5- or 6-bit channel is widened by repeating its top bits.
TEST(FrameDump, ChannelsWidenByRepeatingTheirTopBits) {
  struct Case { uint16_t pixel; uint8_t r, g, b; } cases[] = {
      {0x0000, 0, 0, 0}, {0xFFFF, 255, 255, 255}, {0xF800, 255, 0, 0},
      {0x07E0, 0, 255, 0}, {0x001F, 0, 0, 255}, {0x8410, 132, 130, 132}};
  for (const Case& c : cases) {
    uint8_t r, g, b;
    app::WidenPixel(c.pixel, &r, &g, &b);
    EXPECT_EQ(r, c.r) << std::hex << c.pixel;
    EXPECT_EQ(g, c.g) << std::hex << c.pixel;
    EXPECT_EQ(b, c.b) << std::hex << c.pixel;
  }
  EXPECT_EQ(app::FramePath("out", 1), "out/frame-00001.png");
}

}  // namespace
