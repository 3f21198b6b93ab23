// The sound the intro makes goes through one small device interface: a 16-bit stereo PCM stream at
// a chosen rate that plays ONE buffer in an endless loop from the moment it is handed over and
// counts the bytes it has played. The player writes into that buffer behind the play position;
// the device never asks for data.
//
// The backends, each in its own folder, are made by the factories at the end of this header.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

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

  // Times since Open that the sound reaching the listener ran dry: the device found nothing to play
  // and played silence instead, so the music was heard to stop for a moment and then went on late.
  // Each backend counts what its platform lets it see (see the backends); 0 where it sees nothing.
  virtual uint32_t Dropouts() { return 0; }

  // How much sound the device holds beyond the position it reports, at most, in milliseconds: what
  // a change written behind the position waits for on top of the player's own lead, and how far
  // the position may move at once. 0 when not known. Valid after Open.
  virtual int BufferMilliseconds() { return 0; }

  // Stops and closes the stream. Open may be called again afterwards.
  virtual void Close() = 0;
};

// Milliseconds since some fixed point, wrapping at 2^32.
using MillisecondClock = std::function<uint32_t()>;

// The real monotonic clock in milliseconds.
uint32_t SteadyClockMilliseconds();

// How a backend whose platform reports no underrun judges them from time. The sound a device has
// been given (or has played) keeps pace with the clock while all is well: the clock less that
// sound, `behind`, stays level, its lowest value marking the device at its fullest. Should it
// rise above that lowest mark by more than the device holds, the device has run out in between
// (and went on from there later, so the level is taken afresh). The mark creeps up by a thousandth
// of the time passed, so a sound card whose clock runs a little slow is not taken for one that ran
// dry now and then.
class DropoutClock {
 public:
  using Clock = std::chrono::steady_clock;

  // `rate` frames a second; a device holding `holds` of sound. Forgets the count.
  void Start(int rate, std::chrono::nanoseconds holds) {
    rate_ = rate > 0 ? rate : 1;
    holds_ = holds;
    timed_ = false;
    count_.store(0, std::memory_order_relaxed);
  }
  // The next Note starts afresh: after a pause, or a new stream.
  void Restart() { timed_ = false; }
  // At `now` the device has been given (or has played) `frames` since the last Restart. True when
  // it had run dry in between.
  bool Note(Clock::time_point now, uint64_t frames) {
    using std::chrono::nanoseconds;
    if (!timed_) {
      timed_ = true;
      firstFrames_ = frames;
      best_ = now.time_since_epoch();
      last_ = now;
    }
    best_ += std::chrono::duration_cast<nanoseconds>(now - last_) / 1000;
    last_ = now;
    const auto sound = nanoseconds(static_cast<int64_t>(static_cast<double>(frames - firstFrames_) * 1e9 / rate_));
    const nanoseconds behind = now.time_since_epoch() - sound;
    if (behind - best_ > holds_) {
      count_.fetch_add(1, std::memory_order_relaxed);
      best_ = behind;
      return true;
    }
    if (behind < best_) best_ = behind;
    return false;
  }
  // Times run dry since Start; any thread may ask.
  uint32_t count() const { return count_.load(std::memory_order_relaxed); }

 private:
  int rate_ = 1;
  std::chrono::nanoseconds holds_{0};
  bool timed_ = false;
  uint64_t firstFrames_ = 0;
  std::chrono::nanoseconds best_{0};
  Clock::time_point last_{};
  std::atomic<uint32_t> count_{0};
};

// --- The backends ---------------------------------------------------------------------------------

// headless/: a device without sound. While it plays, its position advances with `clock`, rate × 4
// bytes per second of clock time, truncated to whole frames. Open fails only for a rate below 1.
// Every build has it.
std::unique_ptr<AudioDevice> CreateNullAudioDevice(MillisecondClock clock);

// sdl/: the SDL2 audio device, SDL's choice of driver or the one SDL_AUDIODRIVER names. Builds with
// the SDL backend. Through a sound server (PulseAudio, or PipeWire speaking its protocol) it asks
// the server to hold `serverMilliseconds` of sound unless PULSE_LATENCY_MSEC says otherwise: the
// longer, the longer SDL's thread may be kept from the processor without a gap, and the later a
// change is heard. SDL reports no underrun, so Dropouts() judges them from the timing of its
// callbacks (DropoutClock).
std::unique_ptr<AudioDevice> CreateSdlAudioDevice(int serverMilliseconds);

// win32/: the wave-out device, the system's default output (the wave mapper). The Windows build.
std::unique_ptr<AudioDevice> CreateWaveOutAudioDevice();

// web/: a looping PCM device on WebAudio: the page sends the ring's frames to its AudioWorklet as
// the position comes near them (no more than a quarter of a second ahead, and never frames the
// feeder may still rewrite), and the position follows the audio context's clock, kept to what the
// worklet has actually been sent. Open fails when the page has no audio running (the start button
// has not been pressed) or cannot run at the rate asked for. The browser build.
std::unique_ptr<AudioDevice> CreateWebAudioDevice();

// capture/: CaptureAudioDevice (capture/capture_audio.h) records into a WAV file what another
// device plays. Every build that writes files (not the browser's).

}  // namespace platform
