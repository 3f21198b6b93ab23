// The SDL2 view: a borderless window showing the 640 × 480 RGB 5:6:5 frame, full-screen (scaled
// with its aspect kept, nearest neighbour) or in a window of scale × the picture size.
#include <SDL.h>

#include <string>

#include "platform/presenter.h"

namespace platform {
namespace {

class SdlPresenter : public Presenter {
 public:
  ~SdlPresenter() override {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    if (initialised_) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER);
  }

  bool Open(const PresenterOptions& options, std::string* error) {
    // With no display SDL falls back to a driver that shows nothing (offscreen), and the intro
    // would run unseen until killed. Those drivers are used only when asked for by name.
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    const bool named = asked != nullptr && asked[0] != '\0';
    const char* x11 = SDL_getenv("DISPLAY");
    const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
    const bool hasDisplay = (x11 != nullptr && x11[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
    if (!named && !hasDisplay) {
      if (error != nullptr) *error = "no display to open a window on: DISPLAY is not set (--headless runs without one)";
      return false;
    }
    const bool x11Only = !named && (wayland == nullptr || wayland[0] == '\0');
    // With only an X display named, Wayland is not tried (its client library would complain on
    // the terminal about a session it was never asked to find).
    if (x11Only) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
      if (x11Only && error != nullptr) {
        *error = std::string("cannot open the display ") + x11 + ": " + SDL_GetError();
        return false;
      }
      return Fail(error, "cannot start the video system");
    }
    initialised_ = true;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!named && driver != nullptr && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0)) {
      if (error != nullptr) {
        *error = std::string("cannot open the display ") + (x11 != nullptr && x11[0] != '\0' ? x11 : wayland) +
                 " (SDL_VIDEODRIVER picks a video driver by name)";
      }
      return false;
    }
    width_ = options.width;
    height_ = options.height;
    const int scale = options.scale < 1 ? 1 : options.scale;
    Uint32 flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN;
    int x = SDL_WINDOWPOS_CENTERED;
    int y = SDL_WINDOWPOS_CENTERED;
    int w = width_ * scale;
    int h = height_ * scale;
    SDL_DisplayMode desktop;
    if (!options.windowed) {
      flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
      // Open the window at the desktop's size and origin as well: without a window manager (a
      // bare X server) the full-screen flag alone may leave a small window in the middle.
      if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
        x = 0;
        y = 0;
        w = desktop.w;
        h = desktop.h;
      }
    }
    SDL_Rect usable;
    if (options.windowed && scale > 1 && SDL_GetDisplayUsableBounds(0, &usable) == 0) {
      // A window larger than the screen would be partly off it: the largest scale that fits.
      int fitting = scale;
      while (fitting > 1 && (width_ * fitting > usable.w || height_ * fitting > usable.h)) --fitting;
      if (fitting != scale && options.notice != nullptr) {
        *options.notice = "a " + std::to_string(w) + " x " + std::to_string(h) + " window does not fit the " +
                          std::to_string(usable.w) + " x " + std::to_string(usable.h) + " screen: scale " +
                          std::to_string(fitting) + " instead of " + std::to_string(scale);
      }
      w = width_ * fitting;
      h = height_ * fitting;
    }
    window_ = SDL_CreateWindow(options.title.c_str(), x, y, w, h, flags);
    if (window_ == nullptr) return Fail(error, "cannot open the window");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // nearest neighbour: keep the pixels sharp
    // Frames are paced here, not by the renderer's vsync: a present that blocks until the next
    // refresh would come on top of the frame loop's own 16 ms wait and halve the frame rate. Like a
    // queued page flip, a frame waits only while the previous one is still within its refresh.
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (options.vsync) {
      SDL_DisplayMode mode;
      const int displayIndex = SDL_GetWindowDisplayIndex(window_);
      const int hz = SDL_GetCurrentDisplayMode(displayIndex < 0 ? 0 : displayIndex, &mode) == 0 && mode.refresh_rate > 0
                         ? mode.refresh_rate
                         : 60;
      refreshTicks_ = SDL_GetPerformanceFrequency() / static_cast<Uint64>(hz);
    }
    if (renderer_ == nullptr) return Fail(error, "cannot open a renderer for the window");
    // Letterboxes the picture so its aspect is kept on any screen.
    SDL_RenderSetLogicalSize(renderer_, width_, height_);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING, width_, height_);
    if (texture_ == nullptr) return Fail(error, "cannot create the frame texture");
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderPresent(renderer_);
    return true;
  }

  bool PollEvent(Event* event) override {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_QUIT) {
        event->type = EventType::Quit;
        event->key = 0;
        return true;
      }
      if (e.type == SDL_KEYDOWN) {
        event->type = EventType::KeyDown;
        event->key = e.key.keysym.sym == SDLK_ESCAPE ? kKeyEscape : static_cast<int>(e.key.keysym.sym);
        return true;
      }
    }
    return false;
  }

  uint32_t Ticks() override { return SDL_GetTicks(); }

  bool Present(const uint16_t* pixels, int width, int height) override {
    if (width != width_ || height != height_) return false;
    if (SDL_UpdateTexture(texture_, nullptr, pixels, width * 2) != 0) return false;
    SDL_RenderClear(renderer_);
    if (SDL_RenderCopy(renderer_, texture_, nullptr, nullptr) != 0) return false;
    WaitForRefresh();
    SDL_RenderPresent(renderer_);
    lastPresent_ = SDL_GetPerformanceCounter();
    return true;
  }

  void ShowCursor(bool visible) override { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

 private:
  // At most one frame per display refresh: wait out what is left of the previous frame's refresh.
  void WaitForRefresh() const {
    if (refreshTicks_ == 0 || lastPresent_ == 0) return;
    const Uint64 due = lastPresent_ + refreshTicks_;
    for (Uint64 now = SDL_GetPerformanceCounter(); now < due; now = SDL_GetPerformanceCounter()) {
      const Uint64 ms = (due - now) * 1000 / SDL_GetPerformanceFrequency();
      if (ms > 1) SDL_Delay(static_cast<Uint32>(ms - 1));
    }
  }

  static bool Fail(std::string* error, const char* what) {
    if (error != nullptr) *error = std::string(what) + ": " + SDL_GetError();
    return false;
  }

  bool initialised_ = false;
  int width_ = 0;
  int height_ = 0;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  Uint64 refreshTicks_ = 0;
  Uint64 lastPresent_ = 0;
};

}  // namespace

std::unique_ptr<Presenter> CreateSdlPresenter(const PresenterOptions& options, std::string* error) {
  auto presenter = std::make_unique<SdlPresenter>();
  if (!presenter->Open(options, error)) return nullptr;
  return presenter;
}

}  // namespace platform
