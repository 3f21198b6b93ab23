// The intro's music through its devices: its own module played by the real feeder thread against
// the real clock, a whole run with it, and an output that cannot be had.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/audio.h"
#include "platform/headless/headless_presenter.h"
#include "player/builtin/resource_source.h"
#include "shell/globals.h"
#include "shell/music.h"
#include "shell/program.h"

using namespace vantrel;

namespace {

// The intro's module, played by the feeder thread against the real clock for a few hundred ms.
TEST(FeederThread, KeepsUpWithARealTimeDevice) {
  auto device = platform::CreateNullAudioDevice(platform::SteadyClockMilliseconds);
  setOutputDevice(device.get());
  setFeederThread(true);
  setModuleSource(resourceOpen, resourceClose, resourceRead, resourceSeek, resourceTell);
  ASSERT_TRUE(openOutput(44100)) << outputError();
  Song* track = loadSong("wexa#02x.xm");
  ASSERT_NE(track, nullptr) << loadSongError();
  ASSERT_TRUE(startPlayback(track));
  EXPECT_TRUE(feederThreadRunning());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(stopPlayback(track));
  EXPECT_FALSE(feederThreadRunning());
  EXPECT_TRUE(introPlayback.feederFinished);
  // About 300 ms played (13 230 frames); the thread polled every 5 ms and, at its last poll, had
  // rendered everything up to the block being played.
  const uint64_t played = introPlayback.outputFramesPlayed();
  EXPECT_GE(played, 44100u * 250 / 1000);
  EXPECT_EQ(introPlayer.writeBlock, static_cast<int32_t>(played % 88400 / 884));
  EXPECT_TRUE(freeSong(track));
  closeOutput();
  setOutputDevice(nullptr);
}

// A whole run with the real-time feeder: Escape (here the frame limit) ends it and no thread is
// left behind.
TEST(FeederThread, RunEndsWithTheThreadJoined) {
  ResetProgramState();
  auto device = platform::CreateNullAudioDevice(platform::SteadyClockMilliseconds);
  platform::HeadlessPresenter view;
  RunOptions options;
  options.frameLimit = 30;
  options.music.device = device.get();
  options.music.feederThread = true;
  const RunResult result = RunProgram(&view, options);
  EXPECT_EQ(result.exitCode, 0) << result.failure;
  EXPECT_FALSE(feederThreadRunning());
  EXPECT_EQ(song, nullptr);
  EXPECT_EQ(introPlayer.ring, nullptr) << "the device was closed and its ring released";
}

// An audio output that cannot be had ends start-up, and says so.
class BrokenDevice : public platform::AudioDevice {
 public:
  bool Open(int, std::string* error) override {
    *error = "no sound card";
    return false;
  }
  void PlayLoop(const int16_t*, uint32_t) override {}
  uint32_t BytesPlayed() override { return 0; }
  void Reset() override {}
  void Close() override {}
};

TEST(MusicStartup, AudioOutputFailureEndsTheRun) {
  ResetProgramState();
  BrokenDevice device;
  platform::HeadlessPresenter view;
  RunOptions options;
  options.frameLimit = 5;
  options.music.device = &device;
  const RunResult result = RunProgram(&view, options);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.failure, "cannot open the audio output: no sound card");
  EXPECT_EQ(result.framesRendered, 0);

  // Without music nothing is opened and the run goes on silent.
  ResetProgramState();
  options.music.enabled = false;
  const RunResult silent = RunProgram(&view, options);
  EXPECT_EQ(silent.exitCode, 0);
  EXPECT_EQ(silent.framesRendered, 5);
  EXPECT_EQ(song, nullptr);
}

}  // namespace
