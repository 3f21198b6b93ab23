// The sound the intro makes goes through one small device interface: a 16-bit stereo PCM stream at
// a chosen rate that plays ONE buffer in an endless loop from the moment it is handed over and
// counts the bytes it has played. The player writes into that buffer behind the play position;
// the device never asks for data.
//
// The backends, each in its own folder, are made by the factories at the end of this header.
#pragma once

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

  // Stops and closes the stream. Open may be called again afterwards.
  virtual void Close() = 0;
};

// Milliseconds since some fixed point, wrapping at 2^32.
using MillisecondClock = std::function<uint32_t()>;

// The real monotonic clock in milliseconds.
uint32_t SteadyClockMilliseconds();

// --- The backends ---------------------------------------------------------------------------------

// headless/: a device without sound. While it plays, its position advances with `clock`, rate × 4
// bytes per second of clock time, truncated to whole frames. Open fails only for a rate below 1.
// Every build has it.
std::unique_ptr<AudioDevice> CreateNullAudioDevice(MillisecondClock clock);

// sdl/: the SDL2 audio device, SDL's choice of driver or the one SDL_AUDIODRIVER names. Builds with
// the SDL backend.
std::unique_ptr<AudioDevice> CreateSdlAudioDevice();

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
