#include "effects/fire.h"

#include <cstring>

#include "effects/fire_rise.h"

namespace {

constexpr int32_t kFireHeight = 108;
// Only the top 100 rows are shown; the seed rows and the four rows above them stay hidden.
constexpr int32_t kHiddenRows = 8;

uint16_t Rgb565(uint32_t r, uint32_t g, uint32_t b) {
  return static_cast<uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
}

}  // namespace

int32_t FireEffect::Rand() {
  // The classic 32-bit linear congruential step; the top bits are the better ones.
  randState = randState * 1103515245u + 12345u;
  return static_cast<int32_t>((randState >> 16) & 0x7FFF);
}

int FireEffect::Init(DrawDevice* device, int32_t newWidth, float initialIntensity) {
  fireWidth = newWidth;
  intensity = initialIntensity;
  fireHeight = kFireHeight;
  state = 0;
  mirrorFx = BlitEffects{};
  mirrorFx.size = 100;
  Seed(1);

  // Black, then red rising, then red to yellow, then yellow to white, then white.
  for (int i = 0; i < 256; ++i) {
    uint16_t colour = 0xFFFF;
    if (i < 16) {
      colour = 0;
    } else if (i < 48) {
      colour = Rgb565(8u * static_cast<uint32_t>(i - 16), 0, 0);
    } else if (i < 80) {
      colour = Rgb565(255, 8u * static_cast<uint32_t>(i - 48), 0);
    } else if (i < 112) {
      colour = Rgb565(255, 255, 8u * static_cast<uint32_t>(i - 80));
    }
    palette[i] = colour;
  }
  // Walking upwards, a colour used by several entries ends up mapped to the highest of them.
  std::memset(paletteIndex, 0, sizeof paletteIndex);
  for (int i = 0; i < 256; ++i) paletteIndex[palette[i]] = static_cast<uint8_t>(i);

  // The update walks the pixels as one array with rows exactly fireWidth apart and fills the seed
  // rows in blocks of four columns; any other width would run past the surface.
  const firerise::Tables tables{paletteIndex, palette};
  lookup = firerise::ArithmeticMatches(tables) ? Lookup::kArithmetic : Lookup::kTables;
  if (newWidth <= 0 || newWidth % 4 != 0) return 0;
  heatRows_.assign(static_cast<std::size_t>(firerise::HeatBufferSize(newWidth)), 0);
  return Create(device, fireWidth, fireHeight, DDSCAPS_SYSTEMMEMORY);
}

void FireEffect::Update() {
  if (state == 0) {
    intensity = static_cast<float>(static_cast<double>(intensity) + 0.007);
    if (intensity > 0.6) state = 1;
  }

  // The pixels are only walked if they are the size this fire was set up for.
  if (ddSurface == nullptr || fireWidth <= 0 || fireWidth % 4 != 0 || fireHeight < 5 ||
      width != fireWidth || height != fireHeight) {
    return;
  }
  uint16_t* p = Lock();
  if (p == nullptr) return;

  const int32_t w = fireWidth;
  // Rise and cool: rows 1 … fireHeight − 4 from last frame's rows 2 … fireHeight − 1.
  const auto heatBufferSize = static_cast<std::size_t>(firerise::HeatBufferSize(w));
  if (heatRows_.size() != heatBufferSize) heatRows_.assign(heatBufferSize, 0);
  if (lookup == Lookup::kArithmetic) {
    firerise::RiseWithArithmetic(p, w, fireHeight, heatRows_.data());
  } else {
    firerise::RiseWithTables(firerise::Tables{paletteIndex, palette}, p, w, fireHeight, heatRows_.data());
  }

  const int32_t m = static_cast<int32_t>(static_cast<double>(intensity) * 255.0);
  for (int32_t j = 0; j < w; j += 4) {
    const int32_t r = Rand();
    // An intensity outside 0 … 1 must still pick a palette entry.
    int32_t k = m != 0 ? r % m : 0;
    if (k > 255) k = 255;
    const uint16_t colour = palette[k];
    for (int32_t row = fireHeight - 4; row < fireHeight; ++row) {
      uint16_t* block = p + static_cast<std::ptrdiff_t>(row) * w + j;
      block[0] = colour;
      block[1] = colour;
      block[2] = colour;
      block[3] = colour;
    }
  }

  Unlock();
}

int FireEffect::Draw(Display* display, int32_t y, int32_t mode) {
  const int32_t shown = fireHeight - kHiddenRows;
  if (mode == 0) return Blit(display, 0, y, fireWidth, shown, 0, 0);
  if (mode == 1) {
    mirrorFx.effects = DDBLTFX_MIRRORUPDOWN;
    return BlitFx(display, 0, y, fireWidth, shown, 0, 0, &mirrorFx);
  }
  return 0;
}
