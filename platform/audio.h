// The sound the intro makes goes through one small device interface: a 16-bit stereo PCM stream at
// a chosen rate that plays ONE buffer in an endless loop from the moment it is handed over and
// counts the bytes it has played. The player writes into that buffer behind the play position;
// the device never asks for data.
//
// Backends: SDL2 audio (a real sound card, or SDL's dummy driver), a null device whose position
// follows a clock it is given (the real steady clock, or a virtual clock for deterministic runs),
// and a capture device that records everything another device plays into a WAV file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "common/audio_file.h"

namespace platform {

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;

  // Opens a 16-bit signed, stereo (left first) stream at `rate` frames per second. False, with
  // the reason in *error (when given), when it cannot be had.
  virtual bool Open(int rate, std::string* error) = 0;

  // Starts playing `frameCount` stereo frames at `frames` in an endless loop, from frame 0 at
  // once; the byte count starts again at 0. The buffer must stay valid until Reset or Close. The
  // device reads it while the caller keeps rewriting the part it has already played.
  virtual void PlayLoop(const int16_t* frames, uint32_t frameCount) = 0;

  // Bytes played since PlayLoop (4 per frame), wrapping at 2^32. 0 when nothing plays.
  virtual uint32_t BytesPlayed() = 0;

  // Stops playing and forgets the buffer; the device stays open. Nothing happens when idle.
  virtual void Reset() = 0;

  // Holds playing where it is (true) or goes on from there (false); the byte count stands still
  // while held. False when the device cannot hold.
  virtual bool Pause(bool paused) { return false; }

  // Stops and closes the stream. Open may be called again afterwards.
  virtual void Close() = 0;
};

// Milliseconds since some fixed point, wrapping at 2^32.
using MillisecondClock = std::function<uint32_t()>;

// The real monotonic clock in milliseconds.
uint32_t SteadyClockMilliseconds();

// A device without sound: while it plays, its position advances with `clock`, rate × 4 bytes per
// second of clock time, truncated to whole frames. Open fails only for a rate below 1.
std::unique_ptr<AudioDevice> CreateNullAudioDevice(MillisecondClock clock);

// Records what `player` plays. Each time the position is asked for (and on Reset and Close), the
// ring bytes between the previous position and the new one are appended to a 16-bit stereo WAV
// file, whose header is kept up to date as it grows (so it reads back however the program ends);
// Close closes it. `player` decides timing and output (an SDL device for
// a real-time run, a null device for a silent one).
class CaptureAudioDevice : public AudioDevice {
 public:
  CaptureAudioDevice(std::string path, std::unique_ptr<AudioDevice> player);
  ~CaptureAudioDevice() override;

  bool Open(int rate, std::string* error) override;
  void PlayLoop(const int16_t* frames, uint32_t frameCount) override;
  uint32_t BytesPlayed() override;
  void Reset() override;
  bool Pause(bool paused) override { return player_ != nullptr && player_->Pause(paused); }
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
  common::AudioFileWriter file_;
  const int16_t* ring_ = nullptr;
  uint32_t ringFrames_ = 0;
  uint32_t ringOffset_ = 0;     // the ring frame the next one to record is
  uint32_t lastPosition_ = 0;   // the player's byte count when last recorded
  std::string error_;
};

// The SDL2 audio device: SDL's choice of driver, or the one SDL_AUDIODRIVER names. Only in builds
// with the SDL backend.
std::unique_ptr<AudioDevice> CreateSdlAudioDevice();

}  // namespace platform
