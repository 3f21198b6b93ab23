#include <algorithm>
#include <cstring>

#include "display/surface.h"
#include "platform/presenter.h"

Display::Display()
    : device(nullptr), primary(nullptr), window(nullptr), windowed(0), clipBounds{0, 0, 0, 0} {}

int Display::Create(platform::Presenter* view, int32_t w, int32_t h, int32_t bits, int windowedFlag) {
  failure_.clear();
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
  if (view == nullptr) {
    failure_ = "no window to show it in";
    return 0;
  }
  if (!windowed && bitsPerPixel != 8 && bitsPerPixel != 16) {
    failure_ = "a " + std::to_string(bitsPerPixel) + "-bit mode is not one this display can set";
    return 0;
  }

  // The driver that draws into the view's own window where it has one (DirectDraw on Windows);
  // otherwise frames are composed in memory and handed to the view.
  const platform::NativeWindow* native = view->nativeWindow();
  deviceOwner = native != nullptr ? CreateNativeDrawDevice(*native) : nullptr;
  if (deviceOwner == nullptr) deviceOwner = std::make_shared<DrawDevice>(windowed ? 16 : bitsPerPixel, view);
  device = deviceOwner.get();
  if (!device->OpenScreen(w, h, &bitsPerPixel, windowed != 0, &primary, &ddSurface, &failure_)) {
    primary = nullptr;
    ddSurface = nullptr;
    deviceOwner.reset();
    device = nullptr;
    return 0;
  }
  if (!windowed && bitsPerPixel == 8) {
    BuildRampPalette(paletteEntries);
    hasPalette = device->SetPalette(primary, paletteEntries);
  }
  // Full screen the visible surface starts black; in a window it is the desktop's.
  if (!windowed) device->FillSurface(primary, 0);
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
  return device->SetClipList(ddSurface, count, rectangles, bounds) ? 1 : 0;
}

int Display::Present() {
  if (device == nullptr || ddSurface == nullptr || window == nullptr) return 0;
  if (windowed) {
    // The frame is scaled to the window's client area; the result is not acted on.
    device->ShowFrame(primary, ddSurface, true);
    return 1;
  }
  if (pixels != nullptr) return 0;
  // A failed flip is reissued at once, but only so often: a display that can never show a frame
  // again must not hold the frame loop.
  for (int attempt = 0; attempt < kPresentRetries; ++attempt) {
    if (device->ShowFrame(primary, ddSurface, false)) return 1;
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
