// The view the intro draws into: a 640 × 480 RGB 5:6:5 picture shown in a window (SDL backend),
// on a DirectDraw screen (Windows backend) or nowhere (headless backend), key-down and quit
// events, and a 32-bit millisecond tick counter. Only the backends know SDL or Win32; everything
// above this header is platform-neutral.
#pragma once

#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DrawDevice;  // display/surface.h

namespace platform {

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

  // The drawing device of a view whose display driver composes and shows frames itself
  // (DirectDraw on Windows): the display then draws in that device's surfaces and shows them by
  // flipping, and Present is not used. Null for views that take finished frames through Present.
  virtual std::shared_ptr<DrawDevice> CreateDrawDevice() { return nullptr; }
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

// Opens the SDL window; null (with the reason in *error) when no window can be had.
std::unique_ptr<Presenter> CreateSdlPresenter(const PresenterOptions& options, std::string* error);

// A presenter without a window. Its clock advances by `tickStep` ms on every Ticks() call so that
// every pass of the frame loop is due for a frame. Presented frames are counted and handed to the
// frame sink; a copy of the last one is kept only when asked (KeepLastFrame), since a copy of
// every frame would cost as much as composing it.
class HeadlessPresenter : public Presenter {
 public:
  explicit HeadlessPresenter(uint32_t startTicks = 0, uint32_t tickStep = 16);

  bool PollEvent(Event* event) override;
  uint32_t Ticks() override;
  // Does not wait: every pass of the loop is due for a frame on this clock anyway.
  void WaitUntilTick(uint32_t tick) override;
  bool Present(const uint16_t* pixels, int width, int height) override;
  void ShowCursor(bool visible) override { cursorVisible_ = visible; }

  // Queues an input event for PollEvent (tests, scripted runs).
  void PushEvent(const Event& event);

  // Makes the next `count` Present calls fail (to test give-up paths).
  void FailPresents(int count) { failPresents_ = count; }

  // Once *flag is non-zero (a signal handler sets it), PollEvent reports Escape, once: a run
  // stopped by a signal ends the way Escape ends it.
  void EscapeWhen(const volatile std::sig_atomic_t* flag) { escapeFlag_ = flag; }

  // Called with every successfully presented frame (1-based frame number).
  using FrameSink = void (*)(void* context, int frameNumber, const uint16_t* pixels, int width, int height);
  void SetFrameSink(FrameSink sink, void* context) { sink_ = sink; sinkContext_ = context; }

  // Keep a copy of each presented frame in lastFrame() from now on.
  void KeepLastFrame(bool keep) { keepLastFrame_ = keep; }

  int presentedFrames() const { return presented_; }
  int presentCalls() const { return presentCalls_; }
  int waitCalls() const { return waitCalls_; }
  bool cursorVisible() const { return cursorVisible_; }
  const std::vector<uint16_t>& lastFrame() const { return lastFrame_; }
  void SetTickStep(uint32_t step) { tickStep_ = step; }

 private:
  std::vector<Event> events_;
  uint32_t ticks_;
  uint32_t tickStep_;
  int failPresents_ = 0;
  int presented_ = 0;
  int presentCalls_ = 0;
  int waitCalls_ = 0;
  bool cursorVisible_ = true;
  bool keepLastFrame_ = false;
  std::vector<uint16_t> lastFrame_;
  FrameSink sink_ = nullptr;
  void* sinkContext_ = nullptr;
  const volatile std::sig_atomic_t* escapeFlag_ = nullptr;
  bool escaped_ = false;
};

}  // namespace platform
