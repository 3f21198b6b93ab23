// The SDL2 view: a borderless window showing the 640 × 480 RGB 5:6:5 frame, full-screen (scaled
// with its aspect kept, nearest neighbour) or in a window of scale × the picture size.
#include <SDL.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/presenter.h"

namespace platform {
namespace {

// One row of RGB 5:6:5 pixels widened to XRGB 8:8:8:8, each channel by repeating its top bits (as
// the frame dumps do). A plain loop that the compiler vectorises: with the baseline's vectors,
// and again with AVX2's where the processor has them.
#if defined(__GNUC__) || defined(__clang__)
#define VANTREL_ALWAYS_INLINE __attribute__((always_inline)) inline
#else
#define VANTREL_ALWAYS_INLINE inline
#endif

VANTREL_ALWAYS_INLINE void WidenRowLoop(const uint16_t* __restrict from, uint32_t* __restrict to, int count) {
  for (int x = 0; x < count; ++x) {
    const uint32_t p = from[x];
    const uint32_t r = p >> 11;
    const uint32_t g = (p >> 5) & 63;
    const uint32_t b = p & 31;
    to[x] = 0xFF000000u | (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
  }
}

void WidenRowPlain(const uint16_t* from, uint32_t* to, int count) { WidenRowLoop(from, to, count); }

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("avx2"))) void WidenRowAvx2(const uint16_t* from, uint32_t* to, int count) {
  WidenRowLoop(from, to, count);
}

void WidenRow(const uint16_t* from, uint32_t* to, int count) {
  static const auto widen = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? WidenRowAvx2 : WidenRowPlain;
  }();
  widen(from, to, count);
}
#else
void WidenRow(const uint16_t* from, uint32_t* to, int count) { WidenRowPlain(from, to, count); }
#endif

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
    frequency_ = SDL_GetPerformanceFrequency();
    origin_ = SDL_GetPerformanceCounter();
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
    if (renderer_ != nullptr && DrawsInSoftware(renderer_) && SDL_GetHint(SDL_HINT_RENDER_DRIVER) == nullptr) {
      // OpenGL drawn by the processor (no graphics card, or a virtual X server) costs several
      // times what SDL's own software renderer does, which then puts its picture straight into
      // the window rather than through that same OpenGL.
      SDL_DestroyRenderer(renderer_);
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
      renderer_ = nullptr;
    }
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
    // The frame goes up in the renderers' own 32-bit format, widened here: the 16-bit format is
    // not one the usual renderers take, and SDL's own conversion into their format costs more.
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING, width_, height_);
    if (texture_ == nullptr) {
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING, width_, height_);
      if (texture_ == nullptr) return Fail(error, "cannot create the frame texture");
      wideTexture_ = false;
    }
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

  // Milliseconds on the performance counter, so that the moment each tick begins is known exactly
  // and a wait can end right on it.
  uint32_t Ticks() override { return static_cast<uint32_t>(Milliseconds(SDL_GetPerformanceCounter())); }

  void WaitUntilTick(uint32_t tick) override {
    const uint64_t now = Milliseconds(SDL_GetPerformanceCounter());
    const auto ahead = static_cast<int32_t>(tick - static_cast<uint32_t>(now));
    if (ahead <= 0) return;
    const Uint64 due = CounterAt(now + static_cast<uint64_t>(ahead));
    for (;;) {
      const Uint64 current = SDL_GetPerformanceCounter();
      if (current >= due) return;
      const uint64_t left = Nanoseconds(due - current);
      // The queue's wait takes whole milliseconds and may run over by a little, so it gets all
      // but the last one or two: a key press or a close request ends it at once. The rest is a
      // plain sleep to the moment the tick begins.
      if (left > 2'000'000) {
        if (SDL_WaitEventTimeout(nullptr, static_cast<int>(left / 1'000'000) - 1) == 1) return;
        continue;
      }
      std::this_thread::sleep_for(std::chrono::nanoseconds(left));
    }
  }

  bool Present(const uint16_t* pixels, int width, int height) override {
    if (width != width_ || height != height_) return false;
    if (!Upload(pixels)) return false;
    // Scaled by a whole number (a window, or a screen of just that size) the picture covers every
    // pixel of the output; otherwise the bars around it are painted black first.
    int outputWidth = 0;
    int outputHeight = 0;
    const bool covered = SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight) == 0 &&
                         outputWidth % width_ == 0 && outputHeight % height_ == 0 &&
                         outputWidth / width_ == outputHeight / height_;
    if (!covered) SDL_RenderClear(renderer_);
    if (SDL_RenderCopy(renderer_, texture_, nullptr, nullptr) != 0) return false;
    WaitForRefresh();
    SDL_RenderPresent(renderer_);
    lastPresent_ = SDL_GetPerformanceCounter();
    return true;
  }

  void ShowCursor(bool visible) override { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

 private:
  // Whether the renderer is OpenGL carried out by the processor (Mesa's llvmpipe or softpipe, or
  // another software rasteriser), as its driver names itself.
  static bool DrawsInSoftware(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || info.name == nullptr) return false;
    const std::string name = info.name;
    if (name.rfind("opengl", 0) != 0 || SDL_GL_GetCurrentContext() == nullptr) return false;
    using GetString = const unsigned char* (*)(unsigned int);
    const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (getString == nullptr) return false;
    constexpr unsigned int kGlRenderer = 0x1F01;
    const unsigned char* text = getString(kGlRenderer);
    if (text == nullptr) return false;
    const std::string driver = reinterpret_cast<const char*>(text);
    for (const char* software : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"}) {
      if (driver.find(software) != std::string::npos) return true;
    }
    return false;
  }

  // At most one frame per display refresh: sleep out what is left of the previous frame's refresh.
  void WaitForRefresh() const {
    if (refreshTicks_ == 0 || lastPresent_ == 0) return;
    const Uint64 due = lastPresent_ + refreshTicks_;
    for (Uint64 now = SDL_GetPerformanceCounter(); now < due; now = SDL_GetPerformanceCounter()) {
      std::this_thread::sleep_for(std::chrono::nanoseconds(Nanoseconds(due - now)));
    }
  }

  // Whole milliseconds from the origin to `counter`, and the counter value at which millisecond
  // `ms` begins, so that Milliseconds(CounterAt(ms)) == ms.
  uint64_t Milliseconds(Uint64 counter) const {
    const Uint64 elapsed = counter - origin_;
    return elapsed / frequency_ * 1000 + elapsed % frequency_ * 1000 / frequency_;
  }
  Uint64 CounterAt(uint64_t ms) const {
    return origin_ + ms / 1000 * frequency_ + (ms % 1000 * frequency_ + 999) / 1000;
  }
  uint64_t Nanoseconds(Uint64 counts) const {
    return counts / frequency_ * 1'000'000'000 + counts % frequency_ * 1'000'000'000 / frequency_;
  }

  // Puts the frame into the texture, widened (WidenRow) when the texture is 32-bit.
  bool Upload(const uint16_t* pixels) {
    if (!wideTexture_) return SDL_UpdateTexture(texture_, nullptr, pixels, width_ * 2) == 0;
    void* out = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, nullptr, &out, &pitch) != 0) return false;
    for (int y = 0; y < height_; ++y) {
      WidenRow(pixels + static_cast<std::ptrdiff_t>(y) * width_,
               reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(out) + static_cast<std::ptrdiff_t>(y) * pitch), width_);
    }
    SDL_UnlockTexture(texture_);
    return true;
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
  bool wideTexture_ = true;  // XRGB8888, filled by Upload; else RGB565 for SDL to convert
  Uint64 refreshTicks_ = 0;
  Uint64 lastPresent_ = 0;
  Uint64 frequency_ = 1;
  Uint64 origin_ = 0;
};

}  // namespace

std::unique_ptr<Presenter> CreateSdlPresenter(const PresenterOptions& options, std::string* error) {
  auto presenter = std::make_unique<SdlPresenter>();
  if (!presenter->Open(options, error)) return nullptr;
  return presenter;
}

}  // namespace platform
