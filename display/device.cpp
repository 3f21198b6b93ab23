#include <algorithm>
#include <cstring>

#include "display/surface.h"

namespace {

// Largest surface the device hands out: far above any picture the intro uses, low enough that
// width × height × 2 can never overflow.
constexpr int32_t kMaxSurfaceSide = 16384;

}  // namespace

DrawDevice::DrawDevice(int32_t bitsPerPixel) : bitsPerPixel_(bitsPerPixel) {}

DrawDevice::~DrawDevice() {
  for (PixelSurface* surface : surfaces_) delete surface;
}

PixelSurface* DrawDevice::CreateSurface(int32_t width, int32_t height, uint32_t caps) {
  if (failCreates_ > 0) {
    --failCreates_;
    return nullptr;
  }
  if (width <= 0 || height <= 0 || width > kMaxSurfaceSide || height > kMaxSurfaceSide) return nullptr;
  auto* surface = new PixelSurface;
  surface->width = width;
  surface->height = height;
  surface->bitsPerPixel = bitsPerPixel_;
  surface->caps = caps;
  surface->pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  surfaces_.push_back(surface);
  return surface;
}

void DrawDevice::ReleaseSurface(PixelSurface* surface) {
  auto it = std::find(surfaces_.begin(), surfaces_.end(), surface);
  if (it == surfaces_.end()) return;
  surfaces_.erase(it);
  delete surface;
}

void BuildRampPalette(PaletteEntry entries[256]) {
  for (int i = 0; i < 256; ++i) {
    PaletteEntry& e = entries[i];
    e = PaletteEntry{0, 0, 0, PC_NOCOLLAPSE};
    if (i < 64) {
      e.red = static_cast<uint8_t>(4 * i);
    } else if (i < 128) {
      e.green = static_cast<uint8_t>(4 * (i - 64));
    } else if (i < 192) {
      e.blue = static_cast<uint8_t>(4 * (i - 128));
    } else {
      const auto v = static_cast<uint8_t>(4 * (i - 192));
      e.red = e.green = e.blue = v;
    }
  }
}

bool BlitSurface(PixelSurface* destination, int32_t x, int32_t y, int32_t w, int32_t h,
                 const PixelSurface* source, int32_t srcX, int32_t srcY, bool mirror) {
  if (destination == nullptr || source == nullptr) return false;
  if (destination->locked || source->locked) return false;
  if (w <= 0 || h <= 0) return false;
  // The source rectangle must lie inside the source surface, as with the driver's blitter.
  if (srcX < 0 || srcY < 0 || static_cast<int64_t>(srcX) + w > source->width ||
      static_cast<int64_t>(srcY) + h > source->height) {
    return false;
  }
  const int64_t right = static_cast<int64_t>(x) + w;
  const int64_t bottom = static_cast<int64_t>(y) + h;

  // Destination areas: the clip list when one is attached, else the whole surface — but then the
  // rectangle must fit, since an unclipped blit that leaves its surface is refused.
  Rect whole{0, 0, destination->width, destination->height};
  const Rect* areas = &whole;
  std::size_t areaCount = 1;
  if (destination->clipped) {
    areas = destination->clipRects.data();
    areaCount = destination->clipRects.size();
  } else if (x < 0 || y < 0 || right > destination->width || bottom > destination->height) {
    return false;
  }

  const bool keyed = source->colourKeyed;
  const uint16_t key = source->colourKey;
  for (std::size_t a = 0; a < areaCount; ++a) {
    // Every area is also bounded by the surface itself.
    const int64_t left = std::max<int64_t>({x, areas[a].left, 0});
    const int64_t top = std::max<int64_t>({y, areas[a].top, 0});
    const int64_t r = std::min<int64_t>({right, areas[a].right, destination->width});
    const int64_t b = std::min<int64_t>({bottom, areas[a].bottom, destination->height});
    for (int64_t dy = top; dy < b; ++dy) {
      const int64_t row = dy - y;
      const int64_t sy = srcY + (mirror ? (h - 1 - row) : row);
      const uint16_t* from = source->pixels.data() + sy * source->width + srcX + (left - x);
      uint16_t* to = destination->pixels.data() + dy * destination->width + left;
      const int64_t count = r - left;
      for (int64_t i = 0; i < count; ++i) {
        const uint16_t p = from[i];
        if (!keyed || p != key) to[i] = p;
      }
    }
  }
  return true;
}
