// The null audio device: plays nothing, but its position runs on like a real device's so the
// player behaves as it would with sound. Driven by the real clock it paces a silent real-time run;
// driven by a virtual clock it makes a run repeatable to the sample.
#include <chrono>

#include "platform/audio.h"

namespace platform {
namespace {

class NullAudioDevice : public AudioDevice {
 public:
  explicit NullAudioDevice(MillisecondClock clock) : clock_(std::move(clock)) {}

  bool Open(int rate, std::string* error) override {
    if (rate < 1) {
      if (error != nullptr) *error = "the rate " + std::to_string(rate) + " is not a sound rate";
      return false;
    }
    rate_ = rate;
    playing_ = false;
    return true;
  }

  void PlayLoop(const int16_t* frames, uint32_t frameCount) override {
    playing_ = frames != nullptr && frameCount > 0 && rate_ > 0;
    paused_ = false;
    elapsed_ = 0;
    lastReading_ = clock_();
  }

  uint32_t BytesPlayed() override {
    if (!playing_) return 0;
    // The clock wraps at 2^32 ms; adding up successive differences keeps time going past it.
    const uint32_t now = clock_();
    if (!paused_) elapsed_ += static_cast<uint32_t>(now - lastReading_);
    lastReading_ = now;
    const uint64_t frames = elapsed_ * static_cast<uint64_t>(rate_) / 1000;
    return static_cast<uint32_t>(frames * 4);  // wraps like a device's 32-bit byte counter
  }

  void Reset() override { playing_ = false; }

  bool Pause(bool paused) override {
    BytesPlayed();  // the time up to now still counts
    paused_ = paused;
    return true;
  }

  void Close() override {
    playing_ = false;
    rate_ = 0;
  }

 private:
  MillisecondClock clock_;
  int rate_ = 0;
  bool playing_ = false;
  bool paused_ = false;
  uint64_t elapsed_ = 0;  // milliseconds of clock time since PlayLoop
  uint32_t lastReading_ = 0;
};

}  // namespace

uint32_t SteadyClockMilliseconds() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::unique_ptr<AudioDevice> CreateNullAudioDevice(MillisecondClock clock) {
  if (!clock) clock = SteadyClockMilliseconds;
  return std::make_unique<NullAudioDevice>(std::move(clock));
}

}  // namespace platform
