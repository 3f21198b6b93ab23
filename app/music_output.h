// The device the intro's music plays through, as the command line asks for it: the sound card in
// real time, its feeder thread refilling the ring, when there is a screen; silence on the frame
// clock (16 ms per frame, fed after every frame, so the same command gives the same sound) when
// headless; and with --wav a recorder of what the device plays, alongside the sound card or
// instead of it.
#pragma once

#include <memory>
#include <string>

#include "platform/audio.h"
#include "platform/capture/capture_audio.h"
#include "shell/music_setup.h"

namespace app {

// What the intro asks a sound server to hold of its music (platform::CreateSdlAudioDevice).
constexpr int kIntroServerMilliseconds = 200;

struct MusicOutput {
  // What the run plays through; null when there is no music, or when a headless run without a
  // recording leaves start-up its own silent device.
  std::unique_ptr<platform::AudioDevice> device;
  // The --wav recorder inside `device`, when there is one (its error() is the run's to report).
  platform::CaptureAudioDevice* capture = nullptr;
};

// Chooses the device and fills in *setup (enabled, device, feeder thread) for it. `soundCard`
// makes the real-time device of the build (SDL's, or wave-out on Windows); the returned output
// must outlive the run.
MusicOutput ChooseMusicOutput(bool music, bool headless, const std::string& wavPath,
                              std::unique_ptr<platform::AudioDevice> (*soundCard)(), MusicSetup* setup);

// What the listener heard go wrong, said once at the end of a run: how often the music dropped
// out and in which way ("" when it never did). Read after the run has shut the music down.
std::string MusicDropoutLine();

}  // namespace app
