// The capture device: another device plays, this one writes down what it played. The ring is read
// between the previous and the current play position each time the position is asked for, which is
// exactly when the player is about to overwrite what has been played: so every byte is recorded
// after the device has reached it and before it is replaced.
#include <algorithm>

#include "platform/capture/capture_audio.h"

namespace platform {

CaptureAudioDevice::CaptureAudioDevice(std::string path, std::unique_ptr<AudioDevice> player)
    : path_(std::move(path)), player_(std::move(player)) {}

CaptureAudioDevice::~CaptureAudioDevice() {
  if (file_.isOpen()) Close();
}

bool CaptureAudioDevice::Open(int rate, std::string* error) {
  if (file_.isOpen()) Close();
  if (player_ == nullptr) {
    if (error != nullptr) *error = "no device to record from";
    return false;
  }
  if (!player_->Open(rate, error)) return false;
  AudioFormat format;
  format.rate = rate;
  if (!file_.Open(path_, format)) {
    if (error != nullptr) *error = file_.error();
    player_->Close();
    return false;
  }
  error_.clear();
  ring_ = nullptr;
  return true;
}

void CaptureAudioDevice::PlayLoop(const int16_t* frames, uint32_t frameCount) {
  if (ring_ != nullptr) Append(player_->BytesPlayed());
  player_->PlayLoop(frames, frameCount);
  ring_ = frames;
  ringFrames_ = frames != nullptr ? frameCount : 0;
  if (ringFrames_ == 0) ring_ = nullptr;
  ringOffset_ = 0;
  lastPosition_ = 0;
}

uint32_t CaptureAudioDevice::BytesPlayed() {
  const uint32_t position = player_ != nullptr ? player_->BytesPlayed() : 0;
  Append(position);
  return position;
}

void CaptureAudioDevice::Reset() {
  if (ring_ != nullptr) Append(player_->BytesPlayed());
  ring_ = nullptr;
  if (player_ != nullptr) player_->Reset();
}

void CaptureAudioDevice::Close() {
  Reset();
  if (player_ != nullptr) player_->Close();
  if (file_.isOpen() && !file_.Close()) Fail(file_.error());
}

void CaptureAudioDevice::Append(uint32_t position) {
  // The 32-bit count wraps; the difference does not. Whole frames only: a part frame waits.
  const uint32_t played = (position - lastPosition_) / 4;
  lastPosition_ += played * 4;
  if (ring_ == nullptr || played == 0) return;
  uint32_t left = played;
  uint32_t offset = ringOffset_;
  while (left > 0) {
    const uint32_t n = std::min(left, ringFrames_ - offset);
    // The writer brings the file's sizes up to date after every write, so the file reads back
    // whenever the program stops; what could not be written is reported once.
    if (file_.isOpen() && error_.empty() && !file_.Write(ring_ + static_cast<size_t>(offset) * 2, n)) Fail(file_.error());
    left -= n;
    offset = offset + n == ringFrames_ ? 0 : offset + n;
  }
  // Whatever could not be written was still played: the ring offset follows the device.
  ringOffset_ = static_cast<uint32_t>((ringOffset_ + static_cast<uint64_t>(played)) % ringFrames_);
}

void CaptureAudioDevice::Fail(const std::string& what) {
  if (error_.empty()) error_ = what;
}

}  // namespace platform
