// The silent audio devices the intro plays through when there is no sound card to hear: the null
// device's position on a clock it is given, and the capture device's recording.
#include <gtest/gtest.h>

#include <chrono>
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

TEST(DropoutClock, JudgesUnderrunsFromTiming) {
  // At 1000 frames a second a frame is a millisecond. Each case is a run of notes: at `ms` the
  // device has been given (or has played) `frames`; a device that holds 50 ms.
  struct Note {
    int ms;
    uint64_t frames;
  };
  auto steady = [](int from, int to, int frameOffset) {
    std::vector<Note> notes;
    for (int t = from; t <= to; t += 10) notes.push_back({t, static_cast<uint64_t>(t + frameOffset)});
    return notes;
  };
  auto join = [](std::vector<Note> a, const std::vector<Note>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    std::vector<Note> notes;
    uint32_t dropouts;
    const char* why;
  } cases[] = {
      {steady(0, 2000, 0), 0, "sound handed over as fast as it plays"},
      {join({{0, 0}, {1, 20}, {2, 40}}, steady(10, 2000, 50)), 0, "filled at once, then kept full"},
      {join(join(steady(0, 100, 0), {{140, 110}, {141, 120}, {142, 130}, {143, 140}}), steady(150, 400, 0)), 0,
       "held up 30 ms past its time (less than it holds), then refilled at once"},
      {join(steady(0, 100, 0), steady(170, 400, -60)), 1,
       "held up 60 ms past its time: it ran dry once, and went on 10 ms late with no further count"},
      {join(join(steady(0, 100, 0), steady(170, 400, -60)), steady(480, 700, -130)), 2, "and again"},
  };
  for (const Case& c : cases) {
    platform::DropoutClock judge;
    judge.Start(1000, std::chrono::milliseconds(50));
    const auto zero = platform::DropoutClock::Clock::now();
    uint32_t seen = 0;
    for (const Note& n : c.notes) seen += judge.Note(zero + std::chrono::milliseconds(n.ms), n.frames) ? 1 : 0;
    EXPECT_EQ(judge.count(), c.dropouts) << c.why;
    EXPECT_EQ(seen, c.dropouts) << c.why;
  }

  // A sound card whose clock runs 0.05 % slow takes sound 0.3 s behind the clock after ten minutes,
  // which is no dropout; a pause (Restart) of any length is none either.
  platform::DropoutClock judge;
  judge.Start(1000, std::chrono::milliseconds(50));
  const auto zero = platform::DropoutClock::Clock::now();
  for (int t = 0; t <= 600000; t += 10) judge.Note(zero + std::chrono::milliseconds(t), static_cast<uint64_t>(t * 0.9995));
  EXPECT_EQ(judge.count(), 0u);
  judge.Restart();
  judge.Note(zero + std::chrono::milliseconds(700000), 599700);
  judge.Note(zero + std::chrono::milliseconds(700010), 599710);
  EXPECT_EQ(judge.count(), 0u);
  judge.Start(1000, std::chrono::milliseconds(50));
  EXPECT_EQ(judge.count(), 0u) << "counted afresh from Start";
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
