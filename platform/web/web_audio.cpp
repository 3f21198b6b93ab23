#include <emscripten.h>

#include "platform/web/web.h"

namespace {

// The page's output (VantrelPage.audio in index.html) does the work; these calls cross over to it.
EM_JS(int, vantrel_web_audio_open, (int rate), { return VantrelPage.audio.openLoop(rate); });
EM_JS(void, vantrel_web_audio_error, (char* text, int size), {
  stringToUTF8(VantrelPage.audio.error || "the page's audio output is not running", text, size);
});
EM_JS(void, vantrel_web_audio_play_loop, (const int16_t* frames, uint32_t count),
      { VantrelPage.audio.playLoop(frames, count); });
EM_JS(double, vantrel_web_audio_frames_played, (), { return VantrelPage.audio.loopFramesPlayed(); });
EM_JS(void, vantrel_web_audio_reset, (), { VantrelPage.audio.resetLoop(); });
EM_JS(void, vantrel_web_audio_pause, (int paused), { VantrelPage.audio.pause(paused !== 0); });
EM_JS(void, vantrel_web_audio_close, (), { VantrelPage.audio.closeLoop(); });

class WebAudioDevice : public platform::AudioDevice {
 public:
  ~WebAudioDevice() override { Close(); }

  bool Open(int rate, std::string* error) override {
    if (vantrel_web_audio_open(rate) != 0) {
      open_ = true;
      return true;
    }
    if (error != nullptr) {
      char why[256];
      vantrel_web_audio_error(why, static_cast<int>(sizeof why));
      *error = why;
    }
    return false;
  }

  void PlayLoop(const int16_t* frames, uint32_t frameCount) override {
    if (open_) vantrel_web_audio_play_loop(frames, frameCount);
  }

  uint32_t BytesPlayed() override {
    if (!open_) return 0;
    // Frames since PlayLoop as a double (exact far beyond any run's length), as a byte count
    // wrapping at 2^32 like every device's.
    const auto frames = static_cast<uint64_t>(vantrel_web_audio_frames_played());
    return static_cast<uint32_t>(frames * 4);
  }

  void Reset() override {
    if (open_) vantrel_web_audio_reset();
  }

  bool Pause(bool paused) override {
    if (!open_) return false;
    vantrel_web_audio_pause(paused ? 1 : 0);
    return true;
  }

  void Close() override {
    if (!open_) return;
    vantrel_web_audio_close();
    open_ = false;
  }

 private:
  bool open_ = false;
};

}  // namespace

namespace platform {

std::unique_ptr<AudioDevice> CreateWebAudioDevice() { return std::make_unique<WebAudioDevice>(); }

}  // namespace platform
