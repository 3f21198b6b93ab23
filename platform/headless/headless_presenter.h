// The headless backend's view: no window, a virtual clock, and the controls tests and scripted
// runs use (queued input, failed presents, the frames shown).
#pragma once

#include <csignal>
#include <cstdint>
#include <vector>

#include "platform/presenter.h"

namespace platform {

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
