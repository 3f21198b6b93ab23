// The sine scroller: glyph table, character positions on the wave, the pass length and the
// finished flag, and what it draws.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "display/surface.h"
#include "effects/scroller.h"
#include "platform/headless/headless_presenter.h"

namespace {

class ScrollerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(display.Create(&presenter, 640, 480, 16, 0), 1);
    const Rect screen{0, 0, 640, 480};
    display.SetClipRects(1, &screen);
    scroller = std::make_unique<SineScroller>();
    // As at start-up: font bitmap 102, 18 × 18 cells, 16 per row, 6 rows; the wave 2, 350, 44, 3.
    ASSERT_EQ(scroller->Init(display.device, 102, 18, 18, 16, 6), 1);
    ASSERT_EQ(scroller->SetWave(2.0f, 350, 44.0f, 3), 1);
  }

  // Where character 0 lands when the text's left edge is two pixels right of `sx`.
  std::pair<int, int> FirstCharacterAt(int sx) {
    scroller->scrollX = static_cast<float>(sx + 2);
    int32_t x = 0;
    int32_t y = 0;
    if (scroller->CharacterPosition(0, &x, &y) == 0) return {-1000, -1000};
    return {x, y};
  }

  platform::HeadlessPresenter presenter;
  Display display;
  std::unique_ptr<SineScroller> scroller;
};

TEST_F(ScrollerTest, GlyphTableFollowsTheFontGrid) {
  // "A" is code 65, glyph 33: row 2, column 1 → (1 + 19 × 1, 1 + 19 × 2) = (20, 39).
  EXPECT_EQ(scroller->glyphX[33], 20);
  EXPECT_EQ(scroller->glyphY[33], 39);
  EXPECT_EQ(scroller->glyphX[0], 1);
  EXPECT_EQ(scroller->glyphX[95], 1 + 19 * 15);
  EXPECT_EQ(scroller->glyphY[95], 1 + 19 * 5);
  EXPECT_EQ(scroller->scrollX, 640.0f);
  ASSERT_NE(scroller->font.ddSurface, nullptr);
  EXPECT_EQ(scroller->font.width, 320);
  EXPECT_EQ(scroller->font.height, 200);
}

TEST_F(ScrollerTest, ShippedTextHasThirteenCharacters) {
  EXPECT_EQ(scroller->LoadText(), 1);
  EXPECT_EQ(scroller->textLength, 13);
  EXPECT_EQ(scroller->lastTextPixel, 18 * 13 - 1);  // 233
  for (int i = 0; i < scroller->textLength; ++i) {
    EXPECT_GE(scroller->text[i], 32);
    EXPECT_LE(scroller->text[i], 127);
  }
}

TEST_F(ScrollerTest, OnlyTheFirstCharacterShowsAtTheStart) {
  scroller->SetText("AB");
  int32_t x = 0;
  int32_t y = 0;
  EXPECT_EQ(scroller->CharacterPosition(0, &x, &y), 1);
  EXPECT_EQ(x, 638);  // 640 − 2
  EXPECT_EQ(scroller->CharacterPosition(1, &x, &y), 0);  // 656 is past the right edge
}

TEST_F(ScrollerTest, HeightsOnTheWave) {
  scroller->SetText("A");
  struct Case {
    int sx;
    int y;
  };
  const Case cases[] = {
      {0, 350},    // sin 0
      {80, 393},   // a quarter period: the product falls just short of 44 with the float pi
      {240, 306},  // three quarters: 350 − 44
      {320, 349},  // half way round: sin is a hair below 0, truncated toward zero gives 349
      {-18, 334},  // still drawn, mostly off screen
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FirstCharacterAt(c.sx), std::make_pair(c.sx, c.y)) << "sx " << c.sx;
  }
  EXPECT_EQ(FirstCharacterAt(-19).first, -1000);  // one more to the left: skipped
  EXPECT_EQ(FirstCharacterAt(639).first, 639);
  EXPECT_EQ(FirstCharacterAt(640).first, -1000);
}

TEST_F(ScrollerTest, BytesOutsideTheFontDrawNothing) {
  // Codes below 32 and bytes with the top bit set (negative as signed) have no glyph; 127 has.
  scroller->SetText("\x1F\x80\xFF\x7F");
  scroller->scrollX = 100.0f;
  int32_t x = 0;
  int32_t y = 0;
  EXPECT_EQ(scroller->CharacterPosition(0, &x, &y), 0);
  EXPECT_EQ(scroller->CharacterPosition(1, &x, &y), 0);
  EXPECT_EQ(scroller->CharacterPosition(2, &x, &y), 0);
  EXPECT_EQ(scroller->CharacterPosition(3, &x, &y), 1);
  EXPECT_EQ(scroller->Draw(&display), 1);
}

TEST_F(ScrollerTest, ThirteenCharactersTake291Frames) {
  scroller->SetText("VANTREL INTRO");
  ASSERT_EQ(scroller->lastTextPixel, 233);
  // ⌈(640 + 18 · 13 − 1) / 3⌉ = 291 frames draw and move the text.
  for (int call = 1; call <= 291; ++call) {
    EXPECT_EQ(scroller->Draw(&display), 1);
    ASSERT_EQ(scroller->IsFinished(), 0) << "call " << call;
  }
  EXPECT_EQ(scroller->scrollX, -233.0f);
  scroller->Draw(&display);  // call 292: the last column is at x 0, finished, nothing moves
  EXPECT_EQ(scroller->IsFinished(), 1);
  EXPECT_EQ(scroller->scrollX, -233.0f);
  scroller->Draw(&display);
  EXPECT_EQ(scroller->IsFinished(), 1);
  EXPECT_EQ(scroller->scrollX, -233.0f);
  scroller->Reset();
  EXPECT_EQ(scroller->IsFinished(), 0);
  EXPECT_EQ(scroller->scrollX, 640.0f);
}

TEST_F(ScrollerTest, EmptyTextStillRunsItsPass) {
  scroller->SetText("");
  EXPECT_EQ(scroller->lastTextPixel, -1);
  // Finished once −1 + scrollX ≤ 0: scrollX = 640 − 3 · 213 = 1 on the 214th call.
  for (int call = 1; call <= 213; ++call) {
    scroller->Draw(&display);
    ASSERT_EQ(scroller->IsFinished(), 0) << "call " << call;
  }
  scroller->Draw(&display);
  EXPECT_EQ(scroller->IsFinished(), 1);
  EXPECT_EQ(scroller->scrollX, 1.0f);
}

TEST_F(ScrollerTest, DrawBlitsTheGlyphCellAtItsPlace) {
  // Replace the font picture: the cell of "A" fully lit, everything else black (transparent).
  PixelSurface* font = scroller->font.ddSurface;
  std::fill(font->pixels.begin(), font->pixels.end(), 0);
  for (int y = 39; y < 39 + 18; ++y) {
    for (int x = 20; x < 20 + 18; ++x) font->pixels[static_cast<std::size_t>(y * 320 + x)] = 0x1234;
  }
  scroller->SetText("AA");
  scroller->scrollX = 2.0f;  // character 0 at sx 0 (y 350), character 1 at sx 18
  scroller->Draw(&display);
  const auto screen = [&](int x, int y) { return display.ddSurface->pixels[static_cast<std::size_t>(y * 640 + x)]; };
  // 17 × 17 pixels are copied: the cell's 18th row and column (the grid line) never show.
  EXPECT_EQ(screen(0, 350), 0x1234);
  EXPECT_EQ(screen(16, 366), 0x1234);
  EXPECT_EQ(screen(0, 349), 0);
  EXPECT_EQ(screen(0, 367), 0);
  EXPECT_EQ(screen(17, 350), 0);
  EXPECT_EQ(scroller->scrollX, -1.0f);  // moved 3 pixels left
}

}  // namespace
