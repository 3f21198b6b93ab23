// The intro run as people run it, where it used to go wrong: without a display, stopped by a
// signal while writing its music, with its trace on standard output, and with bad options.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef VANTREL_EXE

namespace {

namespace fs = std::filesystem;

class UserRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vantrel-user-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs the intro through the shell (environment changes first); stdout and stderr are kept.
  int Run(const std::string& arguments, const std::string& environment = "") {
    const auto start = std::chrono::steady_clock::now();
    const std::string command = "cd " + dir.string() + " && timeout 20 env " + environment + " " + VANTREL_EXE + " " +
                                arguments + " >" + (dir / "out.txt").string() + " 2>" + (dir / "err.txt").string();
    const int status = std::system(command.c_str());
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out = Read(dir / "out.txt");
    errors = Read(dir / "err.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  static size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

  fs::path dir;
  std::string out;
  std::string errors;
  double seconds = 0.0;
};

TEST_F(UserRun, WithoutAUsableDisplayItFailsAtOnceWithOneLine) {
  // An X display number with no server behind it.
  int unused = 87;
  while (fs::exists("/tmp/.X11-unix/X" + std::to_string(unused))) ++unused;
  const std::string noDisplay = "-u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy";
  for (const std::string& environment : {noDisplay, noDisplay + " DISPLAY=:" + std::to_string(unused)}) {
    EXPECT_EQ(Run("--windowed", environment), 1) << environment << ": " << errors;
    EXPECT_LT(seconds, 5.0) << environment;
    EXPECT_EQ(Lines(errors), 1u) << errors;
    EXPECT_EQ(errors.rfind("vantrel: ", 0), 0u) << errors;
    EXPECT_NE(errors.find("display"), std::string::npos) << errors;
  }
}

// The WAV's own sizes against the file's.
struct WavSizes {
  uint32_t riff = 0;
  uint32_t data = 0;
  uintmax_t file = 0;
};

WavSizes ReadWavSizes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> h(44);
  in.read(reinterpret_cast<char*>(h.data()), 44);
  auto u32 = [&h](size_t at) { return uint32_t(h[at]) | uint32_t(h[at + 1]) << 8 | uint32_t(h[at + 2]) << 16 | uint32_t(h[at + 3]) << 24; };
  return WavSizes{u32(4), u32(40), fs::file_size(path)};
}

TEST_F(UserRun, ASignalFinishesTheWavOfAHeadlessRun) {
  struct Case {
    int signal;
    int status;  // what the run ends with
  } cases[] = {{SIGINT, 0}, {SIGTERM, 0}, {SIGHUP, 0}, {SIGKILL, -1}};
  for (const Case& c : cases) {
    const fs::path wav = dir / ("music-" + std::to_string(c.signal) + ".wav");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      execl(VANTREL_EXE, VANTREL_EXE, "--headless", "--wav", wav.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Long enough for some music to be written, whatever the machine's speed.
    for (int i = 0; i < 100 && (!fs::exists(wav) || fs::file_size(wav) < 200000); ++i) usleep(50000);
    kill(child, c.signal);
    int status = 0;
    waitpid(child, &status, 0);
    if (c.status >= 0) {
      ASSERT_TRUE(WIFEXITED(status)) << "signal " << c.signal;
      EXPECT_EQ(WEXITSTATUS(status), c.status) << "ends like Escape: signal " << c.signal;
    }
    const WavSizes sizes = ReadWavSizes(wav);
    EXPECT_GT(sizes.data, 100000u) << "signal " << c.signal;
    if (c.status >= 0) {
      EXPECT_EQ(sizes.data + 44u, sizes.file) << "the header holds every byte: signal " << c.signal;
    } else {
      // Killed outright: at most the last block written is missing from the header.
      EXPECT_LE(sizes.data + 44u, sizes.file);
      EXPECT_LE(sizes.file - 44u - sizes.data, 88400u * 4) << "at most one ring's worth";
    }
    EXPECT_EQ(sizes.riff, sizes.data + 36u);
  }
}

TEST_F(UserRun, TraceToStandardOutput) {
  ASSERT_EQ(Run("--headless --frames 3 --no-audio --trace -"), 0) << errors;
  EXPECT_EQ(Lines(out), 3u) << out;
  EXPECT_EQ(out.rfind("1 ", 0), 0u) << out;
  EXPECT_FALSE(fs::exists(dir / "-")) << "no file named -";
}

TEST_F(UserRun, BadOptionsAreOneLineWithStatusTwo) {
  struct Case {
    const char* arguments;
    const char* line;
  } cases[] = {
      {"--scale 0", "vantrel: --scale: expected 1..8, got 0 (see --help)\n"},
      {"--scale abc", "vantrel: --scale: expected 1..8, got abc (see --help)\n"},
      {"--frames -3", "vantrel: --frames: expected 0..1099511627776, got -3 (see --help)\n"},
      {"--record x.mp4 --fps 0", "vantrel: --fps: expected 1..240, got 0 (see --help)\n"},
      {"--bogus", "vantrel: unknown option --bogus (see --help)\n"},
      {"--wav", "vantrel: --wav: expected FILE, got nothing (see --help)\n"},
      {"--scale ''", "vantrel: --scale: expected 1..8, got nothing (see --help)\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.arguments), 2) << c.arguments;
    EXPECT_EQ(errors, c.line);
  }
  ASSERT_EQ(Run("--help"), 0);
  EXPECT_EQ(out.find("INT"), std::string::npos) << "the help speaks of N, FILE, DIR: " << out;
  EXPECT_EQ(out.find("1099511627776"), std::string::npos) << out;
  EXPECT_NE(out.find("Exit status"), std::string::npos) << out;
}

// Each option's name line holds its name and value only (CLI11 would put "Excludes: --record"
// there, after --windowed, and push the description to a line of its own); what an option cannot
// go with ends its description; --version comes after the options that run the intro.
TEST_F(UserRun, HelpKeepsEachOptionToOneLineWithVersionLast) {
  ASSERT_EQ(Run("--help"), 0);
  EXPECT_EQ(out.find("Excludes"), std::string::npos) << out;
  EXPECT_EQ(out.find("Needs"), std::string::npos) << out;
  std::string lastOption;
  size_t from = 0;
  for (size_t end; (end = out.find('\n', from)) != std::string::npos; from = end + 1) {
    const std::string line = out.substr(from, end - from);
    if (line.rfind("  -", 0) != 0) continue;
    lastOption = line;
    EXPECT_NE(line.find("  ", 2), std::string::npos) << "a name line without its description: " << line;
  }
  EXPECT_EQ(lastOption.rfind("  --version ", 0), 0u) << lastOption;
  // The option's line, from its name: its description follows on the same line.
  const auto lineOf = [this](const std::string& name) {
    const size_t at = out.find("\n  " + name + " ");
    return at == std::string::npos ? std::string() : out.substr(at + 1, out.find('\n', at + 1) - at - 1);
  };
  EXPECT_NE(lineOf("--windowed").find("Run in a 640 x 480 window instead of full-screen; not with --record"),
            std::string::npos)
      << out;
  EXPECT_NE(lineOf("--no-audio").find("Run silent: no sound device, no music; not with --wav"), std::string::npos) << out;
  EXPECT_NE(lineOf("--fps N").find("; only with --record"), std::string::npos) << out;
}

// No sound card: one line of ours with the way to run silent, none of the sound library's own.
TEST_F(UserRun, WithoutASoundCardItSaysSoOnceAndSuggestsNoAudio) {
  const char* machines[] = {"SDL_AUDIODRIVER=alsa AUDIODEV=hw:97",  // ALSA naming a card that is not there
                            "SDL_AUDIODRIVER=nosuchdriver"};
  for (const char* machine : machines) {
    EXPECT_EQ(Run("--windowed --frames 30", std::string("SDL_VIDEODRIVER=dummy ") + machine), 1) << machine;
    EXPECT_EQ(Lines(errors), 1u) << machine << ": " << errors;
    EXPECT_EQ(errors.rfind("vantrel: cannot open the audio output: ", 0), 0u) << errors;
    EXPECT_NE(errors.find("(--no-audio runs without sound)"), std::string::npos) << errors;
  }
  EXPECT_EQ(Run("--windowed --frames 30 --no-audio", "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=nosuchdriver"), 0) << errors;
}

TEST_F(UserRun, IgnoredScaleIsSaidAndFailuresNameTheReason) {
  ASSERT_EQ(Run("--headless --frames 1 --no-audio --scale 2"), 0) << errors;
  EXPECT_EQ(errors, "vantrel: --scale is ignored with --headless\n");
  EXPECT_EQ(Run("--headless --frames 1 --no-audio --trace missing/trace.txt"), 1);
  EXPECT_EQ(errors, "vantrel: cannot write missing/trace.txt: No such file or directory\n");
  std::ofstream(dir / "plain") << "a file, not a folder";
  EXPECT_EQ(Run("--headless --frames 1 --wav plain/music.wav"), 1);
  EXPECT_NE(errors.find("plain/music.wav: Not a directory"), std::string::npos) << errors;
}

}  // namespace

#endif
