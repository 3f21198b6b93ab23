// The intro's choice of music device, as the Linux and Windows programs both make it: the sound
// card with the feeder thread in a window, start-up's own silent device on the frame clock when
// headless, and --wav as a recorder wrapped around whichever device plays.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/music_output.h"

namespace {

// Stands in for the build's sound card; counts how often it was asked for.
int soundCardsMade = 0;

class FakeSoundCard : public platform::AudioDevice {
 public:
  bool Open(int, std::string*) override { return true; }
  void PlayLoop(const int16_t*, uint32_t) override {}
  uint32_t BytesPlayed() override { return 0; }
  void Reset() override {}
  void Close() override {}
};

std::unique_ptr<platform::AudioDevice> MakeSoundCard() {
  ++soundCardsMade;
  return std::make_unique<FakeSoundCard>();
}

TEST(MusicOutput, EachRunGetsTheDeviceItsOptionsAskFor) {
  struct Case {
    const char* what;
    bool music;
    bool headless;
    const char* wav;
    bool device;        // the output holds a device (otherwise start-up makes its own silent one)
    bool capture;       // that device is the --wav recorder
    bool soundCard;     // the sound card was opened for it
    bool feederThread;  // the ring is refilled in real time
  } cases[] = {
      {"window", true, false, "", true, false, true, true},
      {"window --wav", true, false, "music.wav", true, true, true, true},
      {"headless", true, true, "", false, false, false, false},
      {"headless --wav", true, true, "music.wav", true, true, false, false},
      {"--no-audio", false, false, "", false, false, false, false},
      {"headless --no-audio", false, true, "", false, false, false, false},
  };
  for (const Case& c : cases) {
    soundCardsMade = 0;
    MusicSetup setup;
    setup.feederThread = !c.feederThread;  // whatever was there before is replaced
    const app::MusicOutput output = app::ChooseMusicOutput(c.music, c.headless, c.wav, MakeSoundCard, &setup);
    EXPECT_EQ(setup.enabled, c.music) << c.what;
    EXPECT_EQ(output.device != nullptr, c.device) << c.what;
    EXPECT_EQ(setup.device, output.device.get()) << c.what << ": start-up plays through what the run keeps";
    EXPECT_EQ(output.capture != nullptr, c.capture) << c.what;
    if (c.capture) {
      EXPECT_EQ(static_cast<platform::AudioDevice*>(output.capture), output.device.get()) << c.what;
    }
    EXPECT_EQ(soundCardsMade, c.soundCard ? 1 : 0) << c.what;
    EXPECT_EQ(setup.feederThread, c.feederThread) << c.what;
  }
}

}  // namespace
