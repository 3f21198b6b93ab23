// The capture backend: a device that records what another device plays into a 16-bit stereo WAV
// file, wrapping that device the way a disk writer wraps a real output. The other device decides
// timing and output (an SDL device for a real-time run, a null device for a silent one).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio.h"
#include "platform/capture/audio_file.h"

namespace platform {

// Each time the position is asked for (and on Reset and Close), the ring bytes between the previous
// position and the new one are appended to the file, whose header is kept up to date as it grows
// (so it reads back however the program ends); Close closes it.
class CaptureAudioDevice : public AudioDevice {
 public:
  CaptureAudioDevice(std::string path, std::unique_ptr<AudioDevice> player);
  ~CaptureAudioDevice() override;

  bool Open(int rate, std::string* error) override;
  void PlayLoop(const int16_t* frames, uint32_t frameCount) override;
  uint32_t BytesPlayed() override;
  void Reset() override;
  bool Pause(bool paused) override { return player_ != nullptr && player_->Pause(paused); }
  uint32_t Dropouts() override { return player_ != nullptr ? player_->Dropouts() : 0; }
  void Close() override;

  // Frames written to the file so far.
  uint64_t framesWritten() const { return file_.framesWritten(); }
  // Empty while all is well; otherwise what went wrong writing the file (the sound still plays).
  const std::string& error() const { return error_; }

 private:
  void Append(uint32_t position);
  void Fail(const std::string& what);

  std::string path_;
  std::unique_ptr<AudioDevice> player_;
  AudioFileWriter file_;
  const int16_t* ring_ = nullptr;
  uint32_t ringFrames_ = 0;
  uint32_t ringOffset_ = 0;     // the ring frame the next one to record is
  uint32_t lastPosition_ = 0;   // the player's byte count when last recorded
  std::string error_;
};

}  // namespace platform
