// How start-up sets up the music: not a setting of the intro itself, but the program's and the
// tests' choice of device and pacing.
#pragma once

namespace platform {
class AudioDevice;
}

struct MusicSetup {
  bool enabled = true;                       // false: no module source, no device, no song; silent
  platform::AudioDevice* device = nullptr;   // owned by the caller; null: a null device on the frame clock
  // true: the feeder thread refills the ring in real time (a window run). false: the frame loop
  // polls the feeder after every frame, the device running on the frame clock (headless runs).
  bool feederThread = false;
};

// What the run under way asked for (program-wide, reset with the rest).
extern MusicSetup musicSetup;
