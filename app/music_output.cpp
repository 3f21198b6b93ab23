#include "app/music_output.h"

#include "shell/frame_clock.h"
#include "shell/music.h"

namespace app {

MusicOutput ChooseMusicOutput(bool music, bool headless, const std::string& wavPath,
                              std::unique_ptr<platform::AudioDevice> (*soundCard)(), MusicSetup* setup) {
  MusicOutput output;
  setup->enabled = music;
  setup->device = nullptr;
  setup->feederThread = false;
  if (!music) return output;
  if (headless) {
    if (!wavPath.empty()) output.device = platform::CreateNullAudioDevice(FrameClockMilliseconds);
  } else {
    output.device = soundCard();
    setup->feederThread = true;
  }
  if (!wavPath.empty()) {
    auto recorder = std::make_unique<platform::CaptureAudioDevice>(wavPath, std::move(output.device));
    output.capture = recorder.get();
    output.device = std::move(recorder);
  }
  setup->device = output.device.get();
  return output;
}

std::string MusicDropoutLine() {
  const uint32_t dry = introPlayback.deviceDropouts();
  const uint32_t late = introPlayback.lateBlocks();
  if (dry + late == 0) return "";
  auto times = [](uint32_t n) { return std::to_string(n) + (n == 1 ? " time" : " times"); };
  return "the music dropped out " + times(dry + late) + " (the sound device ran dry " + times(dry) +
         ", the feeder fell behind the ring " + times(late) + ")";
}

}  // namespace app
