// The display layer: surfaces of 16-bit RGB 5:6:5 pixels that can be cleared, locked for direct
// pixel access and copied onto each other with a black colour key, plainly or mirrored top to
// bottom, cut to the destination's clip list. A DrawDevice stands where the graphics driver's
// object stands: it owns every surface made on it and does all work on them. The DrawDevice
// class itself is the software driver (pixel memory, our own blitter); the Windows build derives
// a DirectDraw driver from it whose surfaces live in DirectDraw (display/ddraw/).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/rect.h"

namespace platform {
class Presenter;
struct NativeWindow;
}

class DrawDevice;

// The driver's numbers below are the system's own: where <ddraw.h> or <windows.h> has been
// included first, its macros serve, with the same values.

// Surface caps: where a surface lives. Both kinds are plain memory in the software device; the
// flag is kept so callers say what they mean, and it is recorded on the surface.
#ifndef DDSCAPS_SYSTEMMEMORY
constexpr uint32_t DDSCAPS_SYSTEMMEMORY = 0x00000800;
#endif
#ifndef DDSCAPS_VIDEOMEMORY
constexpr uint32_t DDSCAPS_VIDEOMEMORY = 0x00004000;
#endif

// Blit effects: mirror the source top to bottom.
#ifndef DDBLTFX_MIRRORUPDOWN
constexpr uint32_t DDBLTFX_MIRRORUPDOWN = 0x00000004;
#endif

// Palette entry flag kept on the 8-bit ramp palette.
#ifndef PC_NOCOLLAPSE
constexpr uint8_t PC_NOCOLLAPSE = 4;
#endif


// The effects record handed to BlitFx (size 100 as the driver's record, kept for callers that set it).
struct BlitEffects {
  uint32_t size = 0;
  uint32_t effects = 0;     // DDBLTFX_MIRRORUPDOWN
  uint32_t fillColour = 0;
};

struct PaletteEntry {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t flags;
};

// One surface as its device hands it out. The software device keeps the pixels here; a driver
// that keeps them elsewhere derives its own record and leaves `pixels` empty (and with it the
// damage record below, which only the software device keeps).
//
// The surface also keeps a record of its damage since it was last cleared: in row r, every pixel
// outside the columns [damageLeft[r], damageRight[r]) still holds clearColour (the colour it was
// created with or last cleared to). Every write of the display layer widens the record — a blit
// by the columns it copied, a bitmap copy or a lock by the whole surface (a lock by less when it is
// given back with the area written) — and a keyed blit that reads all of a row's damage narrows it
// to where it found pixels other than the key. A clear then fills only the damage, and a keyed
// blit reads only the damage of a source that was cleared to its key. So the pixels are written
// only through the display layer (Lock for direct access), never into `pixels` behind its back.
struct PixelSurface {
  virtual ~PixelSurface() = default;

  DrawDevice* device = nullptr;  // the device that made it and does all work on it
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 16;
  uint32_t caps = 0;
  std::vector<uint16_t> pixels;  // software device: rows exactly width pixels apart, zero-filled at creation
  uint16_t clearColour = 0;
  std::vector<int32_t> damageLeft;   // one entry per row; damageLeft >= damageRight: no damage
  std::vector<int32_t> damageRight;
  bool locked = false;
  bool colourKeyed = false;      // source colour key set (key value 0)
  uint16_t colourKey = 0;
  bool clipped = false;          // a clip list is attached (blits onto it are cut to clipRects)
  std::vector<Rect> clipRects;
  bool hasPalette = false;
  PaletteEntry palette[256] = {};

  // True when the damage record covers every row (surfaces from a DrawDevice always have one).
  bool Tracked() const;
  // Marks columns [left, right) of `row` (or every pixel) as possibly other than clearColour.
  void Damage(int32_t row, int32_t left, int32_t right);
  void DamageAll();
  // Sets every pixel to `colour`, writing only the damage when the surface already held that
  // colour everywhere else; afterwards there is no damage.
  void Fill(uint16_t colour);
};

// The drawing device: creates and owns surfaces and does every operation on them. Destroying the
// device frees every surface made on it. Surfaces keep only a weak reference to the device that
// made them, so a surface released after its device is gone does not touch freed memory.
//
// This class is the software device: pixel memory and our own blitter, showing finished frames
// through the view's Present. A driver with surfaces of its own overrides every virtual
// operation; the display layer hands each surface only to the device that made it.
class DrawDevice : public std::enable_shared_from_this<DrawDevice> {
 public:
  explicit DrawDevice(int32_t bitsPerPixel = 16, platform::Presenter* view = nullptr);
  virtual ~DrawDevice();
  DrawDevice(const DrawDevice&) = delete;
  DrawDevice& operator=(const DrawDevice&) = delete;

  // --- The screen -----------------------------------------------------------------------------
  // Opens the screen: width × height at *bitsPerPixel, full-screen or in the view's window
  // (windowed: *bitsPerPixel comes back as the depth surfaces get). Makes the visible surface and
  // the back buffer frames are composed in. False, with the reason in *error, when the display
  // cannot be had; then nothing made here is left over.
  virtual bool OpenScreen(int32_t width, int32_t height, int32_t* bitsPerPixel, bool windowed,
                          PixelSurface** primary, PixelSurface** backBuffer, std::string* error);
  // Shows the back buffer: full-screen by a flip, windowed by a copy into the window. False when
  // nothing was shown.
  virtual bool ShowFrame(PixelSurface* primary, PixelSurface* backBuffer, bool windowed);

  // --- Surfaces -------------------------------------------------------------------------------
  // A zero-filled surface of width × height in the device's pixel depth; null when the size is
  // not positive or too large, or when a failure was injected.
  virtual PixelSurface* CreateSurface(int32_t width, int32_t height, uint32_t caps);
  // Gives the surface up (it is deleted). Surfaces of other devices are left alone.
  void ReleaseSurface(PixelSurface* surface);

  // The surface's pixels with rows exactly width pixels apart, in *pitch the bytes per row (width
  // × 2), until UnlockSurface; null when the surface is locked already or cannot be locked.
  virtual uint16_t* LockSurface(PixelSurface* surface, int32_t* pitch);
  virtual bool UnlockSurface(PixelSurface* surface);
  // Fills the whole surface with `colour` (a locked surface is refused).
  virtual bool FillSurface(PixelSurface* surface, uint32_t colour);
  // Pixels equal to `key` are not copied from this surface by Blit.
  virtual bool SetColourKey(PixelSurface* surface, uint16_t key);
  // Every blit onto the surface is cut to these rectangles (bounds: their bounding box).
  virtual bool SetClipList(PixelSurface* surface, int32_t count, const Rect* rectangles, const Rect& bounds);
  // The palette of an 8-bit surface.
  virtual bool SetPalette(PixelSurface* surface, const PaletteEntry entries[256]);
  // See BlitSurface. Called on the source surface's device.
  virtual bool Blit(PixelSurface* destination, int32_t x, int32_t y, int32_t w, int32_t h,
                    const PixelSurface* source, int32_t srcX, int32_t srcY, bool mirror);

  int32_t bitsPerPixel() const { return bitsPerPixel_; }
  int32_t surfaceCount() const { return static_cast<int32_t>(surfaces_.size()); }

  // Test hook: the next `count` CreateSurface calls fail.
  void FailNextCreates(int count) { failCreates_ = count; }

 protected:
  // Takes ownership of a surface made by a derived device.
  PixelSurface* Adopt(PixelSurface* surface);
  // Deletes every surface still held (a derived device does this before it lets its driver go).
  void ReleaseAllSurfaces();
  // Consumes one injected creation failure; true when this creation is to fail.
  bool TakeInjectedFailure();

  int32_t bitsPerPixel_;
  platform::Presenter* view_;

 private:
  std::vector<PixelSurface*> surfaces_;
  int failCreates_ = 0;
};

// The drivers besides the software device: the device of the driver that draws into a view's
// system window itself (platform::Presenter::nativeWindow), DirectDraw in the Windows build
// (display/ddraw/). Null in builds without one; the display then uses the software device.
std::shared_ptr<DrawDevice> CreateNativeDrawDevice(const platform::NativeWindow& window);

// Copies the w × h rectangle at (srcX, srcY) of `source` to (x, y) of `destination`, skipping
// pixels equal to the source's colour key, mirrored top to bottom when `mirror` is set. With a
// clip list on the destination the copy is cut to it (the source rectangle shrinks with it);
// without one, a rectangle that does not fit either surface fails. False on failure (a missing
// or locked surface, a bad rectangle): nothing is drawn then.
bool BlitSurface(PixelSurface* destination, int32_t x, int32_t y, int32_t w, int32_t h,
                 const PixelSurface* source, int32_t srcX, int32_t srcY, bool mirror);

// Builds the 8-bit ramp palette: reds 0–63, greens 64–127, blues 128–191, greys 192–255.
void BuildRampPalette(PaletteEntry entries[256]);

class Surface {
 public:
  Surface();
  virtual ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  // Address of pixel (0, 0), or null on failure. A locked surface is not locked twice: the
  // same address comes back.
  uint16_t* Lock();
  // 1 if the surface was locked and now is not, else 0.
  int Unlock();
  // The same, for a caller that wrote only inside `written` while the surface was locked: the
  // rest of the surface is known to be as it was (see the damage record of PixelSurface).
  int Unlock(const Rect& written);
  // Fills the whole surface with `colour` (low 16 bits). Always 1.
  int Clear(uint32_t colour);
  int Blit(Surface* destination, int32_t x, int32_t y, int32_t w, int32_t h, int32_t srcX, int32_t srcY);
  int BlitFx(Surface* destination, int32_t x, int32_t y, int32_t w, int32_t h, int32_t srcX, int32_t srcY,
             const BlitEffects* effects);

  // Fields as the rest of the program reads them.
  PixelSurface* ddSurface;
  bool hasPalette;             // stands for the palette object of 8-bit surfaces
  PaletteEntry paletteEntries[256];
  BlitEffects fillFx;
  int32_t pitch;               // bytes per row of the current lock; 0 when unlocked
  int32_t bitsPerPixel;
  int32_t width;
  int32_t height;
  uint16_t* pixels;            // set while locked
};

// An 8-bit palette bitmap converted to RGB 5:6:5 (pure black → 0), top row first.
struct Bitmap {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint16_t> pixels;
};

// Decodes an uncompressed 8-bit palette BMP file image. False (with the reason in *error when
// given) for anything else or for a malformed file.
bool DecodeBitmap(const unsigned char* data, int size, Bitmap* out, const char** error = nullptr);

// Loads linked bitmap `number` (or a "#number" text name), scaled to width × height when those
// are not 0 (nearest neighbour). False when there is no such bitmap or it does not decode.
bool LoadBitmapResource(int number, int32_t width, int32_t height, Bitmap* out);
bool LoadBitmapResource(const char* name, int32_t width, int32_t height, Bitmap* out);

class OffscreenSurface : public Surface {
 public:
  OffscreenSurface() = default;
  ~OffscreenSurface() override = default;

  // A plain offscreen surface on `device` with source colour key 0; 1 or 0.
  int Create(DrawDevice* device, int32_t width, int32_t height, uint32_t caps);
  // Loads bitmap `name`, creates the surface at its size and copies it in; 1 if the bitmap was found.
  int CreateFromBitmap(DrawDevice* device, int name, uint32_t caps);
  // Loads bitmap `name` (at width × height; 0 × 0 = its own size) and copies it into this surface.
  int LoadFromBitmap(int name, int32_t width, int32_t height);
  // Stretches the given part of the bitmap over the whole surface (srcW / srcH 0 = full size).
  int CopyFromBitmap(const Bitmap* bitmap, int32_t srcX, int32_t srcY, int32_t srcW, int32_t srcH);
  // Gives the surface's memory back to its device. Always 1.
  int Release();

 private:
  std::weak_ptr<DrawDevice> device_;
};

class Display : public Surface {
 public:
  Display();
  ~Display() override = default;

  // Opens the display on `window`: a back buffer of width × height that Present shows.
  // windowed = 1 selects windowed mode. 1 on success, 0 on failure.
  int Create(platform::Presenter* window, int32_t width, int32_t height, int32_t bitsPerPixel, int windowed);
  // Attaches a clip list to the back buffer: every blit onto it is cut to these rectangles.
  int SetClipRects(int32_t count, const Rect* rectangles);
  // Shows the back buffer. 0 (nothing shown) when full-screen and the back buffer is locked.
  int Present();
  // Releases the primary surface and the device. Always 1; safe to call twice.
  int Destroy();
  // Why the last Create failed ("" after a success).
  const std::string& failure() const { return failure_; }

  DrawDevice* device;          // the drawing device surfaces are created on (owned, see deviceOwner)
  std::shared_ptr<DrawDevice> deviceOwner;
  PixelSurface* primary;
  platform::Presenter* window;
  uint8_t windowed;
  Rect clipBounds;             // bounding box of the last clip list

  // How often a failing presentation is retried before Present gives up on the frame.
  static constexpr int kPresentRetries = 64;

 private:
  std::string failure_;
};
