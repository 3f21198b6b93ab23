// The display layer on DirectDraw 7. Full screen: exclusive mode at the requested size and depth,
// a primary surface with one back buffer in a flip chain, presented by Flip. Windowed: the
// desktop's primary surface with a clipper bound to the window and a separate back buffer blitted
// into the window's client area. Offscreen surfaces are plain DirectDraw surfaces with the source
// colour key 0; clearing is a colour fill, copies are DirectDraw blits (keyed, mirrored through
// the effects record), cut by the clipper set on the destination.
//
// Our pixel writers (the fire, the polygon filler) step from row to row by exactly width pixels and
// never read a lock's pitch; a driver that pads its rows gets its lock served from a compact copy
// that goes back into the surface on unlock. Every surface is RGB 5:6:5: full screen that is the
// mode's format (checked), in a window the format is asked for explicitly and the frame is
// converted to the desktop's format on its way to the window.
#include "display/ddraw/ddraw_device.h"

#include <ddraw.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct ErrorName {
  HRESULT code;
  const char* name;
};

std::string DirectDrawError(HRESULT result) {
  static const ErrorName names[] = {
      {DDERR_UNSUPPORTEDMODE, "DDERR_UNSUPPORTEDMODE"},
      {DDERR_INVALIDMODE, "DDERR_INVALIDMODE"},
      {DDERR_NOEXCLUSIVEMODE, "DDERR_NOEXCLUSIVEMODE"},
      {DDERR_EXCLUSIVEMODEALREADYSET, "DDERR_EXCLUSIVEMODEALREADYSET"},
      {DDERR_NODIRECTDRAWHW, "DDERR_NODIRECTDRAWHW"},
      {DDERR_NODIRECTDRAWSUPPORT, "DDERR_NODIRECTDRAWSUPPORT"},
      {DDERR_OUTOFVIDEOMEMORY, "DDERR_OUTOFVIDEOMEMORY"},
      {DDERR_OUTOFMEMORY, "DDERR_OUTOFMEMORY"},
      {DDERR_SURFACELOST, "DDERR_SURFACELOST"},
      {DDERR_SURFACEBUSY, "DDERR_SURFACEBUSY"},
      {DDERR_INVALIDPARAMS, "DDERR_INVALIDPARAMS"},
      {DDERR_INVALIDPIXELFORMAT, "DDERR_INVALIDPIXELFORMAT"},
      {DDERR_INVALIDCAPS, "DDERR_INVALIDCAPS"},
      {DDERR_NOFLIPHW, "DDERR_NOFLIPHW"},
      {DDERR_HWNDALREADYSET, "DDERR_HWNDALREADYSET"},
      {DDERR_GENERIC, "DDERR_GENERIC"},
      {E_NOTIMPL, "E_NOTIMPL"},
  };
  for (const ErrorName& n : names) {
    if (n.code == result) return n.name;
  }
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(result));
  return hex;
}

// One channel of a pixel format: where its bits sit and how many there are.
struct Channel {
  int shift = 0;
  int bits = 0;
};

Channel ChannelOf(DWORD mask) {
  Channel c;
  if (mask == 0) return c;
  while ((mask & 1) == 0) {
    mask >>= 1;
    ++c.shift;
  }
  while ((mask & 1) != 0) {
    mask >>= 1;
    ++c.bits;
  }
  return c;
}

// RGB 5:6:5, the format of every surface the display layer draws in.
DDPIXELFORMAT Rgb565Format() {
  DDPIXELFORMAT format{};
  format.dwSize = sizeof format;
  format.dwFlags = DDPF_RGB;
  format.dwRGBBitCount = 16;
  format.dwRBitMask = 0xF800;
  format.dwGBitMask = 0x07E0;
  format.dwBBitMask = 0x001F;
  return format;
}

bool IsRgb565(const DDPIXELFORMAT& format) {
  return (format.dwFlags & DDPF_RGB) != 0 && format.dwRGBBitCount == 16 && format.dwRBitMask == 0xF800 &&
         format.dwGBitMask == 0x07E0 && format.dwBBitMask == 0x001F;
}

struct DirectDrawSurface : PixelSurface {
  ~DirectDrawSurface() override {
    // The back buffer of a flip chain goes with the primary surface it is attached to: whichever
    // record goes first, our reference to the back buffer is given up before the primary's.
    if (backBuffer != nullptr) {
      if (backBuffer->surface != nullptr) backBuffer->surface->Release();
      backBuffer->surface = nullptr;
      backBuffer->chainPrimary = nullptr;
    }
    if (chainPrimary != nullptr) chainPrimary->backBuffer = nullptr;
    if (surface != nullptr) surface->Release();
  }

  IDirectDrawSurface7* surface = nullptr;
  DirectDrawSurface* backBuffer = nullptr;    // on a flip chain's primary surface: its back buffer
  DirectDrawSurface* chainPrimary = nullptr;  // on that back buffer: the primary surface
  // While locked: the driver's rows, and the compact copy handed out when its rows are padded.
  uint8_t* lockedBits = nullptr;
  LONG lockedPitch = 0;
  std::vector<uint16_t> compact;
  bool compactInUse = false;
};

class DirectDrawDevice : public DrawDevice {
 public:
  DirectDrawDevice(HWND window, bool windowedView, platform::FrameCapture capture)
      : DrawDevice(16, nullptr), window_(window), windowedView_(windowedView), capture_(std::move(capture)) {}

  ~DirectDrawDevice() override {
    // Every surface, clipper and palette goes before the DirectDraw object that made it.
    ReleaseAllSurfaces();
    if (staging_ != nullptr) staging_->Release();
    if (device_ != nullptr) device_->Release();
  }

  bool OpenScreen(int32_t width, int32_t height, int32_t* bitsPerPixel, bool windowed, PixelSurface** primary,
                  PixelSurface** backBuffer, std::string* error) override {
    *primary = nullptr;
    *backBuffer = nullptr;
    if (device_ != nullptr) return Fail(error, "the screen is open already");
    // A view opened as a window keeps the screen's other programs: the display shares the desktop
    // even when it asks for the full screen.
    windowed_ = windowed || windowedView_;

    IDirectDraw* first = nullptr;
    HRESULT result = DirectDrawCreate(nullptr, &first, nullptr);
    if (FAILED(result)) return Fail(error, "DirectDraw is not available (" + DirectDrawError(result) + ")");
    result = first->QueryInterface(IID_IDirectDraw7, reinterpret_cast<void**>(&device_));
    first->Release();
    if (FAILED(result)) {
      device_ = nullptr;
      return Fail(error, "DirectDraw 7 is not available (" + DirectDrawError(result) + ")");
    }
    const bool opened = windowed_ ? OpenWindowed(width, height, primary, backBuffer, error)
                                 : OpenFullScreen(width, height, *bitsPerPixel, primary, backBuffer, error);
    if (!opened) {
      if (*backBuffer != nullptr) ReleaseSurface(*backBuffer);
      if (*primary != nullptr) ReleaseSurface(*primary);
      *primary = nullptr;
      *backBuffer = nullptr;
      if (staging_ != nullptr) staging_->Release();
      staging_ = nullptr;
      device_->Release();
      device_ = nullptr;
      return false;
    }
    if (windowed_) *bitsPerPixel = 16;
    return true;
  }

  bool ShowFrame(PixelSurface* primary, PixelSurface* backBuffer, bool) override {
    auto* front = Own(primary);
    auto* back = Own(backBuffer);
    if (front == nullptr || back == nullptr) return false;
    if (capture_) CaptureFrame(back);
    if (!windowed_) return SUCCEEDED(front->surface->Flip(nullptr, DDFLIP_WAIT));

    // Into the window's client area, scaled to it; the clipper keeps the copy inside the window.
    IDirectDrawSurface7* source = back->surface;
    if (staging_ != nullptr) {
      if (!ConvertForDesktop(back)) return false;
      source = staging_;
    }
    POINT origin{0, 0};
    ClientToScreen(window_, &origin);
    RECT destination;
    GetClientRect(window_, &destination);
    OffsetRect(&destination, origin.x, origin.y);
    RECT whole;
    SetRect(&whole, 0, 0, back->width, back->height);
    return SUCCEEDED(front->surface->Blt(&destination, source, &whole, DDBLT_WAIT, nullptr));
  }

  PixelSurface* CreateSurface(int32_t width, int32_t height, uint32_t caps) override {
    if (device_ == nullptr || TakeInjectedFailure() || width <= 0 || height <= 0) return nullptr;
    IDirectDrawSurface7* surface = CreateOffscreen(width, height, caps | DDSCAPS_OFFSCREENPLAIN);
    // Video memory is asked for where it helps, not where it is missing: the surface then lives in
    // system memory, which the blitter reaches all the same.
    if (surface == nullptr && (caps & DDSCAPS_VIDEOMEMORY) != 0) {
      surface = CreateOffscreen(width, height, (caps & ~DDSCAPS_VIDEOMEMORY) | DDSCAPS_SYSTEMMEMORY | DDSCAPS_OFFSCREENPLAIN);
    }
    if (surface == nullptr) return nullptr;
    DDPIXELFORMAT format{};
    format.dwSize = sizeof format;
    surface->GetPixelFormat(&format);
    auto* record = new DirectDrawSurface;
    record->surface = surface;
    record->width = width;
    record->height = height;
    record->bitsPerPixel = static_cast<int32_t>(format.dwRGBBitCount);
    record->caps = caps;
    return Adopt(record);
  }

  uint16_t* LockSurface(PixelSurface* surface, int32_t* pitch) override {
    auto* s = Own(surface);
    if (s == nullptr || s->locked) return nullptr;
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    if (FAILED(s->surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr)) || desc.lpSurface == nullptr) return nullptr;
    s->locked = true;
    s->lockedBits = static_cast<uint8_t*>(desc.lpSurface);
    s->lockedPitch = desc.lPitch;
    const LONG rowBytes = s->width * 2;
    *pitch = rowBytes;
    if (desc.lPitch == rowBytes) {
      s->compactInUse = false;
      return reinterpret_cast<uint16_t*>(s->lockedBits);
    }
    s->compact.resize(static_cast<std::size_t>(s->width) * static_cast<std::size_t>(s->height));
    for (int32_t y = 0; y < s->height; ++y) {
      std::memcpy(s->compact.data() + static_cast<std::size_t>(y) * s->width, s->lockedBits + y * desc.lPitch, rowBytes);
    }
    s->compactInUse = true;
    return s->compact.data();
  }

  bool UnlockSurface(PixelSurface* surface) override {
    auto* s = Own(surface);
    if (s == nullptr || !s->locked) return false;
    if (s->compactInUse) {
      for (int32_t y = 0; y < s->height; ++y) {
        std::memcpy(s->lockedBits + y * s->lockedPitch, s->compact.data() + static_cast<std::size_t>(y) * s->width,
                    static_cast<std::size_t>(s->width) * 2);
      }
    }
    if (FAILED(s->surface->Unlock(nullptr))) return false;
    s->locked = false;
    s->lockedBits = nullptr;
    s->lockedPitch = 0;
    s->compactInUse = false;
    return true;
  }

  bool FillSurface(PixelSurface* surface, uint32_t colour) override {
    auto* s = Own(surface);
    if (s == nullptr || s->locked) return false;
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = colour;
    return SUCCEEDED(s->surface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx));
  }

  bool SetColourKey(PixelSurface* surface, uint16_t key) override {
    auto* s = Own(surface);
    if (s == nullptr) return false;
    DDCOLORKEY range{key, key};
    if (FAILED(s->surface->SetColorKey(DDCKEY_SRCBLT, &range))) return false;
    s->colourKeyed = true;
    s->colourKey = key;
    return true;
  }

  bool SetClipList(PixelSurface* surface, int32_t count, const Rect* rectangles, const Rect& bounds) override {
    auto* s = Own(surface);
    if (s == nullptr || count < 0 || (count > 0 && rectangles == nullptr)) return false;
    IDirectDrawClipper* clipper = nullptr;
    if (FAILED(device_->CreateClipper(0, &clipper, nullptr))) return false;
    // A region-data block: the 32-byte header, then the rectangles as they are.
    std::vector<uint8_t> block(sizeof(RGNDATAHEADER) + sizeof(RECT) * static_cast<std::size_t>(count));
    auto* header = reinterpret_cast<RGNDATAHEADER*>(block.data());
    header->dwSize = sizeof(RGNDATAHEADER);
    header->iType = RDH_RECTANGLES;
    header->nCount = static_cast<DWORD>(count);
    header->nRgnSize = static_cast<DWORD>(sizeof(RECT) * static_cast<std::size_t>(count));
    header->rcBound = RECT{bounds.left, bounds.top, bounds.right, bounds.bottom};
    auto* rects = reinterpret_cast<RECT*>(block.data() + sizeof(RGNDATAHEADER));
    for (int32_t i = 0; i < count; ++i) {
      rects[i] = RECT{rectangles[i].left, rectangles[i].top, rectangles[i].right, rectangles[i].bottom};
    }
    bool attached = SUCCEEDED(clipper->SetClipList(reinterpret_cast<RGNDATA*>(block.data()), 0)) &&
                    SUCCEEDED(s->surface->SetClipper(clipper));
    // The surface holds the clipper from here on (and lets go of the one it had).
    clipper->Release();
    if (!attached) return false;
    s->clipRects.assign(rectangles, rectangles + count);
    s->clipped = true;
    return true;
  }

  bool SetPalette(PixelSurface* surface, const PaletteEntry entries[256]) override {
    auto* s = Own(surface);
    if (s == nullptr) return false;
    PALETTEENTRY table[256];
    for (int i = 0; i < 256; ++i) table[i] = PALETTEENTRY{entries[i].red, entries[i].green, entries[i].blue, entries[i].flags};
    IDirectDrawPalette* palette = nullptr;
    if (FAILED(device_->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, table, &palette, nullptr))) return false;
    const bool set = SUCCEEDED(s->surface->SetPalette(palette));
    palette->Release();  // the surface holds it
    if (set) {
      s->hasPalette = true;
      std::memcpy(s->palette, entries, sizeof s->palette);
    }
    return set;
  }

  bool Blit(PixelSurface* destination, int32_t x, int32_t y, int32_t w, int32_t h, const PixelSurface* source,
            int32_t srcX, int32_t srcY, bool mirror) override {
    auto* to = Own(destination);
    auto* from = Own(const_cast<PixelSurface*>(source));
    if (to == nullptr || from == nullptr || to->locked || from->locked) return false;
    // The same rules as the software blitter, so both devices refuse the same copies: a rectangle
    // inside the source, and inside the destination unless a clipper will cut it.
    if (w <= 0 || h <= 0 || srcX < 0 || srcY < 0 || static_cast<int64_t>(srcX) + w > from->width ||
        static_cast<int64_t>(srcY) + h > from->height) {
      return false;
    }
    if (!to->clipped && (x < 0 || y < 0 || static_cast<int64_t>(x) + w > to->width ||
                         static_cast<int64_t>(y) + h > to->height)) {
      return false;
    }
    DWORD flags = DDBLT_WAIT;
    if (from->colourKeyed) flags |= DDBLT_KEYSRC;
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwDDFX = DDBLTFX_MIRRORUPDOWN;
    if (mirror) flags |= DDBLT_DDFX;
    const int64_t right = static_cast<int64_t>(x) + w;
    const int64_t bottom = static_cast<int64_t>(y) + h;
    // Onto a clip list the clipper cuts the copy, except in two cases where it is cut here, one
    // piece per clip rectangle: mirrored (the clipper would shorten the source at the end the
    // destination was cut at, as Wine's does, while mirrored the cut rows come from the source's
    // other end), and a rectangle that reaches beyond what the driver's coordinates hold.
    if (to->clipped && (mirror || right > INT32_MAX || bottom > INT32_MAX)) {
      bool copied = true;
      for (const Rect& clip : to->clipRects) {
        const int64_t left = std::max<int64_t>({x, clip.left, 0});
        const int64_t top = std::max<int64_t>({y, clip.top, 0});
        const int64_t r = std::min<int64_t>({right, clip.right, to->width});
        const int64_t b = std::min<int64_t>({bottom, clip.bottom, to->height});
        if (left >= r || top >= b) continue;
        RECT piece{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(r), static_cast<LONG>(b)};
        // The piece's rows counted within the copy, and the source rows they show.
        const int64_t firstRow = top - y;
        const int64_t endRow = b - y;
        const int64_t sourceTop = mirror ? srcY + (h - endRow) : srcY + firstRow;
        RECT shown{static_cast<LONG>(srcX + (left - x)), static_cast<LONG>(sourceTop),
                   static_cast<LONG>(srcX + (r - x)), static_cast<LONG>(sourceTop + (endRow - firstRow))};
        copied = SUCCEEDED(to->surface->Blt(&piece, from->surface, &shown, flags, mirror ? &fx : nullptr)) && copied;
      }
      return copied;
    }
    RECT target{x, y, static_cast<LONG>(right), static_cast<LONG>(bottom)};
    RECT area{srcX, srcY, srcX + w, srcY + h};
    return SUCCEEDED(to->surface->Blt(&target, from->surface, &area, flags, mirror ? &fx : nullptr));
  }

 private:
  static bool Fail(std::string* error, const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  }

  DirectDrawSurface* Own(PixelSurface* surface) const {
    if (surface == nullptr || surface->device != this) return nullptr;
    auto* own = static_cast<DirectDrawSurface*>(surface);
    return own->surface != nullptr ? own : nullptr;
  }

  PixelSurface* Wrap(IDirectDrawSurface7* surface, int32_t width, int32_t height, uint32_t caps) {
    auto* record = new DirectDrawSurface;
    record->surface = surface;
    record->width = width;
    record->height = height;
    record->bitsPerPixel = 16;
    record->caps = caps;
    return Adopt(record);
  }

  IDirectDrawSurface7* CreateOffscreen(int32_t width, int32_t height, DWORD caps) {
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
    desc.dwWidth = static_cast<DWORD>(width);
    desc.dwHeight = static_cast<DWORD>(height);
    desc.ddsCaps.dwCaps = caps;
    // Full screen, a surface without a format has the mode's, which is RGB 5:6:5; in a window it
    // would have the desktop's, so the format is named.
    if (windowed_) {
      desc.dwFlags |= DDSD_PIXELFORMAT;
      desc.ddpfPixelFormat = Rgb565Format();
    }
    IDirectDrawSurface7* surface = nullptr;
    if (FAILED(device_->CreateSurface(&desc, &surface, nullptr))) return nullptr;
    return surface;
  }

  bool OpenFullScreen(int32_t width, int32_t height, int32_t bitsPerPixel, PixelSurface** primary,
                      PixelSurface** backBuffer, std::string* error) {
    HRESULT result = device_->SetCooperativeLevel(
        window_, DDSCL_FULLSCREEN | DDSCL_ALLOWREBOOT | DDSCL_EXCLUSIVE | DDSCL_ALLOWMODEX);
    if (FAILED(result)) return Fail(error, "no exclusive full-screen mode (" + DirectDrawError(result) + ")");
    result = device_->SetDisplayMode(static_cast<DWORD>(width), static_cast<DWORD>(height),
                                     static_cast<DWORD>(bitsPerPixel), 0, 0);
    const std::string mode = std::to_string(width) + " x " + std::to_string(height) + " x " + std::to_string(bitsPerPixel);
    if (FAILED(result)) return Fail(error, "the display mode " + mode + " cannot be set (" + DirectDrawError(result) + ")");

    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    desc.dwBackBufferCount = 1;
    IDirectDrawSurface7* front = nullptr;
    result = device_->CreateSurface(&desc, &front, nullptr);
    if (FAILED(result)) return Fail(error, "no flip chain in " + mode + " (" + DirectDrawError(result) + ")");
    *primary = Wrap(front, width, height, DDSCAPS_PRIMARYSURFACE);

    DDSCAPS2 caps{};
    caps.dwCaps = DDSCAPS_BACKBUFFER;
    IDirectDrawSurface7* back = nullptr;
    result = front->GetAttachedSurface(&caps, &back);
    if (FAILED(result)) return Fail(error, "the flip chain has no back buffer (" + DirectDrawError(result) + ")");
    *backBuffer = Wrap(back, width, height, DDSCAPS_BACKBUFFER);
    static_cast<DirectDrawSurface*>(*primary)->backBuffer = static_cast<DirectDrawSurface*>(*backBuffer);
    static_cast<DirectDrawSurface*>(*backBuffer)->chainPrimary = static_cast<DirectDrawSurface*>(*primary);

    // Every picture is drawn as RGB 5:6:5; a 16-bit mode in another layout would show wrong colours.
    if (bitsPerPixel == 16) {
      DDPIXELFORMAT format{};
      format.dwSize = sizeof format;
      back->GetPixelFormat(&format);
      if (!IsRgb565(format)) return Fail(error, "the 16-bit mode is not RGB 5:6:5");
    }
    return true;
  }

  bool OpenWindowed(int32_t width, int32_t height, PixelSurface** primary, PixelSurface** backBuffer, std::string* error) {
    HRESULT result = device_->SetCooperativeLevel(window_, DDSCL_NORMAL);
    if (FAILED(result)) return Fail(error, "DirectDraw does not share the desktop (" + DirectDrawError(result) + ")");
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    IDirectDrawSurface7* front = nullptr;
    result = device_->CreateSurface(&desc, &front, nullptr);
    if (FAILED(result)) return Fail(error, "no primary surface (" + DirectDrawError(result) + ")");
    *primary = Wrap(front, width, height, DDSCAPS_PRIMARYSURFACE);

    IDirectDrawClipper* clipper = nullptr;
    result = device_->CreateClipper(0, &clipper, nullptr);
    if (SUCCEEDED(result)) {
      result = clipper->SetHWnd(0, window_);
      if (SUCCEEDED(result)) result = front->SetClipper(clipper);
      clipper->Release();  // held by the primary surface
    }
    if (FAILED(result)) return Fail(error, "no clipper for the window (" + DirectDrawError(result) + ")");

    DDPIXELFORMAT desktop{};
    desktop.dwSize = sizeof desktop;
    front->GetPixelFormat(&desktop);
    const DWORD depth = desktop.dwRGBBitCount;
    if ((desktop.dwFlags & DDPF_RGB) == 0 || (depth != 16 && depth != 24 && depth != 32)) {
      return Fail(error, "a " + std::to_string(depth) + "-bit desktop cannot show the picture");
    }

    IDirectDrawSurface7* back = CreateOffscreen(width, height, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY);
    if (back == nullptr) back = CreateOffscreen(width, height, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY);
    if (back == nullptr) return Fail(error, "no back buffer");
    *backBuffer = Wrap(back, width, height, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY);

    // A desktop in another format gets each frame converted into a surface of its own format.
    if (!IsRgb565(desktop)) {
      desc = DDSURFACEDESC2{};
      desc.dwSize = sizeof desc;
      desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
      desc.dwWidth = static_cast<DWORD>(width);
      desc.dwHeight = static_cast<DWORD>(height);
      desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
      result = device_->CreateSurface(&desc, &staging_, nullptr);
      if (FAILED(result)) {
        staging_ = nullptr;
        return Fail(error, "no surface in the desktop's format (" + DirectDrawError(result) + ")");
      }
      desktop_ = desktop;
    }
    return true;
  }

  bool ConvertForDesktop(DirectDrawSurface* back) {
    int32_t pitch = 0;
    const uint16_t* from = LockSurface(back, &pitch);
    if (from == nullptr) return false;
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    if (FAILED(staging_->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr))) {
      UnlockSurface(back);
      return false;
    }
    ConvertFromRgb565(from, back->width, back->height, static_cast<uint8_t*>(desc.lpSurface), desc.lPitch,
                      desktop_.dwRBitMask, desktop_.dwGBitMask, desktop_.dwBBitMask,
                      static_cast<int>(desktop_.dwRGBBitCount / 8));
    staging_->Unlock(nullptr);
    UnlockSurface(back);
    return true;
  }

  void CaptureFrame(DirectDrawSurface* back) {
    int32_t pitch = 0;
    const uint16_t* pixels = LockSurface(back, &pitch);
    if (pixels == nullptr) return;
    frame_.assign(pixels, pixels + static_cast<std::size_t>(back->width) * static_cast<std::size_t>(back->height));
    UnlockSurface(back);
    capture_(frame_.data(), back->width, back->height);
  }

  HWND window_;
  bool windowedView_;
  platform::FrameCapture capture_;
  IDirectDraw7* device_ = nullptr;
  bool windowed_ = false;
  IDirectDrawSurface7* staging_ = nullptr;  // windowed, desktop not RGB 5:6:5: the frame in its format
  DDPIXELFORMAT desktop_{};
  std::vector<uint16_t> frame_;
};

}  // namespace

void ConvertFromRgb565(const uint16_t* from, int32_t width, int32_t height, uint8_t* to, int32_t pitch,
                       uint32_t redMask, uint32_t greenMask, uint32_t blueMask, int bytesPerPixel) {
  const Channel red = ChannelOf(redMask);
  const Channel green = ChannelOf(greenMask);
  const Channel blue = ChannelOf(blueMask);
  auto scale = [](uint32_t value, uint32_t largest, const Channel& channel) -> uint32_t {
    const uint32_t top = channel.bits >= 32 ? 0xFFFFFFFFu : (1u << channel.bits) - 1;
    return static_cast<uint32_t>((static_cast<uint64_t>(value) * top + largest / 2) / largest) << channel.shift;
  };
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = to + static_cast<std::ptrdiff_t>(y) * pitch;
    const uint16_t* in = from + static_cast<std::size_t>(y) * width;
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t p = in[x];
      const uint32_t value = scale(p >> 11, 31, red) | scale((p >> 5) & 63, 63, green) | scale(p & 31, 31, blue);
      for (int b = 0; b < bytesPerPixel; ++b) row[x * bytesPerPixel + b] = static_cast<uint8_t>(value >> (8 * b));
    }
  }
}

std::shared_ptr<DrawDevice> CreateNativeDrawDevice(const platform::NativeWindow& window) {
  return std::make_shared<DirectDrawDevice>(window.handle, window.windowed, window.capture);
}
