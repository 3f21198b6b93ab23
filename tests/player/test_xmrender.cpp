// The xmrender tool, run as a separate process on modules written by the XM writer: the WAV it
// writes, how long it renders, and its exit codes for bad modules and bad command lines.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/xm_writer.h"

namespace {

namespace fs = std::filesystem;

class XmRender : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* binaryDir = std::getenv("VANTREL_BINARY_DIR");
    if (binaryDir == nullptr) GTEST_SKIP() << "VANTREL_BINARY_DIR is not set";
    tool = fs::path(binaryDir) / "tools" / "xmrender";
    if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not built";
    dir = fs::temp_directory_path() /
          ("xmrender_test_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }

  fs::path writeModule(const xmtest::XmModule& module, const char* name = "in.xm") {
    const std::vector<uint8_t> bytes = xmtest::writeXm(module);
    const fs::path path = dir / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // Runs xmrender with the arguments; returns its exit code, stderr in `errors`.
  int run(const std::string& arguments) {
    const fs::path err = dir / "stderr.txt";
    const std::string command = tool.string() + " " + arguments + " 2>" + err.string() + " >/dev/null";
    const int status = std::system(command.c_str());
    std::ifstream in(err);
    errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  struct Wav {
    uint32_t rate = 0;
    uint16_t channels = 0;
    uint16_t bits = 0;
    uint32_t dataBytes = 0;
    uintmax_t fileBytes = 0;
  };

  Wav readWav(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> h(44);
    in.read(reinterpret_cast<char*>(h.data()), 44);
    auto u32 = [&h](size_t at) {
      return uint32_t(h[at]) | uint32_t(h[at + 1]) << 8 | uint32_t(h[at + 2]) << 16 |
             uint32_t(h[at + 3]) << 24;
    };
    EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(h.begin() + 8, h.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(h[20], 1) << "PCM";
    Wav w;
    w.channels = static_cast<uint16_t>(h[22] | h[23] << 8);
    w.rate = u32(24);
    w.bits = static_cast<uint16_t>(h[34] | h[35] << 8);
    w.dataBytes = u32(40);
    w.fileBytes = fs::file_size(path);
    return w;
  }

  fs::path tool;
  fs::path dir;
  std::string errors;
};

TEST_F(XmRender, FixedLength) {
  const fs::path in = writeModule(xmtest::simpleModule());
  ASSERT_EQ(run(in.string() + " -o " + (dir / "out.wav").string() + " --seconds 1.5"), 0) << errors;
  const Wav w = readWav(dir / "out.wav");
  EXPECT_EQ(w.rate, 44100u);
  EXPECT_EQ(w.channels, 2);
  EXPECT_EQ(w.bits, 16);
  EXPECT_EQ(w.dataBytes, 66150u * 4) << "1.5 s of stereo 16-bit frames";
  EXPECT_EQ(w.fileBytes, 44u + w.dataBytes);

  ASSERT_EQ(run(in.string() + " -o " + (dir / "low.wav").string() + " --seconds 1 --rate 22050"), 0);
  EXPECT_EQ(readWav(dir / "low.wav").rate, 22050u);
  EXPECT_EQ(readWav(dir / "low.wav").dataBytes, 22050u * 4);
}

TEST_F(XmRender, OnceThroughEndsAtTheFirstRepeatedRow) {
  // Two orders; the second pattern jumps back to order 0 on its row 1 (B00), so row 0 of order 0
  // comes back after 4 + 2 rows of 6 ticks of 882 frames: 31752 frames.
  xmtest::XmModule m = xmtest::simpleModule();
  m.orders = {0, 1};
  xmtest::XmPattern back;
  back.rows = 4;
  back.notes.resize(8);
  back.notes[2] = {0, 0, 0, 0x0B, 0x00};
  m.patterns.push_back(back);
  const fs::path in = writeModule(m);
  ASSERT_EQ(run(in.string() + " -o " + (dir / "out.wav").string()), 0) << errors;
  EXPECT_EQ(readWav(dir / "out.wav").dataBytes, 31752u * 4);
}

TEST_F(XmRender, ModulesThatCannotBeLoaded) {
  xmtest::XmModule bad = xmtest::simpleModule();
  bad.badMagic = true;
  const fs::path in = writeModule(bad, "bad.xm");
  EXPECT_EQ(run(in.string() + " -o " + (dir / "out.wav").string()), 1);
  EXPECT_NE(errors.find("bad.xm"), std::string::npos) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << "one line: " << errors;

  EXPECT_EQ(run((dir / "missing.xm").string() + " -o " + (dir / "out.wav").string()), 1);
  EXPECT_NE(errors.find("missing.xm"), std::string::npos) << errors;
}

TEST_F(XmRender, UsageErrors) {
  const fs::path in = writeModule(xmtest::simpleModule());
  const std::string out = " -o " + (dir / "out.wav").string();
  EXPECT_EQ(run(""), 2) << "no input";
  EXPECT_EQ(run(in.string()), 2) << "no output";
  EXPECT_EQ(run(in.string() + out + " --rate 100"), 2) << "rate out of range";
  EXPECT_EQ(run(in.string() + out + " --seconds -1"), 2) << "negative length";
  EXPECT_EQ(run(in.string() + out + " --bogus"), 2) << "unknown option";
  EXPECT_EQ(run("--help"), 0);
}

}  // namespace
