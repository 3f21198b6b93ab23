// The browser backend: the intro's view is a <canvas> on the page, its input comes from the page's
// key and mouse handlers, and its sound goes to WebAudio (CreateWebAudioDevice, platform/audio.h). The C++ side here only hands pixels,
// samples and positions across; the page's script (index.html) owns the canvas, the audio context
// and the AudioWorklet that plays what it is sent.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/audio.h"
#include "platform/presenter.h"

namespace platform {

// Draws each frame on the page's canvas (RGB 5:6:5 widened to RGBA as the frame dumps widen it),
// takes input the page pushes, and tells time by the browser's clock. Waiting is the browser's
// business: the page calls the frame step from its animation-frame callback.
class WebPresenter : public Presenter {
 public:
  WebPresenter();

  bool PollEvent(Event* event) override;
  uint32_t Ticks() override;
  void WaitUntilTick(uint32_t tick) override {}
  bool Present(const uint16_t* pixels, int width, int height) override;
  void ShowCursor(bool visible) override;

  // Input from the page: a key (kKeyEscape or its character code) or the tab being closed.
  void PushEvent(const Event& event) { events_.push_back(event); }

  // The time of the animation frame being drawn (the callback's timestamp, in ms). Ticks() stays at
  // it for the whole callback, so frames fall due one per display refresh at 60 Hz (and every other
  // one at 120 Hz) however long drawing takes; before the first one, Ticks() reads the clock.
  void SetFrameTime(double milliseconds) { frameTime_ = milliseconds; }

 private:
  double frameTime_ = -1.0;
  std::deque<Event> events_;
  std::vector<uint32_t> rgba_;
  uint32_t palette_[65536];
};

}  // namespace platform
