// The capture device: another device plays, this one writes down what it played. The ring is read
// between the previous and the current play position each time the position is asked for, which is
// exactly when the player is about to overwrite what has been played: so every byte is recorded
// after the device has reached it and before it is replaced.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/audio.h"

namespace platform {
namespace {

// A RIFF file's sizes are 32-bit: the data may hold at most this many bytes.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;

void Put16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void Put32(uint8_t* at, uint32_t value) {
  Put16(at, value & 0xFFFF);
  Put16(at + 2, value >> 16);
}

}  // namespace

CaptureAudioDevice::CaptureAudioDevice(std::string path, std::unique_ptr<AudioDevice> player)
    : path_(std::move(path)), player_(std::move(player)) {}

CaptureAudioDevice::~CaptureAudioDevice() {
  if (file_ != nullptr) Close();
}

bool CaptureAudioDevice::Open(int rate, std::string* error) {
  if (file_ != nullptr) Close();
  if (player_ == nullptr) {
    if (error != nullptr) *error = "no device to record from";
    return false;
  }
  if (!player_->Open(rate, error)) return false;
  file_ = std::fopen(path_.c_str(), "wb");
  if (file_ == nullptr) {
    if (error != nullptr) *error = "cannot write " + path_ + ": " + std::strerror(errno);
    player_->Close();
    return false;
  }
  rate_ = rate;
  bytesWritten_ = 0;
  error_.clear();
  ring_ = nullptr;
  // The header goes first with empty sizes; Close fills them in.
  uint8_t header[44] = {};
  if (std::fwrite(header, 1, sizeof header, file_) != sizeof header) Fail("cannot write " + path_);
  return true;
}

void CaptureAudioDevice::PlayLoop(const int16_t* frames, uint32_t frameCount) {
  if (ring_ != nullptr) Append(player_->BytesPlayed());
  player_->PlayLoop(frames, frameCount);
  ring_ = reinterpret_cast<const uint8_t*>(frames);
  ringBytes_ = frames != nullptr ? frameCount * 4 : 0;
  if (ringBytes_ == 0) ring_ = nullptr;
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
  FinishFile();
}

void CaptureAudioDevice::Append(uint32_t position) {
  const uint32_t played = position - lastPosition_;  // the 32-bit count wraps; the difference does not
  lastPosition_ = position;
  if (ring_ == nullptr || played == 0) return;
  uint64_t left = file_ != nullptr ? played : 0;
  if (bytesWritten_ + left > kMaxDataBytes) {
    left = kMaxDataBytes - bytesWritten_;
    Fail(path_ + " is full: a WAV file holds at most 4 GiB");
  }
  uint32_t offset = ringOffset_;
  std::vector<uint8_t> swapped;
  while (left > 0) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(left, ringBytes_ - offset));
    const uint8_t* from = ring_ + offset;
    if constexpr (std::endian::native == std::endian::big) {
      // WAV samples are little-endian.
      swapped.assign(from, from + n);
      for (uint32_t i = 0; i + 1 < n; i += 2) std::swap(swapped[i], swapped[i + 1]);
      from = swapped.data();
    }
    if (std::fwrite(from, 1, n, file_) != n) Fail("cannot write " + path_);
    bytesWritten_ += n;
    left -= n;
    offset = offset + n == ringBytes_ ? 0 : offset + n;
  }
  // Whatever could not be written was still played: the ring offset follows the device.
  ringOffset_ = static_cast<uint32_t>((ringOffset_ + static_cast<uint64_t>(played)) % ringBytes_);
}

void CaptureAudioDevice::Fail(const std::string& what) {
  if (error_.empty()) error_ = what;
}

void CaptureAudioDevice::FinishFile() {
  if (file_ == nullptr) return;
  uint8_t header[44];
  std::memcpy(header, "RIFF", 4);
  Put32(header + 4, static_cast<uint32_t>(36 + bytesWritten_));
  std::memcpy(header + 8, "WAVEfmt ", 8);
  Put32(header + 16, 16);                                 // format chunk size
  Put16(header + 20, 1);                                  // integer PCM
  Put16(header + 22, 2);                                  // stereo
  Put32(header + 24, static_cast<uint32_t>(rate_));
  Put32(header + 28, static_cast<uint32_t>(rate_) * 4);  // bytes per second
  Put16(header + 32, 4);                                  // bytes per frame
  Put16(header + 34, 16);                                 // bits per sample
  std::memcpy(header + 36, "data", 4);
  Put32(header + 40, static_cast<uint32_t>(bytesWritten_));
  if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(header, 1, sizeof header, file_) != sizeof header) {
    Fail("cannot write " + path_);
  }
  if (std::fclose(file_) != 0) Fail("cannot finish " + path_);
  file_ = nullptr;
}

}  // namespace platform
