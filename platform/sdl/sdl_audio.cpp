// The SDL2 audio device. SDL asks for sound through a callback on its own thread; the callback
// copies the next bytes of the looping ring at the play cursor and moves the cursor on. The byte
// count it keeps is what the player sees as the play position: it runs ahead of the loudspeaker by
// SDL's own buffer, which is far shorter than the ring and does not matter to the player.
#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/audio.h"

namespace platform {
namespace {

void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// ALSA prints its own account of every device it fails to open (nine lines on a machine without a
// sound card) before SDL gives up on it; the reason reaches us through SDL all the same. ALSA
// lets its messages be taken over: the library SDL loads is the one loaded here, so its handler
// is set before SDL opens anything. Nothing happens where there is no ALSA.
void QuietAlsa() {
  static void* const alsa = dlopen("libasound.so.2", RTLD_NOW);
  if (alsa == nullptr) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(&IgnoreAlsaMessage);
}

class SdlAudioDevice : public AudioDevice {
 public:
  ~SdlAudioDevice() override { Close(); }

  bool Open(int rate, std::string* error) override {
    Close();
    QuietAlsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return Fail(error, "cannot start the sound system");
    initialised_ = true;
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;  // the ring holds native 16-bit values
    want.channels = 2;
    want.samples = 1024;  // about 23 ms at 44 100 Hz: well inside one 20 ms block's margin of the ring
    want.callback = &SdlAudioDevice::Callback;
    want.userdata = this;
    // No changes allowed: SDL converts to whatever the hardware wants, so the ring's format holds.
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
      Fail(error, "cannot open a sound device");
      Close();
      return false;
    }
    return true;
  }

  void PlayLoop(const int16_t* frames, uint32_t frameCount) override {
    if (device_ == 0) return;
    SDL_LockAudioDevice(device_);  // the callback runs under this lock: it sees the ring whole
    ring_ = reinterpret_cast<const uint8_t*>(frames);
    ringBytes_ = frames != nullptr ? frameCount * 4 : 0;
    cursor_ = 0;
    played_.store(0, std::memory_order_relaxed);
    SDL_UnlockAudioDevice(device_);
    SDL_PauseAudioDevice(device_, 0);
  }

  // Taking the device lock orders the player's writes to the ring before any later callback: the
  // feeder asks for the position every few milliseconds, so every block it rewrites is published
  // this way long before the callback comes round to it. (The counter alone orders only the other
  // way: the callback's reads before the feeder's rewrite.)
  uint32_t BytesPlayed() override {
    if (device_ == 0) return played_.load(std::memory_order_acquire);
    SDL_LockAudioDevice(device_);
    const uint32_t played = played_.load(std::memory_order_acquire);
    SDL_UnlockAudioDevice(device_);
    return played;
  }

  void Reset() override {
    if (device_ == 0) return;
    SDL_PauseAudioDevice(device_, 1);
    SDL_LockAudioDevice(device_);
    ring_ = nullptr;
    ringBytes_ = 0;
    cursor_ = 0;
    played_.store(0, std::memory_order_relaxed);
    SDL_UnlockAudioDevice(device_);
  }

  bool Pause(bool paused) override {
    if (device_ == 0) return false;
    SDL_PauseAudioDevice(device_, paused ? 1 : 0);
    return true;
  }

  void Close() override {
    if (device_ != 0) {
      SDL_CloseAudioDevice(device_);  // waits for a running callback
      device_ = 0;
    }
    ring_ = nullptr;
    ringBytes_ = 0;
    if (initialised_) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      initialised_ = false;
    }
  }

 private:
  static void SDLCALL Callback(void* userdata, Uint8* stream, int length) {
    static_cast<SdlAudioDevice*>(userdata)->Fill(stream, static_cast<uint32_t>(length));
  }

  void Fill(uint8_t* out, uint32_t length) {
    if (ring_ == nullptr || ringBytes_ == 0) {
      std::memset(out, 0, length);
      return;
    }
    uint32_t left = length;
    while (left > 0) {
      const uint32_t n = std::min(left, ringBytes_ - cursor_);
      std::memcpy(out, ring_ + cursor_, n);
      out += n;
      left -= n;
      cursor_ = cursor_ + n == ringBytes_ ? 0 : cursor_ + n;
    }
    played_.fetch_add(length, std::memory_order_release);  // wraps at 2^32 like any byte counter
  }

  static bool Fail(std::string* error, const char* what) {
    if (error != nullptr) *error = std::string(what) + ": " + SDL_GetError();
    return false;
  }

  bool initialised_ = false;
  SDL_AudioDeviceID device_ = 0;
  // Touched by the callback under the device lock, and by PlayLoop and Reset under the same lock.
  const uint8_t* ring_ = nullptr;
  uint32_t ringBytes_ = 0;
  uint32_t cursor_ = 0;
  std::atomic<uint32_t> played_{0};
};

}  // namespace

std::unique_ptr<AudioDevice> CreateSdlAudioDevice() { return std::make_unique<SdlAudioDevice>(); }

}  // namespace platform
