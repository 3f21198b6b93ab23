// The view the intro draws into: a 640 × 480 RGB 5:6:5 picture shown in a window (SDL backend),
// on a DirectDraw screen (Windows backend), on a page's canvas (web backend) or nowhere (headless
// backend), key-down and quit events, and a 32-bit millisecond tick counter. Only the backends know
// SDL, Win32 or the browser; everything above this header is platform-neutral. The backends, each
// in its own folder, are listed with their factories at the end of this header.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// The system's window behind a view, for a display driver that draws into it itself: defined by
// the backend whose views have one (win32/win32.h).
struct NativeWindow;

// Key codes as the shell sees them (the virtual-key numbers the intro was written against).
constexpr int kKeyEscape = 27;

enum class EventType { KeyDown, Quit };

struct Event {
  EventType type = EventType::KeyDown;
  int key = 0;  // for KeyDown: kKeyEscape, or the key's character code / another non-Escape code
};

class Presenter {
 public:
  virtual ~Presenter() = default;

  // Takes the next pending input event, if any. Never blocks.
  virtual bool PollEvent(Event* event) = 0;

  // Milliseconds since some fixed point, wrapping at 2^32.
  virtual uint32_t Ticks() = 0;

  // Sleeps until Ticks() reaches `tick` (taken to lie less than 2^31 ms ahead) or input arrives,
  // whichever comes first; returns at once when the tick has come. This is where the frame loop
  // spends its time between frames instead of polling. A view without real time does not wait.
  virtual void WaitUntilTick(uint32_t tick) = 0;

  // Shows one frame of width × height RGB 5:6:5 pixels (rows exactly width pixels apart).
  // Shows at most one frame per display refresh. False when the frame could not be shown.
  virtual bool Present(const uint16_t* pixels, int width, int height) = 0;

  virtual void ShowCursor(bool visible) = 0;

  // The system's window behind a view that a display driver draws into and shows frames in itself
  // (DirectDraw on Windows): the display then draws in that driver's surfaces and shows them by
  // flipping, and Present is not used. Null for views that take finished frames through Present.
  virtual const NativeWindow* nativeWindow() const { return nullptr; }
};

struct PresenterOptions {
  std::string title = "Vantrel DirectDraw Wrapper";
  int width = 640;
  int height = 480;
  bool windowed = false;  // false: borderless full-screen, picture scaled with its aspect kept
  int scale = 1;          // windowed: window size = scale × width by scale × height (made smaller
                          // when it would not fit the screen)
  bool vsync = true;
  std::string* notice = nullptr;  // when set: what the backend had to change, in words, or empty
};

// --- The backends ---------------------------------------------------------------------------------

// sdl/: opens the SDL window; null (with the reason in *error) when no window can be had. Builds
// with the SDL backend.
std::unique_ptr<Presenter> CreateSdlPresenter(const PresenterOptions& options, std::string* error);

// headless/: HeadlessPresenter (headless/headless_presenter.h), no window and a virtual clock, with
// the controls tests and scripted runs use. Every build has it.
// win32/: CreateWin32Presenter (win32/win32.h), a popup window shown through DirectDraw. The
// Windows build.
// web/: WebPresenter (web/web.h), the page's canvas, timed by the page's animation frames. The
// browser build.

}  // namespace platform
