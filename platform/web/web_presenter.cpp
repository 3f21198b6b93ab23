#include <emscripten.h>

#include "platform/web/web.h"

namespace {

// The page's canvas takes RGBA bytes; the frame is drawn at its own size and the page scales it.
EM_JS(int, vantrel_web_show, (const void* rgba, int width, int height), {
  return VantrelPage.showFrame(rgba, width, height) ? 1 : 0;
});

EM_JS(void, vantrel_web_cursor, (int visible), { VantrelPage.showCursor(visible !== 0); });

}  // namespace

namespace platform {

WebPresenter::WebPresenter() {
  // Each 5:6:5 value to its RGBA word (little-endian: red in the lowest byte), the top bits of each
  // field repeated into the low ones, as the frame dumps do.
  for (uint32_t pixel = 0; pixel < 65536; ++pixel) {
    const uint32_t r5 = (pixel >> 11) & 0x1F;
    const uint32_t g6 = (pixel >> 5) & 0x3F;
    const uint32_t b5 = pixel & 0x1F;
    const uint32_t r = (r5 << 3) | (r5 >> 2);
    const uint32_t g = (g6 << 2) | (g6 >> 4);
    const uint32_t b = (b5 << 3) | (b5 >> 2);
    palette_[pixel] = r | (g << 8) | (b << 16) | 0xFF000000u;
  }
}

bool WebPresenter::PollEvent(Event* event) {
  if (events_.empty()) return false;
  *event = events_.front();
  events_.pop_front();
  return true;
}

uint32_t WebPresenter::Ticks() {
  const double now = frameTime_ >= 0.0 ? frameTime_ : emscripten_get_now();
  return static_cast<uint32_t>(static_cast<uint64_t>(now));
}

bool WebPresenter::Present(const uint16_t* pixels, int width, int height) {
  if (pixels == nullptr || width <= 0 || height <= 0) return false;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  rgba_.resize(count);
  for (size_t i = 0; i < count; ++i) rgba_[i] = palette_[pixels[i]];
  return vantrel_web_show(rgba_.data(), width, height) != 0;
}

void WebPresenter::ShowCursor(bool visible) { vantrel_web_cursor(visible ? 1 : 0); }

}  // namespace platform
