// The intro binary run headless, as a user or a script would: deterministic frames, the state
// changes on the frames the timeline promises, and clean handling of bad options.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/frame_dump.h"

#ifdef VANTREL_EXE

namespace {

namespace fs = std::filesystem;

int RunIntro(const std::string& arguments) {
  // A hung intro must fail the test, not hold it: every run gets two minutes at most.
  const std::string command = "timeout 120 " + std::string(VANTREL_EXE) + " " + arguments + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Decodes an 8-bit RGB PNG into rows of 3 × width bytes.
std::vector<std::vector<uint8_t>> ReadPng(const fs::path& path) {
  std::vector<std::vector<uint8_t>> rows;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return rows;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return {};
  }
  png_init_io(png, file);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  rows.assign(height, std::vector<uint8_t>(width * 3));
  for (auto& row : rows) png_read_row(png, row.data(), nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return rows;
}

struct TraceLine {
  int frame;
  unsigned state;
};

std::vector<TraceLine> ReadTrace(const fs::path& path) {
  std::vector<TraceLine> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    TraceLine t{};
    if (std::sscanf(line.c_str(), "%d %u", &t.frame, &t.state) == 2) lines.push_back(t);
  }
  return lines;
}

class HeadlessRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vantrel-headless-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(HeadlessRun, SameCommandWritesByteIdenticalFrames) {
  ASSERT_EQ(RunIntro("--headless --frames 160 --dump-frames " + (dir / "a").string()), 0);
  ASSERT_EQ(RunIntro("--headless --frames 160 --dump-frames " + (dir / "b").string()), 0);
  int compared = 0;
  for (int frame = 1; frame <= 160; ++frame) {
    const std::string name = app::FramePath("", frame).substr(1);
    const std::string a = ReadFile(dir / "a" / name);
    ASSERT_FALSE(a.empty()) << name;
    ASSERT_EQ(a, ReadFile(dir / "b" / name)) << name;
    ++compared;
  }
  EXPECT_EQ(compared, 160);
  EXPECT_FALSE(fs::exists(dir / "a" / "frame-00161.png"));

  // The logo comes to rest at x = 0 on frame 114: its band (rows 100–161, below the top fire)
  // changes from frame 113 to 114 and then stays put while the object approaches behind it.
  const auto f113 = ReadPng(dir / "a" / "frame-00113.png");
  const auto f114 = ReadPng(dir / "a" / "frame-00114.png");
  const auto f153 = ReadPng(dir / "a" / "frame-00153.png");
  ASSERT_EQ(f114.size(), 480u);
  ASSERT_EQ(f114[0].size(), 640u * 3);
  bool moved = false;
  for (int y = 100; y < 162; ++y) {
    moved = moved || f113[y] != f114[y];
    EXPECT_EQ(f114[y], f153[y]) << "row " << y;
  }
  EXPECT_TRUE(moved);
}

TEST_F(HeadlessRun, StatesChangeOnTheDescribedFrames) {
  ASSERT_EQ(RunIntro("--headless --frames 700 --trace " + (dir / "trace.txt").string()), 0);
  const auto trace = ReadTrace(dir / "trace.txt");
  ASSERT_EQ(trace.size(), 700u);
  auto stateOf = [&](int frame) { return trace[frame - 1].state; };
  EXPECT_EQ(stateOf(113), 0u);  // the logo slides for 113 frames
  EXPECT_EQ(stateOf(114), 1u);  // at rest from frame 114, with the object
  EXPECT_EQ(stateOf(153), 1u);  // 40 frames of approach
  EXPECT_EQ(stateOf(154), 2u);  // then the scroller
  // The first caption comes once the scroller reports its text gone by, and lasts 218 frames.
  int firstCaption = 0;
  for (const TraceLine& t : trace)
    if (t.state == 6) {
      firstCaption = t.frame;
      break;
    }
  EXPECT_EQ(firstCaption, 154 + 292);
  EXPECT_EQ(stateOf(firstCaption + 217), 6u);
  EXPECT_EQ(stateOf(firstCaption + 218), 7u);
}

TEST(HeadlessOptions, BadOptionsPrintUsageAndExitTwo) {
  for (const char* arguments : {"--frames", "--frames -3", "--frames abc", "--scale 0", "--no-such-option", "extra"}) {
    EXPECT_EQ(RunIntro(std::string("--headless ") + arguments), 2) << arguments;
  }
  EXPECT_EQ(RunIntro("--help"), 0);
  EXPECT_EQ(RunIntro("--version"), 0);
  EXPECT_EQ(RunIntro("--headless --frames 0"), 0);
}

}  // namespace

#endif
