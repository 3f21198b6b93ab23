// The SDL2 audio device. SDL asks for sound through a callback on its own thread; the callback
// copies the next bytes of the looping ring at the play cursor and moves the cursor on. The byte
// count it keeps is what the player sees as the play position: it runs ahead of the loudspeaker by
// what SDL and the sound server hold, which is what a key's effect waits for on top of the
// player's own lead.
//
// How much that is decides whether the sound holds on a loaded machine. SDL's PulseAudio driver
// asks the server for no more than one callback's worth (1024 frames, 23 ms, was our choice), and
// its thread then has to come round within that time however busy the processors are: with two
// busy processes on two cores it did not, some tens of times a minute, and the server played
// silence each time. Through a sound server we now ask for a callback of 512 frames and let the
// server hold what the program asks for (PULSE_LATENCY_MSEC, the client library's own setting,
// unless the user has set it): the thread may then be held up that long without a gap, and the
// smaller callback keeps the play position moving in steps the feeder can follow closely. Other
// drivers (ALSA straight to the card, PipeWire's own) keep SDL's buffer of two 1024-frame periods.
#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/audio.h"

namespace platform {
namespace {

constexpr int kSettleMilliseconds = 1500;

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
  explicit SdlAudioDevice(int serverMilliseconds) : serverMilliseconds_(serverMilliseconds) {}
  ~SdlAudioDevice() override { Close(); }

  bool Open(int rate, std::string* error) override {
    Close();
    QuietAlsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return Fail(error, "cannot start the sound system");
    initialised_ = true;
    const char* driver = SDL_GetCurrentAudioDriver();
    const bool server = driver != nullptr && std::strcmp(driver, "pulseaudio") == 0;
    // SDL's dummy and disk drivers play to no sound card: their callbacks come on a sleep of
    // roughly a period, not on a clock that can run dry, and would be taken for dropouts.
    judged_ = driver == nullptr || (std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "disk") != 0);
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;  // the ring holds native 16-bit values
    want.channels = 2;
    want.samples = server ? 512 : 1024;
    want.callback = &SdlAudioDevice::Callback;
    want.userdata = this;
    // The client library reads its setting when the stream connects, inside SDL_OpenAudioDevice;
    // ours is taken away again afterwards so that nothing this program starts inherits it.
    const bool setLatency = server && std::getenv("PULSE_LATENCY_MSEC") == nullptr;
    if (setLatency) setenv("PULSE_LATENCY_MSEC", std::to_string(serverMilliseconds_).c_str(), 1);
    // No changes allowed: SDL converts to whatever the hardware wants, so the ring's format holds.
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (setLatency) unsetenv("PULSE_LATENCY_MSEC");
    if (device_ == 0) {
      Fail(error, "cannot open a sound device");
      Close();
      return false;
    }
    // What the device holds beyond the callback being filled: the server's buffer, or SDL's two
    // periods. A callback later than that (against the best seen) found it empty.
    int bufferedMilliseconds = 2 * have.samples * 1000 / rate;
    if (server) {
      const char* asked = std::getenv("PULSE_LATENCY_MSEC");
      const int milliseconds = asked != nullptr ? std::atoi(asked) : serverMilliseconds_;
      if (milliseconds > 0) bufferedMilliseconds = milliseconds;
    }
    bufferMilliseconds_ = bufferedMilliseconds;
    dropouts_.Start(rate, std::chrono::milliseconds(bufferedMilliseconds));
    // Running from the start, on silence until PlayLoop, and only handed back once the device is
    // taking sound at its pace: PulseAudio has been seen to throw away what a new stream is first
    // given (up to 150 ms of it, then to ask for nothing for most of a second) one start in two
    // on a busy machine, and that must be silence rather than the music's first notes. At most
    // kSettleMilliseconds: a device that never settles still plays.
    silentFrames_.store(0, std::memory_order_relaxed);
    SDL_PauseAudioDevice(device_, 0);
    const uint64_t settled = static_cast<uint64_t>(bufferedMilliseconds) * rate / 1000 + 2u * have.samples;
    for (int waited = 0; waited < kSettleMilliseconds; waited += 2) {
      if (silentFrames_.load(std::memory_order_relaxed) >= settled) break;
      SDL_Delay(2);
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
    dropouts_.Restart();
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
    dropouts_.Restart();
    SDL_UnlockAudioDevice(device_);
  }

  bool Pause(bool paused) override {
    if (device_ == 0) return false;
    SDL_PauseAudioDevice(device_, paused ? 1 : 0);
    // No callbacks while held: the time held is no delay of the thread.
    SDL_LockAudioDevice(device_);
    dropouts_.Restart();
    SDL_UnlockAudioDevice(device_);
    return true;
  }

  uint32_t Dropouts() override { return dropouts_.count(); }
  int BufferMilliseconds() override { return device_ != 0 ? bufferMilliseconds_ : 0; }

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
      dropouts_.Restart();
      silentFrames_.fetch_add(length / 4, std::memory_order_relaxed);
      return;
    }
    // Each callback comes when the device has room for another: one that comes later than the
    // sound handed over so far could last found it empty (DropoutClock).
    if (judged_) dropouts_.Note(DropoutClock::Clock::now(), handedFrames_);
    handedFrames_ += length / 4;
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

  const int serverMilliseconds_;
  int bufferMilliseconds_ = 0;
  bool initialised_ = false;
  bool judged_ = true;  // whether the callbacks' timing tells of dropouts (set by Open)
  SDL_AudioDeviceID device_ = 0;
  // Touched by the callback under the device lock, and by PlayLoop and Reset under the same lock.
  const uint8_t* ring_ = nullptr;
  uint32_t ringBytes_ = 0;
  uint32_t cursor_ = 0;
  std::atomic<uint32_t> played_{0};
  // The callback's timing: frames handed to SDL since Open, and the judge of its delays. Touched
  // by the callback, and under the lock by whoever restarts it.
  uint64_t handedFrames_ = 0;
  DropoutClock dropouts_;
  std::atomic<uint64_t> silentFrames_{0};  // handed over before the first ring, to see it settle
};

}  // namespace

std::unique_ptr<AudioDevice> CreateSdlAudioDevice(int serverMilliseconds) {
  return std::make_unique<SdlAudioDevice>(serverMilliseconds);
}

}  // namespace platform
