#include <algorithm>
#include <cstring>

#include "display/surface.h"

Surface::Surface()
    : ddSurface(nullptr),
      hasPalette(false),
      paletteEntries{},
      fillFx{},
      pitch(0),
      bitsPerPixel(0),
      width(0),
      height(0),
      pixels(nullptr) {}

Surface::~Surface() {
  // The pixel memory belongs to the device; only the palette is this object's own.
  hasPalette = false;
  ddSurface = nullptr;
  pixels = nullptr;
}

uint16_t* Surface::Lock() {
  if (pixels != nullptr) return pixels;
  if (ddSurface == nullptr) return nullptr;
  int32_t rowBytes = 0;
  uint16_t* address = ddSurface->device->LockSurface(ddSurface, &rowBytes);
  if (address == nullptr) return nullptr;
  pitch = rowBytes;
  pixels = address;
  return pixels;
}

int Surface::Unlock() {
  if (pixels == nullptr || ddSurface == nullptr) return 0;
  // Whoever held the pixels may have written any of them.
  ddSurface->DamageAll();
  if (!ddSurface->device->UnlockSurface(ddSurface)) return 0;
  pixels = nullptr;
  pitch = 0;
  return 1;
}

int Surface::Unlock(const Rect& written) {
  if (pixels == nullptr || ddSurface == nullptr) return 0;
  const int32_t top = std::max(written.top, 0);
  const int32_t bottom = std::min(written.bottom, ddSurface->height);
  for (int32_t row = top; row < bottom; ++row) {
    ddSurface->Damage(row, std::max(written.left, 0), std::min(written.right, ddSurface->width));
  }
  if (!ddSurface->device->UnlockSurface(ddSurface)) return 0;
  pixels = nullptr;
  pitch = 0;
  return 1;
}

int Surface::Clear(uint32_t colour) {
  fillFx = BlitEffects{};
  fillFx.size = 100;
  fillFx.fillColour = colour;
  // A colour fill of a missing or locked surface fails quietly, as the caller does not look.
  if (ddSurface != nullptr) ddSurface->device->FillSurface(ddSurface, colour);
  return 1;
}

int Surface::Blit(Surface* destination, int32_t x, int32_t y, int32_t w, int32_t h, int32_t srcX,
                  int32_t srcY) {
  if (destination == nullptr || destination->ddSurface == nullptr || ddSurface == nullptr) return 0;
  return ddSurface->device->Blit(destination->ddSurface, x, y, w, h, ddSurface, srcX, srcY, false) ? 1 : 0;
}

int Surface::BlitFx(Surface* destination, int32_t x, int32_t y, int32_t w, int32_t h, int32_t srcX,
                    int32_t srcY, const BlitEffects* effects) {
  if (destination == nullptr || destination->ddSurface == nullptr || ddSurface == nullptr || effects == nullptr) return 0;
  const bool mirror = (effects->effects & DDBLTFX_MIRRORUPDOWN) != 0;
  return ddSurface->device->Blit(destination->ddSurface, x, y, w, h, ddSurface, srcX, srcY, mirror) ? 1 : 0;
}

int OffscreenSurface::Create(DrawDevice* device, int32_t w, int32_t h, uint32_t caps) {
  width = w;
  height = h;
  if (device == nullptr) return 0;
  PixelSurface* surface = device->CreateSurface(w, h, caps);
  if (surface == nullptr) return 0;
  ddSurface = surface;
  device_ = device->weak_from_this();
  bitsPerPixel = surface->bitsPerPixel;
  if (bitsPerPixel == 8) {
    BuildRampPalette(paletteEntries);
    if (!device->SetPalette(surface, paletteEntries)) {
      device->ReleaseSurface(surface);
      ddSurface = nullptr;
      device_.reset();
      return 0;
    }
    hasPalette = true;
  }
  // Black is transparent on every offscreen surface; the result is not looked at.
  device->SetColourKey(surface, 0);
  return 1;
}

int OffscreenSurface::CreateFromBitmap(DrawDevice* device, int name, uint32_t caps) {
  Bitmap bitmap;
  if (!LoadBitmapResource(name, 0, 0, &bitmap)) return 0;
  Create(device, bitmap.width, bitmap.height, caps);
  CopyFromBitmap(&bitmap, 0, 0, 0, 0);
  return 1;
}

int OffscreenSurface::LoadFromBitmap(int name, int32_t w, int32_t h) {
  Bitmap bitmap;
  if (!LoadBitmapResource(name, w, h, &bitmap)) return 0;
  CopyFromBitmap(&bitmap, 0, 0, 0, 0);
  return 1;
}

int OffscreenSurface::CopyFromBitmap(const Bitmap* bitmap, int32_t srcX, int32_t srcY, int32_t srcW,
                                     int32_t srcH) {
  if (bitmap == nullptr || ddSurface == nullptr || pixels != nullptr) return 0;
  if (srcW == 0) srcW = bitmap->width;
  if (srcH == 0) srcH = bitmap->height;
  if (srcW <= 0 || srcH <= 0 || bitmap->width <= 0 || bitmap->height <= 0) return 0;
  int32_t rowBytes = 0;
  uint16_t* to = ddSurface->device->LockSurface(ddSurface, &rowBytes);
  if (to == nullptr) return 0;
  // Stretch the source rectangle over the whole surface, nearest neighbour; with equal sizes this
  // is a plain copy. Source pixels outside the bitmap read as black.
  const int32_t dw = ddSurface->width;
  const int32_t dh = ddSurface->height;
  ddSurface->DamageAll();
  for (int32_t dy = 0; dy < dh; ++dy) {
    const int64_t sy = srcY + static_cast<int64_t>(dy) * srcH / dh;
    for (int32_t dx = 0; dx < dw; ++dx) {
      const int64_t sx = srcX + static_cast<int64_t>(dx) * srcW / dw;
      uint16_t p = 0;
      if (sx >= 0 && sy >= 0 && sx < bitmap->width && sy < bitmap->height) {
        p = bitmap->pixels[static_cast<std::size_t>(sy * bitmap->width + sx)];
      }
      to[static_cast<std::size_t>(dy) * dw + dx] = p;
    }
  }
  ddSurface->device->UnlockSurface(ddSurface);
  return 1;
}

int OffscreenSurface::Release() {
  // Once the device is gone, so is the surface memory: then there is nothing left to unlock or free.
  if (auto device = device_.lock(); device != nullptr && ddSurface != nullptr) {
    if (pixels != nullptr) Unlock();
    device->ReleaseSurface(ddSurface);
  }
  pixels = nullptr;
  pitch = 0;
  ddSurface = nullptr;
  device_.reset();
  hasPalette = false;
  return 1;
}
