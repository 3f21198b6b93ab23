#include <algorithm>
#include <cstring>

#include "display/surface.h"
#include "platform/presenter.h"

Display::Display()
    : device(nullptr), primary(nullptr), window(nullptr), windowed(0), clipBounds{0, 0, 0, 0} {}

int Display::Create(platform::Presenter* view, int32_t w, int32_t h, int32_t bits, int windowedFlag) {
  window = view;
  width = w;
  height = h;
  if (windowedFlag == 1) {
    windowed = 1;
    bitsPerPixel = -1;  // taken from the desktop below
  } else {
    windowed = 0;
    bitsPerPixel = bits;
  }
  // Without a view there is nothing to show frames on; a mode other than 8 or 16 bits is not
  // one this display can set.
  if (view == nullptr) return 0;
  if (!windowed && bitsPerPixel != 8 && bitsPerPixel != 16) return 0;

  deviceOwner = std::make_shared<DrawDevice>(windowed ? 16 : bitsPerPixel);
  device = deviceOwner.get();
  primary = device->CreateSurface(w, h, 0);
  if (primary == nullptr) {
    deviceOwner.reset();
    device = nullptr;
    return 0;
  }
  ddSurface = device->CreateSurface(w, h, DDSCAPS_VIDEOMEMORY);
  if (ddSurface == nullptr) {
    device->ReleaseSurface(primary);
    primary = nullptr;
    deviceOwner.reset();
    device = nullptr;
    return 0;
  }
  if (windowed) {
    bitsPerPixel = 16;  // the view shows RGB 5:6:5
  } else if (bitsPerPixel == 8) {
    BuildRampPalette(paletteEntries);
    hasPalette = true;
    primary->hasPalette = true;
    std::memcpy(primary->palette, paletteEntries, sizeof paletteEntries);
  }
  std::fill(primary->pixels.begin(), primary->pixels.end(), 0);
  Clear(0);
  return 1;
}

int Display::SetClipRects(int32_t count, const Rect* rectangles) {
  if (device == nullptr || ddSurface == nullptr || count < 0 || (count > 0 && rectangles == nullptr)) return 0;
  Rect bounds{64000, 64000, -64000, -64000};
  for (int32_t i = 0; i < count; ++i) {
    const Rect& r = rectangles[i];
    if (r.left < bounds.left) bounds.left = r.left;
    if (r.top < bounds.top) bounds.top = r.top;
    if (r.right > bounds.right) bounds.right = r.right;
    if (r.bottom > bounds.bottom) bounds.bottom = r.bottom;
  }
  clipBounds = bounds;
  ddSurface->clipRects.assign(rectangles, rectangles + count);
  ddSurface->clipped = true;
  return 1;
}

int Display::Present() {
  if (device == nullptr || ddSurface == nullptr || window == nullptr) return 0;
  if (windowed) {
    // The view scales the frame to its client area; its result is not acted on.
    window->Present(ddSurface->pixels.data(), ddSurface->width, ddSurface->height);
    return 1;
  }
  if (pixels != nullptr) return 0;
  // A failed flip is reissued at once, but only so often: a view that can never show a frame
  // again must not hold the frame loop.
  for (int attempt = 0; attempt < kPresentRetries; ++attempt) {
    // The view shows the frame straight from the back buffer, as a flip would; the primary keeps
    // the memory the mode was set up with and is not rewritten with a copy of every frame.
    if (window->Present(ddSurface->pixels.data(), ddSurface->width, ddSurface->height)) return 1;
  }
  return 0;
}

int Display::Destroy() {
  if (device != nullptr && primary != nullptr) device->ReleaseSurface(primary);
  primary = nullptr;
  // The back buffer goes with the device.
  deviceOwner.reset();
  device = nullptr;
  ddSurface = nullptr;
  pixels = nullptr;
  pitch = 0;
  return 1;
}
