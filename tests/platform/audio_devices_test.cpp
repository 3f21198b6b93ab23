// The silent audio devices the intro plays through when there is no sound card to hear: the null
// device's position on a clock it is given, and the capture device's recording.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/audio.h"
#include "platform/capture/capture_audio.h"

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

}  // namespace
