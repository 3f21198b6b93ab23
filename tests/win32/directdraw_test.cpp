// The display layer on DirectDraw (full screen 640 x 480 x 16 under Wine on a 640 x 480 X screen):
// the same drawing gives the same back buffer as the software device, locks hand out rows exactly
// width pixels apart whatever the driver's pitch, the flip waits for the unlock, a mode that cannot
// be set fails with its reason, and the windowed path shows the frame in the desktop's format.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/ddraw/ddraw_device.h"
#include "display/surface.h"
#include "platform/headless/headless_presenter.h"
#include "platform/win32/win32.h"

namespace {

template <typename F>
void Paint(Surface& surface, F colour) {
  uint16_t* p = surface.Lock();
  ASSERT_NE(p, nullptr);
  for (int y = 0; y < surface.height; ++y)
    for (int x = 0; x < surface.width; ++x) p[y * surface.width + x] = colour(x, y);
  surface.Unlock();
}

// The back buffer as the program's pixel writers see it: through Lock, rows width apart.
std::vector<uint16_t> BackBuffer(Display& display) {
  uint16_t* p = display.Lock();
  if (p == nullptr) return {};
  std::vector<uint16_t> pixels(p, p + display.width * display.height);
  display.Unlock();
  return pixels;
}

std::unique_ptr<platform::Presenter> OpenWindow(bool windowed, platform::FrameCapture capture = nullptr) {
  platform::PresenterOptions options;
  options.windowed = windowed;
  std::string error;
  auto view = platform::CreateWin32Presenter(options, std::move(capture), &error);
  EXPECT_NE(view, nullptr) << error;
  return view;
}

// Pixel values that show where they came from, with black (transparent) ones among them.
uint16_t Pattern(int x, int y, int salt) {
  if ((x + y + salt) % 3 == 0) return 0;
  const auto v = static_cast<uint16_t>(x * 131 + y * 7919 + salt * 17);
  return v == 0 ? 1 : v;
}

struct Drawing {
  std::vector<uint16_t> pixels;
  std::vector<int> results;  // what each copy returned, in order
};

// The kinds of copy a frame of the intro makes, and some it never makes, onto a display: the
// first `steps` of them.
constexpr int kCopies = 16;

Drawing Draw(Display& display, int steps) {
  Drawing drawn;
  OffscreenSurface caption, fire, odd, object;
  EXPECT_EQ(caption.Create(display.device, 306, 20, DDSCAPS_VIDEOMEMORY), 1);
  EXPECT_EQ(fire.Create(display.device, 640, 108, DDSCAPS_SYSTEMMEMORY), 1);
  EXPECT_EQ(odd.Create(display.device, 37, 5, DDSCAPS_SYSTEMMEMORY), 1);
  EXPECT_EQ(object.Create(display.device, 640, 480, DDSCAPS_VIDEOMEMORY), 1);
  Paint(caption, [](int x, int y) { return Pattern(x, y, 1); });
  Paint(fire, [](int x, int y) { return Pattern(x, y, 2); });
  Paint(odd, [](int x, int y) { return Pattern(x, y, 3); });
  object.Clear(0);
  Paint(object, [](int x, int y) {
    return static_cast<uint16_t>((x - 320) * (x - 320) + (y - 240) * (y - 240) < 90 * 90 ? 0xF81F : 0);
  });

  BlitEffects mirror;
  mirror.size = 100;
  mirror.effects = DDBLTFX_MIRRORUPDOWN;
  display.Clear(0x1234);
  auto copy = [&](int result) { drawn.results.push_back(result); };
  const auto step = [&](int i) {
    switch (i) {
      case 0: return copy(object.Blit(&display, 0, 0, 640, 480, 0, 0));
      case 1: return copy(caption.Blit(&display, -100, 340, 306, 20, 0, 0));   // cut at the left edge
      case 2: return copy(caption.Blit(&display, 600, 470, 306, 20, 0, 0));    // cut at the right and bottom
      case 3: return copy(caption.Blit(&display, 200, 200, 100, 10, 50, 5));   // part of the source
      case 4: return copy(caption.Blit(&display, 700, 100, 306, 20, 0, 0));    // wholly outside
      case 5: return copy(fire.Blit(&display, 0, 380, 640, 100, 0, 0));
      case 6: return copy(fire.BlitFx(&display, 0, 0, 640, 100, 0, 0, &mirror));
      case 7: return copy(fire.BlitFx(&display, 0, 150, 640, 100, 0, 0, &mirror));
      case 8: return copy(fire.BlitFx(&display, 0, -10, 640, 100, 0, 0, &mirror));  // mirrored and cut
      case 9: return copy(odd.Blit(&display, 3, 3, 37, 5, 0, 0));
      case 10: return copy(odd.Blit(&caption, 300, 0, 37, 5, 0, 0));  // no clip list on the caption: refused
      case 11: return copy(odd.Blit(&caption, 0, 0, 37, 5, 1, 0));    // outside the source: refused
      case 12: return copy(odd.Blit(&caption, 10, 10, 37, 5, 0, 0));
      case 13: return copy(caption.Blit(&display, 0, 300, 306, 20, 0, 0));  // the caption after that
      case 14: return copy(caption.Blit(&display, INT32_MAX - 100, 10, 306, 20, 0, 0));  // beyond 32 bits
      default: return copy(fire.BlitFx(&display, 400, 440, 640, 100, 0, 0, &mirror));  // cut right and below
    }
  };
  for (int i = 0; i < steps; ++i) step(i);
  drawn.pixels = BackBuffer(display);
  caption.Release();
  fire.Release();
  odd.Release();
  object.Release();
  return drawn;
}

TEST(DirectDrawDisplay, TheSameDrawingGivesTheSameBackBufferAsTheSoftwareDevice) {
  const Rect screen{0, 0, 640, 480};
  platform::HeadlessPresenter headless;
  Display software;
  ASSERT_EQ(software.Create(&headless, 640, 480, 16, 0), 1);
  ASSERT_EQ(software.SetClipRects(1, &screen), 1);
  auto view = OpenWindow(false);
  ASSERT_NE(view, nullptr);
  Display display;
  ASSERT_EQ(display.Create(view.get(), 640, 480, 16, 0), 1) << display.failure();
  EXPECT_EQ(display.bitsPerPixel, 16);
  ASSERT_EQ(display.SetClipRects(1, &screen), 1);

  // Copy by copy, so a difference names the copy that made it.
  for (int steps = 1; steps <= kCopies; ++steps) {
    const Drawing expected = Draw(software, steps);
    const Drawing drawn = Draw(display, steps);
    ASSERT_EQ(drawn.results, expected.results) << "after copy " << steps - 1;
    ASSERT_EQ(drawn.pixels.size(), expected.pixels.size());
    int differing = 0;
    int first = -1;
    for (std::size_t i = 0; i < drawn.pixels.size(); ++i) {
      if (drawn.pixels[i] == expected.pixels[i]) continue;
      if (first < 0) first = static_cast<int>(i);
      ++differing;
    }
    ASSERT_EQ(differing, 0) << "after copy " << steps - 1 << ", first at (" << first % 640 << ", " << first / 640
                            << "): " << drawn.pixels[static_cast<std::size_t>(first)] << " instead of "
                            << expected.pixels[static_cast<std::size_t>(first)];
  }
  EXPECT_EQ(display.Present(), 1);
  display.Destroy();
  software.Destroy();
}

// A caption 306 pixels wide is padded to 616 bytes per row by Wine's driver; the writers still
// get rows exactly 612 bytes apart, and what they wrote is what the surface holds afterwards.
TEST(DirectDrawDisplay, LocksHandOutRowsExactlyWidthApart) {
  auto view = OpenWindow(false);
  ASSERT_NE(view, nullptr);
  Display display;
  ASSERT_EQ(display.Create(view.get(), 640, 480, 16, 0), 1) << display.failure();
  for (int width : {37, 130, 306, 640}) {
    OffscreenSurface s;
    ASSERT_EQ(s.Create(display.device, width, 20, DDSCAPS_VIDEOMEMORY), 1) << width;
    uint16_t* first = s.Lock();
    ASSERT_NE(first, nullptr) << width;
    EXPECT_EQ(s.pitch, 2 * width);
    EXPECT_EQ(s.Lock(), first) << width;  // a locked surface is not locked twice
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < width; ++x) first[y * width + x] = static_cast<uint16_t>(x + 1000 * y + 1);
    EXPECT_EQ(s.Unlock(), 1);
    EXPECT_EQ(s.Unlock(), 0);
    EXPECT_EQ(s.pitch, 0);
    display.Clear(0);
    ASSERT_EQ(s.Blit(&display, 0, 0, width, 20, 0, 0), 1);
    const std::vector<uint16_t> screen = BackBuffer(display);
    ASSERT_EQ(screen.size(), 640u * 480u);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < width; ++x)
        ASSERT_EQ(screen[static_cast<std::size_t>(y * 640 + x)], x + 1000 * y + 1) << width << " at " << x << ", " << y;
    s.Release();
  }
  display.Destroy();
}

TEST(DirectDrawDisplay, TheFlipWaitsForTheBackBufferToBeUnlockedAndShowsWhatItHolds) {
  int captured = 0;
  std::vector<uint16_t> last;
  auto view = OpenWindow(false, [&](const uint16_t* pixels, int width, int height) {
    ++captured;
    last.assign(pixels, pixels + width * height);
  });
  ASSERT_NE(view, nullptr);
  Display display;
  ASSERT_EQ(display.Create(view.get(), 640, 480, 16, 0), 1) << display.failure();
  display.Clear(0x0F0F);
  ASSERT_NE(display.Lock(), nullptr);
  EXPECT_EQ(display.Present(), 0);
  EXPECT_EQ(captured, 0);
  display.Unlock();
  EXPECT_EQ(display.Present(), 1);
  EXPECT_EQ(captured, 1);
  ASSERT_EQ(last.size(), 640u * 480u);
  for (uint16_t p : last) ASSERT_EQ(p, 0x0F0F);
  display.Destroy();
}

TEST(DirectDrawDisplay, AModeThatCannotBeSetFailsWithItsReasonAndLeavesNothingBehind) {
  auto view = OpenWindow(false);
  ASSERT_NE(view, nullptr);
  Display display;
  EXPECT_EQ(display.Create(view.get(), 12345, 480, 16, 0), 0);
  EXPECT_NE(display.failure().find("12345 x 480 x 16 cannot be set"), std::string::npos) << display.failure();
  EXPECT_EQ(display.device, nullptr);
  EXPECT_EQ(display.Destroy(), 1);
  EXPECT_EQ(display.Destroy(), 1);
  ASSERT_EQ(display.Create(view.get(), 640, 480, 16, 0), 1) << display.failure();
  display.Destroy();
}

// In a window the back buffer stays RGB 5:6:5 and each frame is converted on its way to a desktop
// of another format. (What the window then shows is out of reach here: Wine's window DC does not
// see DirectDraw's output. The smoke test's screenshot shows it.)
TEST(DirectDrawDisplay, TheWindowedPathKeepsAnRgb565BackBufferAndShowsFrames) {
  int captured = 0;
  auto view = OpenWindow(true, [&](const uint16_t*, int, int) { ++captured; });
  ASSERT_NE(view, nullptr);
  Display display;
  ASSERT_EQ(display.Create(view.get(), 640, 480, 16, 1), 1) << display.failure();
  EXPECT_EQ(display.bitsPerPixel, 16);
  OffscreenSurface s;
  ASSERT_EQ(s.Create(display.device, 306, 20, DDSCAPS_VIDEOMEMORY), 1);
  Paint(s, [](int x, int y) { return Pattern(x, y, 4); });
  display.Clear(0);
  ASSERT_EQ(s.Blit(&display, 10, 10, 306, 20, 0, 0), 1);
  const std::vector<uint16_t> back = BackBuffer(display);
  ASSERT_EQ(back.size(), 640u * 480u);
  EXPECT_EQ(back[static_cast<std::size_t>(10 * 640 + 11)], Pattern(1, 0, 4));
  EXPECT_EQ(display.Present(), 1);
  EXPECT_EQ(captured, 1);
  s.Release();
  display.Destroy();
}

// 16/31 of 255 rounds to 132 and 32/63 to 130; the ends stay the ends. Rows keep their pitch.
TEST(DesktopConversion, ScalesEachChannelToTheDesktopsWidthWithRounding) {
  const uint16_t pixels[] = {0xF800, 0x07E0, 0x001F, 0x8410, 0xFFFF, 0x0000};
  struct Case {
    const char* format;
    uint32_t red, green, blue;
    int bytes;
    std::vector<uint32_t> expected;
  };
  const Case cases[] = {
      {"X8R8G8B8", 0xFF0000, 0x00FF00, 0x0000FF, 4, {0xFF0000, 0x00FF00, 0x0000FF, 0x848284, 0xFFFFFF, 0}},
      {"R8G8B8", 0xFF0000, 0x00FF00, 0x0000FF, 3, {0xFF0000, 0x00FF00, 0x0000FF, 0x848284, 0xFFFFFF, 0}},
      {"X1R5G5B5", 0x7C00, 0x03E0, 0x001F, 2, {0x7C00, 0x03E0, 0x001F, 0x4210, 0x7FFF, 0}},
  };
  for (const Case& c : cases) {
    const int pitch = 6 * c.bytes + 5;  // padded rows
    std::vector<uint8_t> out(static_cast<std::size_t>(2 * pitch), 0xAB);
    ConvertFromRgb565(pixels, 3, 2, out.data(), pitch, c.red, c.green, c.blue, c.bytes);
    for (int i = 0; i < 6; ++i) {
      const uint8_t* at = out.data() + (i / 3) * pitch + (i % 3) * c.bytes;
      uint32_t value = 0;
      for (int b = 0; b < c.bytes; ++b) value |= static_cast<uint32_t>(at[b]) << (8 * b);
      EXPECT_EQ(value, c.expected[static_cast<std::size_t>(i)]) << c.format << " pixel " << i;
    }
    EXPECT_EQ(out[static_cast<std::size_t>(pitch - 1)], 0xAB) << c.format;  // the padding is left alone
  }
}

}  // namespace
