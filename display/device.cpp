#include <algorithm>
#include <cstring>

#include "display/pixel_span.h"
#include "display/surface.h"
#include "platform/presenter.h"

namespace {

// Largest surface the device hands out: far above any picture the intro uses, low enough that
// width × height × 2 can never overflow.
constexpr int32_t kMaxSurfaceSide = 16384;

}  // namespace

DrawDevice::DrawDevice(int32_t bitsPerPixel, platform::Presenter* view) : bitsPerPixel_(bitsPerPixel), view_(view) {}

DrawDevice::~DrawDevice() { ReleaseAllSurfaces(); }

bool DrawDevice::OpenScreen(int32_t width, int32_t height, int32_t* bitsPerPixel, bool windowed,
                            PixelSurface** primary, PixelSurface** backBuffer, std::string* error) {
  // The view shows RGB 5:6:5 whatever its window sits on.
  if (windowed) *bitsPerPixel = 16;
  *primary = CreateSurface(width, height, 0);
  *backBuffer = *primary != nullptr ? CreateSurface(width, height, DDSCAPS_VIDEOMEMORY) : nullptr;
  if (*backBuffer == nullptr) {
    ReleaseSurface(*primary);
    *primary = nullptr;
    if (error != nullptr) *error = "no memory for a " + std::to_string(width) + " x " + std::to_string(height) + " screen";
    return false;
  }
  return true;
}

bool DrawDevice::ShowFrame(PixelSurface* primary, PixelSurface* backBuffer, bool windowed) {
  if (view_ == nullptr || backBuffer == nullptr || backBuffer->device != this) return false;
  // The view shows the frame straight from the back buffer, as a flip would; the primary keeps
  // the memory the mode was set up with and is not rewritten with a copy of every frame.
  return view_->Present(backBuffer->pixels.data(), backBuffer->width, backBuffer->height);
}

PixelSurface* DrawDevice::CreateSurface(int32_t width, int32_t height, uint32_t caps) {
  if (TakeInjectedFailure()) return nullptr;
  if (width <= 0 || height <= 0 || width > kMaxSurfaceSide || height > kMaxSurfaceSide) return nullptr;
  auto* surface = new PixelSurface;
  surface->width = width;
  surface->height = height;
  surface->bitsPerPixel = bitsPerPixel_;
  surface->caps = caps;
  surface->pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  surface->clearColour = 0;
  surface->damageLeft.assign(static_cast<std::size_t>(height), width);
  surface->damageRight.assign(static_cast<std::size_t>(height), 0);
  return Adopt(surface);
}

PixelSurface* DrawDevice::Adopt(PixelSurface* surface) {
  surface->device = this;
  surfaces_.push_back(surface);
  return surface;
}

bool DrawDevice::TakeInjectedFailure() {
  if (failCreates_ <= 0) return false;
  --failCreates_;
  return true;
}

void DrawDevice::ReleaseSurface(PixelSurface* surface) {
  auto it = std::find(surfaces_.begin(), surfaces_.end(), surface);
  if (it == surfaces_.end()) return;
  surfaces_.erase(it);
  delete surface;
}

bool PixelSurface::Tracked() const {
  return damageLeft.size() == static_cast<std::size_t>(height) && damageRight.size() == damageLeft.size();
}

void PixelSurface::Damage(int32_t row, int32_t left, int32_t right) {
  if (!Tracked() || row < 0 || row >= height || left >= right) return;
  auto& l = damageLeft[static_cast<std::size_t>(row)];
  auto& r = damageRight[static_cast<std::size_t>(row)];
  if (l >= r) {
    l = left;
    r = right;
  } else {
    l = std::min(l, left);
    r = std::max(r, right);
  }
}

void PixelSurface::DamageAll() {
  if (!Tracked()) return;
  std::fill(damageLeft.begin(), damageLeft.end(), 0);
  std::fill(damageRight.begin(), damageRight.end(), width);
}

void PixelSurface::Fill(uint16_t colour) {
  if (!Tracked() || colour != clearColour) {
    pixelspan::Fill(pixels.data(), pixels.size(), colour);
  } else {
    // Rows damaged from edge to edge are filled together, as one stretch of memory.
    const auto w = static_cast<std::size_t>(width);
    std::size_t wholeFrom = 0;
    std::size_t wholeRows = 0;
    auto fillWholeRows = [&] {
      if (wholeRows > 0) pixelspan::Fill(pixels.data() + wholeFrom * w, wholeRows * w, colour);
      wholeRows = 0;
    };
    for (std::size_t row = 0; row < static_cast<std::size_t>(height); ++row) {
      const int32_t left = std::max(damageLeft[row], 0);
      const int32_t right = std::min(damageRight[row], width);
      if (left == 0 && right == width) {
        if (wholeRows == 0) wholeFrom = row;
        ++wholeRows;
        continue;
      }
      fillWholeRows();
      if (left < right) {
        pixelspan::Fill(pixels.data() + row * w + static_cast<std::size_t>(left), static_cast<std::size_t>(right - left),
                        colour);
      }
    }
    fillWholeRows();
  }
  clearColour = colour;
  if (Tracked()) {
    std::fill(damageLeft.begin(), damageLeft.end(), width);
    std::fill(damageRight.begin(), damageRight.end(), 0);
  }
}

void DrawDevice::ReleaseAllSurfaces() {
  // Last made, first gone: a flip chain's back buffer goes before its primary surface.
  while (!surfaces_.empty()) {
    PixelSurface* surface = surfaces_.back();
    surfaces_.pop_back();
    delete surface;
  }
}

uint16_t* DrawDevice::LockSurface(PixelSurface* surface, int32_t* pitch) {
  if (surface == nullptr || surface->device != this || surface->locked || surface->pixels.empty()) return nullptr;
  surface->locked = true;
  *pitch = surface->width * 2;
  return surface->pixels.data();
}

bool DrawDevice::UnlockSurface(PixelSurface* surface) {
  if (surface == nullptr || surface->device != this || !surface->locked) return false;
  surface->locked = false;
  return true;
}

bool DrawDevice::FillSurface(PixelSurface* surface, uint32_t colour) {
  if (surface == nullptr || surface->device != this || surface->locked) return false;
  surface->Fill(static_cast<uint16_t>(colour));
  return true;
}

bool DrawDevice::SetColourKey(PixelSurface* surface, uint16_t key) {
  if (surface == nullptr || surface->device != this) return false;
  surface->colourKeyed = true;
  surface->colourKey = key;
  return true;
}

bool DrawDevice::SetClipList(PixelSurface* surface, int32_t count, const Rect* rectangles, const Rect& bounds) {
  if (surface == nullptr || surface->device != this || count < 0 || (count > 0 && rectangles == nullptr)) return false;
  surface->clipRects.assign(rectangles, rectangles + count);
  surface->clipped = true;
  return true;
}

bool DrawDevice::SetPalette(PixelSurface* surface, const PaletteEntry entries[256]) {
  if (surface == nullptr || surface->device != this) return false;
  surface->hasPalette = true;
  std::memcpy(surface->palette, entries, sizeof surface->palette);
  return true;
}

bool DrawDevice::Blit(PixelSurface* destination, int32_t x, int32_t y, int32_t w, int32_t h,
                      const PixelSurface* source, int32_t srcX, int32_t srcY, bool mirror) {
  // Any two surfaces in memory will do, whichever software device made them; a surface whose
  // pixels live in another driver is not one this blitter can reach.
  if (destination == nullptr || source == nullptr || destination->pixels.empty() || source->pixels.empty()) return false;
  return BlitSurface(destination, x, y, w, h, source, srcX, srcY, mirror);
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
  // A surface blitted onto itself may overlap its own rows; the pixel-by-pixel order then decides
  // what lands where, so that case keeps the plain loop. Any other pair is copied a span at a time.
  const bool sameSurface = source == destination;
  // A keyed source cleared to its key holds nothing but the key outside its damage: only the
  // damage needs reading, and a blit that reads all of a row's damage learns where it really is.
  PixelSurface* const damagedSource =
      keyed && !sameSurface && source->Tracked() && source->clearColour == key ? const_cast<PixelSurface*>(source)
                                                                               : nullptr;
  for (std::size_t a = 0; a < areaCount; ++a) {
    // Every area is also bounded by the surface itself.
    const int64_t left = std::max<int64_t>({x, areas[a].left, 0});
    const int64_t top = std::max<int64_t>({y, areas[a].top, 0});
    const int64_t r = std::min<int64_t>({right, areas[a].right, destination->width});
    const int64_t b = std::min<int64_t>({bottom, areas[a].bottom, destination->height});
    if (left >= r) continue;
    for (int64_t dy = top; dy < b; ++dy) {
      const int64_t row = dy - y;
      const int64_t sy = srcY + (mirror ? (h - 1 - row) : row);
      // Source columns [from, to) land on destination columns [left, r).
      int64_t from = srcX + (left - x);
      int64_t to = from + (r - left);
      const uint16_t* sourceRow = source->pixels.data() + sy * source->width;
      uint16_t* destinationRow = destination->pixels.data() + dy * destination->width;
      const int64_t shift = left - from;  // destination column minus source column
      if (sameSurface) {
        for (int64_t i = from; i < to; ++i) {
          const uint16_t p = sourceRow[i];
          if (!keyed || p != key) destinationRow[i + shift] = p;
        }
        destination->Damage(static_cast<int32_t>(dy), static_cast<int32_t>(left), static_cast<int32_t>(r));
        continue;
      }
      if (!keyed) {
        std::memcpy(destinationRow + left, sourceRow + from, static_cast<std::size_t>(to - from) * sizeof(uint16_t));
        destination->Damage(static_cast<int32_t>(dy), static_cast<int32_t>(left), static_cast<int32_t>(r));
        continue;
      }
      bool readsAllDamage = false;
      if (damagedSource != nullptr) {
        const int64_t damageLeft = damagedSource->damageLeft[static_cast<std::size_t>(sy)];
        const int64_t damageRight = damagedSource->damageRight[static_cast<std::size_t>(sy)];
        if (damageLeft >= damageRight) continue;  // nothing but the key in this row
        readsAllDamage = from <= damageLeft && to >= damageRight;
        from = std::max(from, damageLeft);
        to = std::min(to, damageRight);
        if (from >= to) continue;
      }
      const pixelspan::Span copied = pixelspan::CopyKeyed(destinationRow + from + shift, sourceRow + from,
                                                          static_cast<std::size_t>(to - from), key);
      if (readsAllDamage) {
        // The row's damage has been read whole: from now on it is just where pixels were found.
        int32_t& damageLeft = damagedSource->damageLeft[static_cast<std::size_t>(sy)];
        int32_t& damageRight = damagedSource->damageRight[static_cast<std::size_t>(sy)];
        damageLeft = copied.Empty() ? damagedSource->width : static_cast<int32_t>(from + copied.begin);
        damageRight = copied.Empty() ? 0 : static_cast<int32_t>(from + copied.end);
      }
      if (!copied.Empty()) {
        destination->Damage(static_cast<int32_t>(dy), static_cast<int32_t>(from + shift + copied.begin),
                            static_cast<int32_t>(from + shift + copied.end));
      }
    }
  }
  return true;
}
