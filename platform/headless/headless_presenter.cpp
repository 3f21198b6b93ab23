#include "platform/headless/headless_presenter.h"

namespace platform {

HeadlessPresenter::HeadlessPresenter(uint32_t startTicks, uint32_t tickStep)
    : ticks_(startTicks), tickStep_(tickStep) {}

bool HeadlessPresenter::PollEvent(Event* event) {
  if (escapeFlag_ != nullptr && *escapeFlag_ != 0 && !escaped_) {
    escaped_ = true;
    event->type = EventType::KeyDown;
    event->key = kKeyEscape;
    return true;
  }
  if (events_.empty()) return false;
  *event = events_.front();
  events_.erase(events_.begin());
  return true;
}

uint32_t HeadlessPresenter::Ticks() {
  const uint32_t now = ticks_;
  ticks_ += tickStep_;  // wraps at 2^32 like the real counter
  return now;
}

void HeadlessPresenter::WaitUntilTick(uint32_t) { ++waitCalls_; }

bool HeadlessPresenter::Present(const uint16_t* pixels, int width, int height) {
  ++presentCalls_;
  if (failPresents_ > 0) {
    --failPresents_;
    return false;
  }
  ++presented_;
  if (keepLastFrame_) {
    lastFrame_.assign(pixels, pixels + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  }
  if (sink_ != nullptr) sink_(sinkContext_, presented_, pixels, width, height);
  return true;
}

void HeadlessPresenter::PushEvent(const Event& event) { events_.push_back(event); }

}  // namespace platform
