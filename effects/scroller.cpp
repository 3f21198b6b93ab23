#include "effects/scroller.h"

#include <cmath>
#include <cstring>

#include "display/screen.h"
#include "resources/resources.h"

namespace {

// The first glyph of the font is the blank, character code 32.
constexpr int32_t kFirstGlyphCode = 32;
// Kept in single precision, one step below the float nearest to pi: the wave's exact heights
// (393 rather than 394 at a quarter period) depend on it.
constexpr float kPi = 3.1415925f;

}  // namespace

SineScroller::SineScroller()
    : scrollX(0.0f),
      text{},
      textLength(0),
      lastTextPixel(0),
      glyphWidth(0),
      glyphHeight(0),
      frequency(2.0f),
      baseY(240),
      amplitude(44.0f),
      speed(0),
      finished(0),
      glyphCount(0) {}

SineScroller::~SineScroller() { font.Release(); }

int SineScroller::Init(DrawDevice* device, int bitmap, int32_t newGlyphWidth, int32_t newGlyphHeight,
                       int32_t glyphsPerRow, int32_t rows) {
  glyphWidth = newGlyphWidth;
  glyphHeight = newGlyphHeight;
  font.CreateFromBitmap(device, bitmap, DDSCAPS_VIDEOMEMORY);

  const int64_t total = (glyphsPerRow > 0 && rows > 0) ? int64_t{glyphsPerRow} * rows : 0;
  glyphCount = total <= 65536 ? static_cast<int32_t>(total) : 0;
  glyphX = std::make_unique<int32_t[]>(static_cast<std::size_t>(glyphCount));
  glyphY = std::make_unique<int32_t[]>(static_cast<std::size_t>(glyphCount));
  for (int32_t g = 0; g < glyphCount; ++g) {
    const int32_t r = g / glyphsPerRow;
    const int32_t c = g % glyphsPerRow;
    glyphX[static_cast<std::size_t>(g)] = 1 + c * (glyphWidth + 1);
    glyphY[static_cast<std::size_t>(g)] = 1 + r * (glyphHeight + 1);
  }
  scrollX = static_cast<float>(screenWidth);
  return 1;
}

int SineScroller::LoadText() {
  resources::LoadString(1, text, sizeof text);
  return SetText(text);
}

int SineScroller::SetText(const char* newText) {
  if (newText != text) {
    std::memset(text, 0, sizeof text);
    if (newText != nullptr) std::strncpy(text, newText, sizeof text - 1);
  }
  textLength = static_cast<int32_t>(std::strlen(text));
  lastTextPixel = glyphWidth * textLength - 1;
  return 1;
}

int SineScroller::SetWave(float newFrequency, int32_t newBaseY, float newAmplitude, int32_t newSpeed) {
  frequency = newFrequency;
  baseY = newBaseY;
  amplitude = newAmplitude;
  speed = newSpeed;
  return 1;
}

void SineScroller::Reset() {
  finished = 0;
  scrollX = static_cast<float>(screenWidth);
}

int SineScroller::CharacterPosition(int32_t index, int32_t* sx, int32_t* y) const {
  const double left = static_cast<double>(int64_t{glyphWidth} * index) + scrollX - 2.0;
  // Far outside the screen the column is of no interest (and would not fit an integer).
  if (!(left > -1e9 && left < 1e9)) return 0;
  const int32_t column = static_cast<int32_t>(left);
  if (column < -glyphWidth || column >= screenWidth) return 0;
  // The wave follows the integer screen column, so it stands still while the text moves through.
  const double phase = static_cast<double>(column) / screenWidth * static_cast<double>(kPi) * 2 *
                       static_cast<double>(frequency);
  const double height = std::sin(phase) * static_cast<double>(amplitude) + baseY;
  if (!(height > -1e9 && height < 1e9)) return 0;

  // A byte outside the font's range (top bit set reads as negative) has no glyph: nothing is drawn.
  const int32_t glyph = static_cast<int32_t>(static_cast<signed char>(text[index])) - kFirstGlyphCode;
  if (glyph < 0 || glyph >= glyphCount) return 0;
  *sx = column;
  *y = static_cast<int32_t>(height);
  return 1;
}

int SineScroller::Draw(Display* display) {
  if (static_cast<double>(lastTextPixel) + scrollX <= 0.0) {
    finished = 1;
    return 1;
  }
  for (int32_t i = 0; i < textLength; ++i) {
    int32_t sx = 0;
    int32_t y = 0;
    if (CharacterPosition(i, &sx, &y) == 0) continue;
    const int32_t glyph = static_cast<int32_t>(static_cast<signed char>(text[i])) - kFirstGlyphCode;
    font.Blit(display, sx, y, glyphWidth - 1, glyphHeight - 1, glyphX[static_cast<std::size_t>(glyph)],
              glyphY[static_cast<std::size_t>(glyph)]);
  }
  scrollX = static_cast<float>(static_cast<double>(scrollX) - speed);
  return 1;
}
