// The sine scroller: one line of text moving right to left, each character riding a standing
// sine wave whose height depends only on the character's screen column. Glyphs are 17 × 17 cells
// of a bitmap font, blitted colour-keyed onto the back buffer.
#pragma once

#include <cstdint>
#include <memory>

#include "display/surface.h"

class SineScroller {
 public:
  SineScroller();
  virtual ~SineScroller();
  SineScroller(const SineScroller&) = delete;
  SineScroller& operator=(const SineScroller&) = delete;

  // Creates the font from bitmap `bitmap` and the table of glyph source corners: glyphsPerRow ×
  // rows cells of glyphWidth × glyphHeight behind a one-pixel grid, the first at (1, 1). Always 1.
  int Init(DrawDevice* device, int bitmap, int32_t glyphWidth, int32_t glyphHeight,
           int32_t glyphsPerRow, int32_t rows);
  // Takes string 1 of the linked string table as the text. Always 1; a missing string leaves the
  // text empty.
  int LoadText();
  // Takes `newText` (cut to 511 characters) as the text. Always 1.
  int SetText(const char* newText);
  // Always 1.
  int SetWave(float frequency, int32_t baseY, float amplitude, int32_t speed);
  // Draws one frame of the text and moves it on; once the whole text has gone past the left edge,
  // marks it finished and draws nothing. Always 1.
  int Draw(Display* display);
  int IsFinished() const { return finished; }
  // Back to the right edge, not finished.
  void Reset();

  // Where character `index` goes in this frame: 1 with its top-left screen corner in *sx, *y when
  // it is drawn, 0 when it is off screen or has no glyph.
  int CharacterPosition(int32_t index, int32_t* sx, int32_t* y) const;

  OffscreenSurface font;
  float scrollX;
  char text[512];
  int32_t textLength;
  int32_t lastTextPixel;
  int32_t glyphWidth;
  int32_t glyphHeight;
  std::unique_ptr<int32_t[]> glyphX;
  std::unique_ptr<int32_t[]> glyphY;
  float frequency;
  int32_t baseY;
  float amplitude;
  int32_t speed;
  int32_t finished;
  int32_t glyphCount;  // entries in glyphX and glyphY
};
