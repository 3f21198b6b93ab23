#include "app/music_output.h"

#include "shell/frame_clock.h"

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

}  // namespace app
