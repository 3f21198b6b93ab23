// The wave-out device: one prepared header describes the whole ring and is queued once with the
// loop flags, so the device repeats the ring for as long as it plays and nothing is ever
// re-queued. The play position is the device's own byte counter (32 bits, wrapping).
//
// A looping buffer never runs out of queued data, and the header's flags say nothing until it is
// done, so wave-out has no underrun to report: the one thing that shows a device that stopped
// playing for a while is its position standing still against the clock. The position is read
// every few milliseconds by the feeder; one that falls behind the clock by more than
// kStallMilliseconds since its best is counted as a dropout (DropoutClock). A feeder that falls
// behind the ring is counted by the player itself.
#include <windows.h>
#include <mmsystem.h>

#include "platform/audio.h"
#include "platform/win32/win32.h"

namespace platform {
namespace {

// Well above the steps in which drivers move the position on (10 ms periods are common).
constexpr int kStallMilliseconds = 100;

// A sound server fills its own buffer as a stream starts, and the position moves on slower than
// the clock meanwhile (under Wine, 400 to 650 ms behind it over the first one or two seconds, then
// steady, with no gap heard): the first seconds played are not timed.
constexpr int kWarmUpSeconds = 2;

std::string WaveOutErrorText(MMRESULT result) {
  char text[MAXERRORLENGTH] = {};
  if (waveOutGetErrorTextA(result, text, sizeof text) != MMSYSERR_NOERROR || text[0] == '\0') {
    return "wave-out error " + std::to_string(result);
  }
  return text;
}

class WaveOutAudioDevice : public AudioDevice {
 public:
  ~WaveOutAudioDevice() override { Close(); }

  bool Open(int rate, std::string* error) override {
    Close();
    if (rate < 1) {
      if (error != nullptr) *error = "the rate " + std::to_string(rate) + " is not a sound rate";
      return false;
    }
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = static_cast<DWORD>(rate);
    format.nAvgBytesPerSec = static_cast<DWORD>(rate) * 4;
    format.nBlockAlign = 4;
    format.wBitsPerSample = 16;
    format.cbSize = 0;
    dropouts_.Start(rate, std::chrono::milliseconds(kStallMilliseconds));
    warmUpFrames_ = static_cast<uint64_t>(rate) * kWarmUpSeconds;
    const MMRESULT result = waveOutOpen(&device_, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL);
    if (result != MMSYSERR_NOERROR) {
      device_ = nullptr;
      if (error != nullptr) {
        *error = result == MMSYSERR_NODRIVER || result == MMSYSERR_BADDEVICEID
                     ? "no wave-out device (" + WaveOutErrorText(result) + ")"
                     : "the wave-out device does not open at " + std::to_string(rate) +
                           " Hz, 16-bit stereo (" + WaveOutErrorText(result) + ")";
      }
      return false;
    }
    return true;
  }

  void PlayLoop(const int16_t* frames, uint32_t frameCount) override {
    if (device_ == nullptr) return;
    Reset();
    if (frames == nullptr || frameCount == 0) return;
    header_ = WAVEHDR{};
    // The device only reads the ring; the header's field is not const.
    header_.lpData = reinterpret_cast<LPSTR>(const_cast<int16_t*>(frames));
    header_.dwBufferLength = frameCount * 4;
    // The one buffer is both the first and the last of the loop, repeated as often as a loop
    // count can say.
    header_.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    header_.dwLoops = 0xFFFFFFFF;
    if (waveOutPrepareHeader(device_, &header_, sizeof header_) != MMSYSERR_NOERROR) return;
    queued_ = true;
    lastBytes_ = 0;
    playedFrames_ = 0;
    dropouts_.Restart();
    waveOutWrite(device_, &header_, sizeof header_);
  }

  uint32_t BytesPlayed() override {
    if (device_ == nullptr || !queued_) return 0;
    MMTIME time{};
    time.wType = TIME_BYTES;
    if (waveOutGetPosition(device_, &time, sizeof time) != MMSYSERR_NOERROR) return 0;
    // A driver that cannot count bytes answers in the unit it can.
    uint32_t bytes = 0;
    switch (time.wType) {
      case TIME_BYTES:
        bytes = time.u.cb;
        break;
      case TIME_SAMPLES:
        bytes = time.u.sample * 4;
        break;
      default:
        return 0;
    }
    playedFrames_ += static_cast<uint32_t>(bytes - lastBytes_) / 4;
    lastBytes_ = bytes;
    if (playedFrames_ >= warmUpFrames_) dropouts_.Note(DropoutClock::Clock::now(), playedFrames_);
    return bytes;
  }

  uint32_t Dropouts() override { return dropouts_.count(); }

  void Reset() override {
    if (device_ == nullptr) return;
    // Reset first: a header still playing cannot be unprepared.
    waveOutReset(device_);
    if (queued_) waveOutUnprepareHeader(device_, &header_, sizeof header_);
    queued_ = false;
  }

  void Close() override {
    if (device_ == nullptr) return;
    Reset();
    waveOutClose(device_);
    device_ = nullptr;
  }

 private:
  HWAVEOUT device_ = nullptr;
  WAVEHDR header_{};
  bool queued_ = false;
  // The position as last read, and frames played since PlayLoop counted on past its wrap.
  uint32_t lastBytes_ = 0;
  uint64_t playedFrames_ = 0;
  uint64_t warmUpFrames_ = 0;
  DropoutClock dropouts_;
};

}  // namespace

std::unique_ptr<AudioDevice> CreateWaveOutAudioDevice() { return std::make_unique<WaveOutAudioDevice>(); }

}  // namespace platform
