// The intro binary run headless with --wav, as a user would record its music: the recording spans
// the frames' virtual time, is audible and unclipped, the same on every run, and sample for sample
// what the player renders offline from the linked module.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "player/builtin/resource_source.h"
#include "player/loader.h"
#include "player/player.h"

#ifdef VANTREL_EXE

using namespace vantrel;

namespace {

namespace fs = std::filesystem;

int RunIntro(const std::string& arguments) {
  const std::string command = "timeout 120 " + std::string(VANTREL_EXE) + " " + arguments + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

class MusicRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vantrel-music-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(MusicRun, WavHoldsTheFramesSpanOfMusicAsRenderedOffline) {
  ASSERT_EQ(RunIntro("--headless --frames 600 --wav " + (dir / "a.wav").string()), 0);
  const std::vector<uint8_t> file = ReadFile(dir / "a.wav");
  ASSERT_GE(file.size(), 44u);
  EXPECT_EQ(Le32(file, 24), 44100u);
  EXPECT_EQ(Le32(file, 20), 1u | 2u << 16) << "PCM, stereo";
  EXPECT_EQ(Le32(file, 32), 4u | 16u << 16) << "16-bit samples";
  const uint32_t dataBytes = Le32(file, 40);
  ASSERT_EQ(dataBytes, file.size() - 44);

  // 600 frames at 16 ms of virtual time each: 9.6 s, 423 360 frames, give or take one 884-frame
  // block of the ring.
  const int64_t frames = dataBytes / 4;
  EXPECT_NEAR(static_cast<double>(frames), 423360.0, 884.0);
  std::vector<int16_t> recorded(static_cast<size_t>(frames) * 2);
  std::memcpy(recorded.data(), file.data() + 44, recorded.size() * 2);

  // Audible, and nowhere at the 16-bit limits (a clipped mix would pile up there).
  int peak = 0;
  double squares = 0;
  int64_t atLimit = 0;
  for (int16_t v : recorded) {
    peak = std::max(peak, std::abs(static_cast<int>(v)));
    squares += static_cast<double>(v) * v;
    atLimit += v == 32767 || v == -32768;
  }
  const double rms = std::sqrt(squares / static_cast<double>(recorded.size()));
  EXPECT_GT(peak, 3000);
  EXPECT_GT(rms, 300.0);
  EXPECT_EQ(atLimit, 0);

  // The linked module, rendered offline over the same span.
  std::string why;
  ModuleStream* stream = streamOpen(resourceSource(), "wexa#02x.xm");
  Song* track = loadSongFrom(stream, &why);
  streamClose(stream);
  ASSERT_NE(track, nullptr) << why;
  Player player;
  ASSERT_TRUE(player.begin(track, 44100));
  std::vector<int16_t> offline(recorded.size());
  player.render(offline.data(), frames);
  player.end();
  releaseSong(track);
  int64_t firstDifference = -1;
  for (size_t i = 0; i < offline.size() && firstDifference < 0; ++i) {
    if (offline[i] != recorded[i]) firstDifference = static_cast<int64_t>(i / 2);
  }
  EXPECT_EQ(firstDifference, -1) << "first differing frame";

  // The same command records the same bytes.
  ASSERT_EQ(RunIntro("--headless --frames 600 --wav " + (dir / "b.wav").string()), 0);
  EXPECT_TRUE(ReadFile(dir / "b.wav") == file);
}

TEST(MusicOptions, NoAudioAndWav) {
  EXPECT_EQ(RunIntro("--headless --frames 20 --no-audio"), 0) << "runs silent";
  EXPECT_EQ(RunIntro("--headless --frames 1 --no-audio --wav /dev/null"), 2) << "nothing to record";
  EXPECT_EQ(RunIntro("--headless --frames 1 --wav /nonexistent-dir/out.wav"), 1)
      << "the file cannot be written: the audio output cannot be opened";
}

}  // namespace

#endif
