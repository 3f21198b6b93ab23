// Surfaces, the display and bitmaps: locking, keyed/mirrored/clipped blits, failure rules.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "display/surface.h"
#include "platform/headless/headless_presenter.h"

namespace {

// Fills a surface's pixels with a function of (x, y).
template <typename F>
void Paint(Surface& surface, F colour) {
  uint16_t* p = surface.Lock();
  ASSERT_NE(p, nullptr);
  for (int y = 0; y < surface.height; ++y)
    for (int x = 0; x < surface.width; ++x) p[y * surface.width + x] = colour(x, y);
  surface.Unlock();
}

uint16_t PixelAt(Surface& surface, int x, int y) { return surface.ddSurface->pixels[y * surface.width + x]; }

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(display.Create(&view, 640, 480, 16, 0), 1);
    const Rect screen{0, 0, 640, 480};
    ASSERT_EQ(display.SetClipRects(1, &screen), 1);
  }
  void TearDown() override { display.Destroy(); }

  platform::HeadlessPresenter view;
  Display display;
};

TEST_F(DisplayTest, CreateClearsTheBackBufferToBlack) {
  for (uint16_t p : display.ddSurface->pixels) ASSERT_EQ(p, 0);
  for (uint16_t p : display.primary->pixels) ASSERT_EQ(p, 0);
  EXPECT_EQ(display.bitsPerPixel, 16);
  EXPECT_FALSE(display.hasPalette);
}

TEST_F(DisplayTest, LockIsATwoStateToggleWithRowsTwiceTheWidthApart) {
  OffscreenSurface s;
  ASSERT_EQ(s.Create(display.device, 37, 5, DDSCAPS_SYSTEMMEMORY), 1);
  uint16_t* first = s.Lock();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(s.pitch, 74);  // rows exactly 2 × width bytes: the pixel writers never read the pitch
  EXPECT_EQ(s.Lock(), first);  // locking a locked surface gives the same address back
  EXPECT_EQ(s.Unlock(), 1);   // one Unlock is enough
  EXPECT_EQ(s.pixels, nullptr);
  EXPECT_EQ(s.pitch, 0);
  EXPECT_EQ(s.Unlock(), 0);   // not locked any more
}

TEST_F(DisplayTest, KeyedBlitSkipsBlackSourcePixels) {
  OffscreenSurface s;
  ASSERT_EQ(s.Create(display.device, 4, 2, DDSCAPS_VIDEOMEMORY), 1);
  Paint(s, [](int x, int) { return static_cast<uint16_t>(x % 2 == 0 ? 0 : 0x1234); });
  display.Clear(0xAAAA);
  ASSERT_EQ(s.Blit(&display, 10, 20, 4, 2, 0, 0), 1);
  for (int y = 20; y < 22; ++y) {
    EXPECT_EQ(PixelAt(display, 10, y), 0xAAAA);  // black source pixel: destination shows through
    EXPECT_EQ(PixelAt(display, 11, y), 0x1234);
    EXPECT_EQ(PixelAt(display, 12, y), 0xAAAA);
    EXPECT_EQ(PixelAt(display, 13, y), 0x1234);
  }
}

TEST_F(DisplayTest, AllBlackSourceLeavesTheDestinationUnchanged) {
  OffscreenSurface s;
  ASSERT_EQ(s.Create(display.device, 640, 480, DDSCAPS_VIDEOMEMORY), 1);
  display.Clear(0x0F0F);
  ASSERT_EQ(s.Blit(&display, 0, 0, 640, 480, 0, 0), 1);
  for (uint16_t p : display.ddSurface->pixels) ASSERT_EQ(p, 0x0F0F);
}

// A 306 × 20 caption blitted to (-100, 340): the clip list cuts it to the screen, so only its
// right 206 columns show, from screen column 0.
TEST_F(DisplayTest, BlitReachingPastTheClipRectangleIsCut) {
  OffscreenSurface caption;
  ASSERT_EQ(caption.Create(display.device, 306, 20, DDSCAPS_VIDEOMEMORY), 1);
  Paint(caption, [](int x, int) { return static_cast<uint16_t>(x + 1); });
  ASSERT_EQ(caption.Blit(&display, -100, 340, 306, 20, 0, 0), 1);
  EXPECT_EQ(PixelAt(display, 0, 340), 101);    // source column 100
  EXPECT_EQ(PixelAt(display, 205, 359), 306);  // source column 305, the last
  EXPECT_EQ(PixelAt(display, 206, 340), 0);
  EXPECT_EQ(PixelAt(display, 0, 339), 0);
  EXPECT_EQ(PixelAt(display, 0, 360), 0);
  // Off the right and bottom edges likewise.
  display.Clear(0);
  ASSERT_EQ(caption.Blit(&display, 600, 470, 306, 20, 0, 0), 1);
  EXPECT_EQ(PixelAt(display, 639, 479), 40);
  EXPECT_EQ(display.clipBounds.right, 640);
  EXPECT_EQ(display.clipBounds.bottom, 480);
}

TEST_F(DisplayTest, MirroredBlitPutsSourceRowZeroAtTheBottom) {
  OffscreenSurface s;
  ASSERT_EQ(s.Create(display.device, 3, 100, DDSCAPS_SYSTEMMEMORY), 1);
  Paint(s, [](int, int y) { return static_cast<uint16_t>(y + 1); });
  BlitEffects fx;
  fx.size = 100;
  fx.effects = DDBLTFX_MIRRORUPDOWN;
  ASSERT_EQ(s.BlitFx(&display, 0, 0, 3, 100, 0, 0, &fx), 1);
  EXPECT_EQ(PixelAt(display, 0, 99), 1);   // source row 0 on destination row 99
  EXPECT_EQ(PixelAt(display, 0, 0), 100);  // source row 99 on destination row 0
  // Cut by the clip list, the mirror still maps rows the same way.
  display.Clear(0);
  ASSERT_EQ(s.BlitFx(&display, 0, -10, 3, 100, 0, 0, &fx), 1);
  EXPECT_EQ(PixelAt(display, 0, 0), 90);
  EXPECT_EQ(PixelAt(display, 0, 89), 1);
}

TEST_F(DisplayTest, SurfaceThatWasNeverCreatedDrawsNothing) {
  OffscreenSurface never;
  EXPECT_EQ(never.Lock(), nullptr);
  EXPECT_EQ(never.Unlock(), 0);
  EXPECT_EQ(never.Clear(0xFFFF), 1);
  EXPECT_EQ(never.Blit(&display, 0, 0, 10, 10, 0, 0), 0);
  OffscreenSurface s;
  ASSERT_EQ(s.Create(display.device, 10, 10, DDSCAPS_VIDEOMEMORY), 1);
  Paint(s, [](int, int) { return uint16_t{7}; });
  EXPECT_EQ(s.Blit(&never, 0, 0, 10, 10, 0, 0), 0);
  for (uint16_t p : display.ddSurface->pixels) ASSERT_EQ(p, 0);
  EXPECT_EQ(never.Release(), 1);
}

TEST_F(DisplayTest, FailedCreateHoldsNoSurface) {
  OffscreenSurface s;
  display.device->FailNextCreates(1);
  EXPECT_EQ(s.Create(display.device, 10, 10, DDSCAPS_VIDEOMEMORY), 0);
  EXPECT_EQ(s.ddSurface, nullptr);
  EXPECT_EQ(s.Create(display.device, 0, 10, DDSCAPS_VIDEOMEMORY), 0);
  EXPECT_EQ(s.Create(nullptr, 10, 10, DDSCAPS_VIDEOMEMORY), 0);
}

TEST_F(DisplayTest, UnclippedBlitThatLeavesItsSurfaceIsRefused) {
  OffscreenSurface small, target;
  ASSERT_EQ(small.Create(display.device, 8, 8, DDSCAPS_VIDEOMEMORY), 1);
  ASSERT_EQ(target.Create(display.device, 16, 16, DDSCAPS_VIDEOMEMORY), 1);
  Paint(small, [](int, int) { return uint16_t{9}; });
  EXPECT_EQ(small.Blit(&target, 12, 0, 8, 8, 0, 0), 0);  // no clip list on the target
  EXPECT_EQ(small.Blit(&target, 0, 0, 8, 8, 4, 0), 0);   // source rectangle outside the source
  EXPECT_EQ(small.Blit(&target, 8, 8, 8, 8, 0, 0), 1);
  EXPECT_EQ(PixelAt(target, 15, 15), 9);
  EXPECT_EQ(PixelAt(target, 7, 7), 0);
}

TEST_F(DisplayTest, LockedSurfacesRefuseBlitsAndPresentWaitsForUnlock) {
  OffscreenSurface s;
  ASSERT_EQ(s.Create(display.device, 4, 4, DDSCAPS_VIDEOMEMORY), 1);
  s.Lock();
  EXPECT_EQ(s.Blit(&display, 0, 0, 4, 4, 0, 0), 0);
  s.Unlock();

  display.Lock();
  EXPECT_EQ(display.Present(), 0);  // full-screen with the back buffer locked: nothing shown
  EXPECT_EQ(view.presentCalls(), 0);
  display.Unlock();
  EXPECT_EQ(display.Present(), 1);
  EXPECT_EQ(view.presentedFrames(), 1);
}

// The headless view counts every frame but keeps a copy of the last one only when asked.
TEST_F(DisplayTest, HeadlessViewKeepsTheLastFrameOnlyWhenAsked) {
  OffscreenSurface s;
  ASSERT_EQ(s.Create(display.device, 4, 4, DDSCAPS_VIDEOMEMORY), 1);
  Paint(s, [](int x, int y) { return static_cast<uint16_t>(1 + x + 4 * y); });
  s.Blit(&display, 10, 20, 4, 4, 0, 0);
  EXPECT_EQ(display.Present(), 1);
  EXPECT_TRUE(view.lastFrame().empty());
  view.KeepLastFrame(true);
  EXPECT_EQ(display.Present(), 1);
  EXPECT_EQ(view.presentedFrames(), 2);
  EXPECT_EQ(view.lastFrame(), display.ddSurface->pixels);
  EXPECT_EQ(view.lastFrame()[21 * 640 + 11], 6);
}

TEST_F(DisplayTest, PresentGivesUpOnAFlipThatKeepsFailing) {
  view.FailPresents(1000);
  EXPECT_EQ(display.Present(), 0);
  EXPECT_EQ(view.presentCalls(), Display::kPresentRetries);
  view.FailPresents(2);  // a flip that fails twice is reissued and gets through
  EXPECT_EQ(display.Present(), 1);
}

TEST(DisplayClip, EmptyClipListKeepsTheStartingBoundingBox) {
  platform::HeadlessPresenter view;
  Display display;
  ASSERT_EQ(display.Create(&view, 640, 480, 16, 0), 1);
  EXPECT_EQ(display.SetClipRects(0, nullptr), 1);
  EXPECT_EQ(display.clipBounds.left, 64000);
  EXPECT_EQ(display.clipBounds.top, 64000);
  EXPECT_EQ(display.clipBounds.right, -64000);
  EXPECT_EQ(display.clipBounds.bottom, -64000);
  display.Destroy();
}

TEST(DisplayPalette, EightBitModeBuildsTheRampPalette) {
  platform::HeadlessPresenter view;
  Display display;
  ASSERT_EQ(display.Create(&view, 640, 480, 8, 0), 1);
  ASSERT_TRUE(display.hasPalette);
  struct Case { int index; uint8_t r, g, b; } cases[] = {
      {63, 252, 0, 0}, {64, 0, 0, 0}, {191, 0, 0, 252}, {255, 252, 252, 252}};
  for (const Case& c : cases) {
    const PaletteEntry& e = display.paletteEntries[c.index];
    EXPECT_EQ(e.red, c.r) << c.index;
    EXPECT_EQ(e.green, c.g) << c.index;
    EXPECT_EQ(e.blue, c.b) << c.index;
    EXPECT_EQ(e.flags, PC_NOCOLLAPSE) << c.index;
  }
  OffscreenSurface s;
  ASSERT_EQ(s.Create(display.device, 8, 8, DDSCAPS_VIDEOMEMORY), 1);
  EXPECT_TRUE(s.hasPalette);  // an 8-bit surface builds the same table
  EXPECT_EQ(s.paletteEntries[63].red, 252);
  display.Destroy();
}

TEST(DisplayLifecycle, DestroyAfterFailureOrTwiceIsHarmless) {
  Display display;
  EXPECT_EQ(display.Create(nullptr, 640, 480, 16, 0), 0);
  EXPECT_EQ(display.Destroy(), 1);
  platform::HeadlessPresenter view;
  EXPECT_EQ(display.Create(&view, 640, 480, 24, 0), 0);  // a mode this display cannot set
  ASSERT_EQ(display.Create(&view, 640, 480, 16, 0), 1);
  EXPECT_EQ(display.Destroy(), 1);
  EXPECT_EQ(display.Destroy(), 1);
  EXPECT_EQ(display.ddSurface, nullptr);
}

TEST(DisplayLifecycle, SurfaceReleasedAfterTheDeviceIsGoneTouchesNothing) {
  platform::HeadlessPresenter view;
  Display display;
  ASSERT_EQ(display.Create(&view, 64, 64, 16, 0), 1);
  OffscreenSurface s;
  ASSERT_EQ(s.Create(display.device, 8, 8, DDSCAPS_VIDEOMEMORY), 1);
  display.Destroy();
  EXPECT_EQ(s.Release(), 1);  // the sanitizer build catches any use of the freed memory
  EXPECT_EQ(s.ddSurface, nullptr);
}

TEST(DisplayWindowed, WindowedModePresentsWhateverTheLockState) {
  platform::HeadlessPresenter view;
  Display display;
  ASSERT_EQ(display.Create(&view, 320, 200, 8, 1), 1);
  EXPECT_EQ(display.windowed, 1);
  EXPECT_EQ(display.bitsPerPixel, 16);  // from the desktop, not the argument
  EXPECT_FALSE(display.hasPalette);     // no palette in windowed mode
  EXPECT_EQ(display.Present(), 1);
  view.FailPresents(1);
  EXPECT_EQ(display.Present(), 1);
  display.Destroy();
}

// --- Bitmaps -----------------------------------------------------------------------------------

// An 8-bit palette BMP, bottom row first, rows padded to 4 bytes.
std::vector<unsigned char> MakeBmp(int width, int height, const std::vector<uint8_t>& topDownIndices,
                                   const std::vector<std::array<uint8_t, 3>>& rgbPalette) {
  const int stride = (width + 3) & ~3;
  const int paletteBytes = 4 * static_cast<int>(rgbPalette.size());
  const int offset = 14 + 40 + paletteBytes;
  std::vector<unsigned char> out(static_cast<std::size_t>(offset + stride * height), 0);
  auto put32 = [&](int at, uint32_t v) { for (int i = 0; i < 4; ++i) out[at + i] = static_cast<unsigned char>(v >> (8 * i)); };
  auto put16 = [&](int at, uint16_t v) { out[at] = v & 0xFF; out[at + 1] = v >> 8; };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, static_cast<uint32_t>(out.size()));
  put32(10, static_cast<uint32_t>(offset));
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  put16(26, 1);
  put16(28, 8);
  put32(46, static_cast<uint32_t>(rgbPalette.size()));
  for (std::size_t i = 0; i < rgbPalette.size(); ++i) {
    out[54 + 4 * i] = rgbPalette[i][2];
    out[55 + 4 * i] = rgbPalette[i][1];
    out[56 + 4 * i] = rgbPalette[i][0];
  }
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) out[offset + (height - 1 - y) * stride + x] = topDownIndices[y * width + x];
  return out;
}

TEST(Bitmap, DecodesBottomUpRowsAndConvertsToRgb565WithBlackTransparent) {
  const auto bmp = MakeBmp(3, 2, {0, 1, 2, 3, 2, 1},
                           {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {3, 3, 3}});
  Bitmap bitmap;
  ASSERT_TRUE(DecodeBitmap(bmp.data(), static_cast<int>(bmp.size()), &bitmap));
  ASSERT_EQ(bitmap.width, 3);
  ASSERT_EQ(bitmap.height, 2);
  EXPECT_EQ(bitmap.pixels[0], 0x0000);  // pure black: the colour key
  EXPECT_EQ(bitmap.pixels[1], 0xFFFF);
  EXPECT_EQ(bitmap.pixels[2], 0xF800);
  EXPECT_EQ(bitmap.pixels[3], 0x0000);  // (3, 3, 3) truncates to black as well
  EXPECT_EQ(bitmap.pixels[4], 0xF800);  // top row first in memory
}

TEST(Bitmap, MalformedFilesAreRejectedWithAReason) {
  const auto good = MakeBmp(4, 4, std::vector<uint8_t>(16, 1), {{0, 0, 0}, {9, 9, 9}});
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"truncated header", std::vector<unsigned char>(good.begin(), good.begin() + 30)});
  cases.push_back({"truncated pixels", std::vector<unsigned char>(good.begin(), good.end() - 5)});
  auto bad = good;
  bad[0] = 'X';
  cases.push_back({"bad magic", bad});
  bad = good;
  bad[28] = 24;
  cases.push_back({"24-bit", bad});
  bad = good;
  bad[30] = 1;
  cases.push_back({"RLE compressed", bad});
  bad = good;
  bad[46] = 0x01;
  bad[47] = 0x01;  // 257 palette colours
  cases.push_back({"palette too large", bad});
  bad = good;
  bad[18] = bad[19] = bad[20] = 0xFF;
  bad[21] = 0x7F;  // width 2^31 - 1
  cases.push_back({"absurd width", bad});
  for (const Case& c : cases) {
    Bitmap bitmap;
    const char* reason = nullptr;
    EXPECT_FALSE(DecodeBitmap(c.bytes.data(), static_cast<int>(c.bytes.size()), &bitmap, &reason)) << c.what;
    EXPECT_NE(reason, nullptr) << c.what;
  }
}

TEST_F(DisplayTest, CopyFromBitmapOfTheSameSizeIsAPlainCopy) {
  Bitmap bitmap;
  bitmap.width = 5;
  bitmap.height = 3;
  for (int i = 0; i < 15; ++i) bitmap.pixels.push_back(static_cast<uint16_t>(100 + i));
  OffscreenSurface s;
  ASSERT_EQ(s.Create(display.device, 5, 3, DDSCAPS_VIDEOMEMORY), 1);
  ASSERT_EQ(s.CopyFromBitmap(&bitmap, 0, 0, 0, 0), 1);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(s.ddSurface->pixels[i], 100 + i);
  // A 10 × 6 surface gets the bitmap stretched over all of it.
  OffscreenSurface big;
  ASSERT_EQ(big.Create(display.device, 10, 6, DDSCAPS_VIDEOMEMORY), 1);
  ASSERT_EQ(big.CopyFromBitmap(&bitmap, 0, 0, 0, 0), 1);
  EXPECT_EQ(PixelAt(big, 0, 0), 100);
  EXPECT_EQ(PixelAt(big, 9, 5), 114);
}

TEST_F(DisplayTest, LinkedBitmapsLoadAndMissingOnesLeaveTheSurfaceAlone) {
  OffscreenSurface logo;
  ASSERT_EQ(logo.Create(display.device, 640, 122, DDSCAPS_SYSTEMMEMORY), 1);
  EXPECT_EQ(logo.LoadFromBitmap(101, 0, 0), 1);
  OffscreenSurface s;
  ASSERT_EQ(s.Create(display.device, 4, 4, DDSCAPS_VIDEOMEMORY), 1);
  Paint(s, [](int, int) { return uint16_t{5}; });
  EXPECT_EQ(s.LoadFromBitmap(999, 0, 0), 0);
  EXPECT_EQ(PixelAt(s, 3, 3), 5);
  OffscreenSurface font;
  EXPECT_EQ(font.CreateFromBitmap(display.device, 102, DDSCAPS_VIDEOMEMORY), 1);
  EXPECT_EQ(font.width, 320);
  EXPECT_EQ(font.height, 200);
  EXPECT_EQ(font.CreateFromBitmap(display.device, 999, DDSCAPS_VIDEOMEMORY), 0);
}

}  // namespace
