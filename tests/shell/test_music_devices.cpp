// The silent audio devices the intro plays through when there is no sound card to hear: the null
// device's position on a clock it is given, and the capture device's recording; then the intro's
// own module played by the real feeder thread against the real clock, and a whole run with it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/audio.h"
#include "platform/presenter.h"
#include "player/builtin/resource_source.h"
#include "shell/music.h"
#include "shell/shell.h"

using namespace vantrel;

namespace {

namespace fs = std::filesystem;

// A clock the test moves by hand.
struct HandClock {
  uint32_t now = 0;
  platform::MillisecondClock clock() {
    return [this] { return now; };
  }
};

TEST(NullAudioDevice, PositionFollowsTheClock) {
  HandClock time;
  time.now = 0xFFFFF000u;  // the clock wraps 4096 ms after play starts
  auto device = platform::CreateNullAudioDevice(time.clock());
  std::string error;
  EXPECT_FALSE(device->Open(0, &error));
  EXPECT_FALSE(error.empty());
  ASSERT_TRUE(device->Open(44100, &error));
  std::vector<int16_t> ring(88400 * 2);
  EXPECT_EQ(device->BytesPlayed(), 0u) << "nothing plays before the ring is handed over";
  device->PlayLoop(ring.data(), 88400);
  EXPECT_EQ(device->BytesPlayed(), 0u);
  time.now += 16;
  EXPECT_EQ(device->BytesPlayed(), 705u * 4) << "16 ms at 44.1 frames per ms: 705.6, whole frames only";
  time.now += 9584;  // 9.6 s in all, across the clock's wrap
  EXPECT_EQ(device->BytesPlayed(), 423360u * 4);
  // 2^32 bytes are 24 347.9 s of sound: the byte counter wraps like a device's.
  time.now += 24347000;
  const uint64_t frames = (9600ull + 24347000) * 441 / 10;
  EXPECT_EQ(device->BytesPlayed(), static_cast<uint32_t>(frames * 4));
  device->Reset();
  EXPECT_EQ(device->BytesPlayed(), 0u) << "a reset device plays nothing";
  device->PlayLoop(ring.data(), 88400);
  time.now += 1000;
  EXPECT_EQ(device->BytesPlayed(), 44100u * 4) << "played afresh from 0";
  device->Close();
}

class CaptureDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vantrel-capture-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  static std::vector<uint8_t> Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  static uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
  }

  fs::path dir;
};

TEST_F(CaptureDevice, RecordsWhatWasPlayedBeforeItIsOverwritten) {
  HandClock time;
  const fs::path path = dir / "out.wav";
  platform::CaptureAudioDevice capture(path.string(), platform::CreateNullAudioDevice(time.clock()));
  std::string error;
  ASSERT_TRUE(capture.Open(8000, &error)) << error;
  // A ring of 100 frames at 8000 Hz (12.5 ms), every value its own index so a slip shows.
  std::vector<int16_t> ring(200);
  for (int i = 0; i < 200; ++i) ring[i] = static_cast<int16_t>(i);
  capture.PlayLoop(ring.data(), 100);
  time.now = 10;  // 80 frames played
  EXPECT_EQ(capture.BytesPlayed(), 320u);
  EXPECT_EQ(capture.framesWritten(), 80u);
  // The player now rewrites what was played; the recording already holds the old values.
  for (int i = 0; i < 160; ++i) ring[i] = static_cast<int16_t>(1000 + i);
  time.now = 20;  // 160 frames: the last 20 of the first lap, then 60 of the new values
  capture.BytesPlayed();
  time.now = 25;  // 200 frames; Close records up to here
  capture.Close();
  EXPECT_TRUE(capture.error().empty()) << capture.error();

  const std::vector<uint8_t> file = Read(path);
  ASSERT_EQ(file.size(), 44u + 200 * 4);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
  EXPECT_EQ(Le32(file, 4), 36u + 800) << "RIFF size: the rest of the file";
  EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(Le32(file, 20), 1u | 2u << 16) << "PCM, two channels";
  EXPECT_EQ(Le32(file, 24), 8000u);
  EXPECT_EQ(Le32(file, 28), 32000u) << "4 bytes per frame";
  EXPECT_EQ(Le32(file, 32), 4u | 16u << 16) << "4-byte frames of 16-bit samples";
  EXPECT_EQ(Le32(file, 40), 800u);
  std::vector<int16_t> expected;
  for (int i = 0; i < 160; ++i) expected.push_back(static_cast<int16_t>(i));          // lap 1, old
  for (int i = 160; i < 200; ++i) expected.push_back(static_cast<int16_t>(i));        // lap 1, old
  for (int i = 0; i < 120; ++i) expected.push_back(static_cast<int16_t>(1000 + i));   // lap 2, new
  for (int i = 120; i < 160; ++i) expected.push_back(static_cast<int16_t>(1000 + i));
  for (int i = 160; i < 200; ++i) expected.push_back(static_cast<int16_t>(i));
  std::vector<int16_t> recorded(400);
  std::memcpy(recorded.data(), file.data() + 44, 800);
  EXPECT_EQ(recorded, expected);
}

TEST_F(CaptureDevice, UnwritableFileFailsToOpen) {
  HandClock time;
  platform::CaptureAudioDevice capture((dir / "no-such-dir" / "out.wav").string(),
                                       platform::CreateNullAudioDevice(time.clock()));
  std::string error;
  EXPECT_FALSE(capture.Open(44100, &error));
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
}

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
  options.audioDevice = device.get();
  options.feederThread = true;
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
  options.audioDevice = &device;
  const RunResult result = RunProgram(&view, options);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.failure, "cannot open the audio output: no sound card");
  EXPECT_EQ(result.framesRendered, 0);

  // Without music nothing is opened and the run goes on silent.
  ResetProgramState();
  options.music = false;
  const RunResult silent = RunProgram(&view, options);
  EXPECT_EQ(silent.exitCode, 0);
  EXPECT_EQ(silent.framesRendered, 5);
  EXPECT_EQ(song, nullptr);
}

}  // namespace
