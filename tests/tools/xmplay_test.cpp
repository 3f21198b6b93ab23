// The xmplay tool, run in a pseudo-terminal through SDL's dummy audio driver (which plays at the
// real rate without a sound card): the header and the status line, its end after --seconds, q
// ending it at once with the terminal's settings restored, and its exit codes for a module that
// does not load and for a bad option.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/xm_writer.h"
#include "vantrel/vantrel.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Outcome {
  int status = -1;  // exit code, or -1 when killed or not ended
  std::string output;
  double seconds = 0.0;  // from start to exit
  bool echoRestored = false;
};

class XmPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* binaryDir = std::getenv("VANTREL_BINARY_DIR");
    if (binaryDir == nullptr) GTEST_SKIP() << "VANTREL_BINARY_DIR is not set";
    tool = fs::path(binaryDir) / "tools" / "xmplay";
    if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not built";
    dir = fs::temp_directory_path() / ("xmplay_test_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    module = dir / "fixture.xm";
    xmtest::XmModule m = xmtest::simpleModule();
    m.name = "Fixture Tune";
    const std::vector<uint8_t> bytes = xmtest::writeXm(m);
    std::ofstream(module, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }

  // Runs xmplay on a new pseudo-terminal (stdin, stdout and stderr) with SDL's dummy audio. When
  // `key` is set it is typed once `sendAfter` appears in the output. Gives up after 20 s.
  Outcome run(const std::vector<std::string>& arguments, char key = 0, const std::string& sendAfter = "",
              unsigned short columns = 0) {
    return runKeys(arguments, key != 0 ? std::vector<Step>{{sendAfter, 0.0, std::string(1, key)}} : std::vector<Step>{},
                   columns);
  }

  // Keys typed one after another: each once `after` has appeared in the output and `wait` seconds
  // have passed since the step before.
  struct Step {
    std::string after;
    double wait = 0.0;
    std::string keys;
  };
  Outcome runKeys(const std::vector<std::string>& arguments, const std::vector<Step>& steps, unsigned short columns = 0) {
    const char key = steps.empty() ? 0 : steps.back().keys[0];
    size_t step = 0;
    auto stepAt = Clock::now();
    Outcome result;
    int master = -1;
    const auto start = Clock::now();
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    const pid_t child = forkpty(&master, nullptr, nullptr, columns != 0 ? &size : nullptr);
    if (child < 0) {
      ADD_FAILURE() << "forkpty failed";
      return result;
    }
    if (child == 0) {
      setenv("SDL_AUDIODRIVER", diskAudio.empty() ? "dummy" : "disk", 1);
      if (!diskAudio.empty()) setenv("SDL_DISKAUDIOFILE", diskAudio.c_str(), 1);
      setenv("LANG", "C", 1);
      std::vector<char*> argv;
      std::string path = tool.string();
      argv.push_back(path.data());
      std::vector<std::string> copies = arguments;
      for (std::string& a : copies) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(path.c_str(), argv.data());
      _exit(127);
    }
    bool sent = steps.empty();
    int status = 0;
    bool ended = false;
    while (Clock::now() - start < std::chrono::seconds(20)) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) {
        char buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) result.output.append(buffer, static_cast<size_t>(n));
      }
      if (!sent && result.output.find(steps[step].after) != std::string::npos &&
          std::chrono::duration<double>(Clock::now() - stepAt).count() >= steps[step].wait) {
        // The terminal the child set up must have echo off while it plays.
        termios mode{};
        if (tcgetattr(master, &mode) == 0) {
          EXPECT_EQ(mode.c_lflag & ECHO, 0u) << "echo is off while playing";
        }
        const std::string& keys = steps[step].keys;
        if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
          ADD_FAILURE() << "cannot type into the terminal";
        }
        marks.push_back(result.output.size());
        stepAt = Clock::now();
        if (++step == steps.size()) {
          sent = true;
          keySent = Clock::now();
        }
      }
      if (!ended && waitpid(child, &status, WNOHANG) == child) {
        ended = true;
        result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (sent && key != 0) {
          secondsAfterKey = std::chrono::duration<double>(Clock::now() - keySent).count();
        }
        // Drain what is left, then look at the terminal as the child left it.
        for (;;) {
          pollfd q{master, POLLIN, 0};
          if (poll(&q, 1, 50) <= 0) break;
          char buffer[4096];
          const ssize_t n = read(master, buffer, sizeof buffer);
          if (n <= 0) break;
          result.output.append(buffer, static_cast<size_t>(n));
        }
        termios mode{};
        result.echoRestored = tcgetattr(master, &mode) == 0 && (mode.c_lflag & ECHO) != 0;
        break;
      }
    }
    if (!ended) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ADD_FAILURE() << "xmplay did not end; output so far:\n" << result.output;
    } else if (WIFEXITED(status)) {
      result.status = WEXITSTATUS(status);
    }
    close(master);
    return result;
  }

  fs::path tool;
  fs::path dir;
  fs::path module;
  std::string diskAudio;          // when set: SDL's disk driver writes what is played here
  std::vector<size_t> marks;      // the output's length as each step's keys were typed
  Clock::time_point keySent;
  double secondsAfterKey = -1.0;
};

// The elapsed time on the last status line drawn, in seconds; -1 when there is none.
double lastElapsed(const std::string& output) {
  const size_t end = output.rfind(" |");
  if (end == std::string::npos) return -1.0;
  const size_t start = output.rfind(' ', end - 1);
  int minutes = 0, secondsPart = 0, tenths = 0;
  if (std::sscanf(output.c_str() + start + 1, "%d:%d.%d", &minutes, &secondsPart, &tenths) != 3) return -1.0;
  return minutes * 60 + secondsPart + tenths / 10.0;
}

TEST_F(XmPlay, PlaysForTheGivenSecondsWithAStatusLine) {
  const Outcome r = run({module.string(), "--seconds", "2"});
  EXPECT_EQ(r.status, 0) << r.output;
  // The header: the module's name and its channel count.
  EXPECT_NE(r.output.find("Fixture Tune"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("2 channels"), std::string::npos) << r.output;
  // The status line is redrawn in place, and it reached the end of the two seconds.
  EXPECT_NE(r.output.find("\r"), std::string::npos);
  EXPECT_NE(r.output.find("order   0/1   pattern   0 row"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("speed  6 bpm 125"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("row   3/4"), std::string::npos) << "the rows go by:\n" << r.output;
  // It stops after 2 s played; the clock is where the song is: the fixture's 0.48 s are on their
  // fifth time through, 0.08 s in (to the tenth, give or take the last poll of the keys).
  EXPECT_GE(lastElapsed(r.output), 0.0) << r.output;
  EXPECT_LE(lastElapsed(r.output), 0.2) << "2 s played, 4 times round the song:\n" << r.output;
  // Two channels of meter between the bars; the note in channel 0 shows on the meter.
  const size_t bar = r.output.rfind('|', r.output.rfind('|') - 1);
  ASSERT_NE(bar, std::string::npos);
  const std::string meter = r.output.substr(bar + 1, 2);
  EXPECT_NE(meter[0], '.') << "channel 0 plays: " << r.output.substr(bar, 4);
  EXPECT_GE(r.seconds, 2.0) << "the device's clock, not the feeder's lead, decides the time";
  EXPECT_LT(r.seconds, 10.0);
  EXPECT_TRUE(r.echoRestored);
}

TEST_F(XmPlay, StatusLineKeepsToTheTerminalWidth) {
  // Wider than its terminal, the line would wrap and each redraw would scroll the screen.
  xmtest::XmModule wide = xmtest::simpleModule();
  wide.channels = 32;
  wide.patterns[0].notes.resize(4 * 32);
  const std::vector<uint8_t> bytes = xmtest::writeXm(wide);
  std::ofstream(module, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  for (const unsigned short columns : {80, 40}) {
    const Outcome r = run({module.string(), "--seconds", "0.3"}, 0, "", columns);
    EXPECT_EQ(r.status, 0) << r.output;
    // Every status line drawn: from a carriage return to the erase that follows it.
    size_t longest = 0;
    size_t lines = 0;
    for (size_t from = r.output.find('\r'); from != std::string::npos; from = r.output.find('\r', from + 1)) {
      const size_t end = r.output.find_first_of("\033\r\n", from + 1);
      if (end == std::string::npos || r.output[end] != '\033' || end == from + 1) continue;
      longest = std::max(longest, end - from - 1);
      ++lines;
    }
    ASSERT_GT(lines, 0u) << r.output;
    if (columns == 80) {
      // 32 channels fit 80 columns: the compact line keeps every channel's meter.
      EXPECT_LE(longest, columns - 1u) << r.output;
      EXPECT_EQ(r.output.find(">\033[K"), std::string::npos) << "no channel is left out: " << r.output;
      EXPECT_NE(r.output.find("|\033[K"), std::string::npos) << r.output;
    } else {
      EXPECT_EQ(longest, columns - 1u) << r.output;
    }
  }
}

TEST_F(XmPlay, QEscapeOrCtrlCEndsItAtOnceAndRestoresTheTerminal) {
  // Ctrl-C typed into the terminal reaches it as SIGINT.
  for (const char key : {'q', '\x1b', '\x03'}) {
    secondsAfterKey = -1.0;
    const Outcome r = run({module.string()}, key, "bpm 125");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_GE(secondsAfterKey, 0.0);
    EXPECT_LT(secondsAfterKey, 1.0) << "the key ends playback at once";
    EXPECT_TRUE(r.echoRestored) << "echo is back on after the end";
    EXPECT_NE(r.output.find("\033[?25h"), std::string::npos) << "the cursor is shown again";
  }
}

TEST_F(XmPlay, LoopsEndItWhenTheSongComesRound) {
  // The fixture's one 4-row pattern at speed 6 lasts 0.48 s; two times round end just under 1 s
  // played, with the clock (where the song is) back at its start.
  const Outcome r = run({module.string(), "--loops", "2"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_GE(r.seconds, 0.96) << r.output;
  EXPECT_LT(r.seconds, 3.0) << r.output;
  EXPECT_GE(lastElapsed(r.output), 0.0) << r.output;
  EXPECT_LE(lastElapsed(r.output), 0.1) << r.output;
}

TEST_F(XmPlay, BadModuleAndBadOptions) {
  std::ofstream(dir / "junk.xm") << "not a module at all";
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* expected;
  } cases[] = {
      {{(dir / "junk.xm").string()}, 1, "not an XM module"},
      {{(dir / "missing.xm").string()}, 1, "missing.xm: No such file or directory"},
      {{module.string(), "--seconds", "-1"}, 2, "--seconds"},
      {{module.string(), "--loops", "zero"}, 2, "--loops"},
      {{module.string(), "--no-such-option"}, 2, "no-such-option"},
      {{}, 2, "xmplay: module is required (see --help)"},
      {{"--version"}, 0, "xmplay "},
      {{module.string(), "--gain", "30"}, 2, "xmplay: --gain: expected -100..24 dB, got 30 (see --help)"},
      {{module.string(), "--mute", "0"}, 2, "xmplay: --mute: expected channels 1..32 as a list such as 1,3,5-8, got 0"},
      {{module.string(), "--mono", "--stereo-separation", "50"}, 2, "xmplay: --stereo-separation excludes --mono"},
      {{module.string(), "--rate", "abc"}, 2, "xmplay: --rate: expected 8000..384000, got abc (see --help)"},
      {{module.string(), "--interpolation", "spline"}, 2,
       "xmplay: --interpolation: spline not in {nearest,linear,cubic,sinc} (see --help)"},
      {{module.string(), "--interpolation", "cubic", "--playback", "intro"}, 2,
       "xmplay: --interpolation: the intro's player (--playback intro) always interpolates linearly"},
      {{"--help"}, 0, "--loops"},
  };
  for (const Case& c : cases) {
    const Outcome r = run(c.arguments);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.expected), std::string::npos) << r.output;
    EXPECT_TRUE(r.echoRestored);
  }
  EXPECT_NE(run({"--version"}).output.find(std::string("xmplay ") + vantrel_version()), std::string::npos)
      << "the library's version";
}


// The fields of the last status line drawn in output[from, to).
struct Shown {
  int order = -1;
  int row = -1;
  std::string time;
  std::string meter;
};
Shown lastShown(const std::string& output, size_t from = 0, size_t to = std::string::npos) {
  const std::string part = output.substr(from, to == std::string::npos ? std::string::npos : to - from);
  Shown shown;
  const size_t at = part.rfind("\rorder");
  if (at == std::string::npos) return shown;
  const size_t end = part.find('\033', at);
  const std::string line = part.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
  int rows = 0, pattern = 0, orders = 0;
  std::sscanf(line.c_str(), "order %d/%d pattern %d row %d/%d", &shown.order, &orders, &pattern, &shown.row, &rows);
  const size_t bar = line.find(" |");
  const size_t timeEnd = line.compare(bar - 7, 7, " paused") == 0 ? bar - 7 : bar;
  const size_t timeStart = line.rfind(' ', timeEnd - 1);
  shown.time = line.substr(timeStart + 1, timeEnd - timeStart - 1);
  shown.meter = line.substr(bar + 2, line.size() - bar - 3);
  return shown;
}

TEST_F(XmPlay, ACutShortModulePlaysWithAWarningForTheTrackersAndFailsForTheIntro) {
  xmtest::XmModule m = xmtest::simpleModule();
  m.truncateTo = 336 + 9 + 3;  // the header, the pattern header and the first note
  const std::vector<uint8_t> bytes = xmtest::writeXm(m);
  const fs::path cut = dir / "cut.xm";
  std::ofstream(cut, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  Outcome r = run({cut.string(), "--seconds", "0.2"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("xmplay: " + cut.string() + ": warning: file ends inside pattern 0"), std::string::npos)
      << r.output;
  r = run({cut.string(), "--playback", "intro", "--seconds", "0.2"});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("xmplay: " + cut.string() + ": file ends inside pattern 0"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("warning"), std::string::npos) << r.output;
}

TEST_F(XmPlay, PauseHoldsThePosition) {
  // Space, a second's wait, then q: the time on the line stands still while paused.
  const Outcome r = runKeys({module.string()}, {{"bpm 125", 0.6, " "}, {"paused", 1.2, "q"}});
  EXPECT_EQ(r.status, 0) << r.output;
  ASSERT_EQ(marks.size(), 2u);
  const size_t settled = r.output.find("paused", marks[0]);
  ASSERT_NE(settled, std::string::npos) << r.output;
  // Lines drawn after the pause had settled in (the device holds at once) all show one time.
  const Shown early = lastShown(r.output, 0, r.output.find("\r", settled + 200));
  const Shown late = lastShown(r.output, 0, marks[1]);
  EXPECT_EQ(early.time, late.time) << r.output;
  EXPECT_EQ(early.row, late.row);
  EXPECT_NE(late.time.find("0:00.") , std::string::npos) << late.time;
}

TEST_F(XmPlay, NextModuleChangesTheHeader) {
  xmtest::XmModule second = xmtest::simpleModule();
  second.name = "Second Tune";
  const std::vector<uint8_t> bytes = xmtest::writeXm(second);
  const fs::path other = dir / "second.xm";
  std::ofstream(other, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const Outcome r = runKeys({module.string(), other.string(), "--loops", "100"},
                            {{"bpm 125", 0.3, "n"}, {"Second Tune", 0.3, "p"}, {"[1/2] Fixture Tune", 0.0, "n"},
                             {"[2/2] Second Tune", 0.3, "q"}});
  EXPECT_EQ(r.status, 0) << r.output;
  const size_t first = r.output.find("[1/2] Fixture Tune");
  const size_t next = r.output.find("[2/2] Second Tune");
  ASSERT_NE(first, std::string::npos) << r.output;
  ASSERT_NE(next, std::string::npos) << r.output;
  EXPECT_LT(first, next);
  EXPECT_NE(r.output.find("[1/2] Fixture Tune", next), std::string::npos) << "p went back: " << r.output;
}

TEST_F(XmPlay, AMutedChannelGoesSilentOnTheMeterAndInTheSound) {
  // SDL's disk driver plays in real time into a file: what the listener would hear.
  diskAudio = (dir / "heard.raw").string();
  const Outcome r = runKeys({module.string()}, {{"bpm 125", 0.8, "1"}, {"channel 1 muted", 1.0, "q"}});
  EXPECT_EQ(r.status, 0) << r.output;
  ASSERT_EQ(marks.size(), 2u);
  const Shown before = lastShown(r.output, 0, marks[0]);
  const Shown after = lastShown(r.output, 0, marks[1]);
  ASSERT_EQ(before.meter.size(), 2u) << r.output;
  EXPECT_NE(before.meter[0], '.') << "channel 1 sounds before";
  EXPECT_NE(before.meter[0], 'x');
  // Muted, it is marked so: not the '.' of channel 2, which is only silent.
  EXPECT_EQ(after.meter, "x.") << "and is muted after: " << r.output;
  // The sound: loud in its first half second, silent in its last quarter second.
  std::ifstream in(diskAudio, std::ios::binary);
  std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t frames = raw.size() / 4;
  ASSERT_GT(frames, 44100u) << "more than a second was played";
  const auto peak = [&raw](size_t from, size_t to) {
    int p = 0;
    for (size_t f = from; f < to; ++f) {
      int16_t v;
      std::memcpy(&v, raw.data() + 4 * f, 2);
      p = std::max(p, std::abs(static_cast<int>(v)));
    }
    return p;
  };
  EXPECT_GT(peak(4410, 22050), 1000);
  EXPECT_EQ(peak(frames - 11025, frames), 0);
}

// Seconds from a status line's time ("1:23.4/2:00": 83.4); -1 when there is none.
double shownSeconds(const Shown& shown) {
  int minutes = 0, wholeSeconds = 0, tenths = 0;
  if (std::sscanf(shown.time.c_str(), "%d:%d.%d", &minutes, &wholeSeconds, &tenths) != 3) return -1.0;
  return minutes * 60 + wholeSeconds + tenths / 10.0;
}

class XmPlayClock : public XmPlay {
 protected:
  // Four order positions of one 64-row pattern at speed 6 and 125 BPM: 7.68 s each, 30.72 s in
  // all, with a note on row 0.
  void SetUp() override {
    XmPlay::SetUp();
    if (IsSkipped()) return;
    xmtest::XmModule m = xmtest::simpleModule();
    m.orders = {0, 0, 0, 0};
    m.patterns[0].rows = 64;
    m.patterns[0].notes.resize(64 * 2);
    const std::vector<uint8_t> bytes = xmtest::writeXm(m);
    std::ofstream(module, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  static constexpr double orderSeconds = 7.68;
};

// The clock is where the song is, as played from its start, and it follows what is heard: from
// --start, after > (10 s on) and after << (typed at once: 20 s back from the first's target), each
// with the order position it stands in.
TEST_F(XmPlayClock, ShowsTheSongPositionAfterSeeksByTime) {
  const Outcome r = runKeys({module.string(), "--start", "0:12"},
                            {{"bpm 125", 0.5, ">"}, {"bpm 125", 1.0, "<<"}, {"bpm 125", 1.0, "q"}});
  EXPECT_EQ(r.status, 0) << r.output;
  ASSERT_EQ(marks.size(), 3u);
  const struct {
    size_t mark;
    double from, to;
    const char* what;
  } expected[] = {
      {0, 12.0, 12.9, "half a second after starting 12 s in"},
      {1, 22.4, 23.9, "a second after 10 s on"},
      {2, 3.4, 4.9, "a second after 20 s back"},
  };
  for (const auto& e : expected) {
    const Shown shown = lastShown(r.output, 0, marks[e.mark]);
    const double t = shownSeconds(shown);
    EXPECT_GE(t, e.from) << e.what << ": " << shown.time;
    EXPECT_LE(t, e.to) << e.what << ": " << shown.time;
    EXPECT_EQ(shown.order, static_cast<int>(t / orderSeconds)) << e.what << ": " << shown.time;
  }
}

// --start-order: the time at which the song first reaches that order position. And with --seconds,
// the clock when playing stops is the start and the time played (to the tenth, as the device has
// played it: the 200 ms rendered ahead do not show).
TEST_F(XmPlayClock, StartsAtTheOrdersTimeAndKeepsToWhatIsHeard) {
  Outcome r = runKeys({module.string(), "--start-order", "2"}, {{"bpm 125", 0.5, "q"}});
  EXPECT_EQ(r.status, 0) << r.output;
  ASSERT_EQ(marks.size(), 1u);
  const double atOrder = shownSeconds(lastShown(r.output, 0, marks[0]));
  EXPECT_GE(atOrder, 2 * orderSeconds) << r.output;
  EXPECT_LE(atOrder, 2 * orderSeconds + 0.9) << r.output;

  r = run({module.string(), "--start", "5", "--seconds", "2"});
  EXPECT_EQ(r.status, 0) << r.output;
  const double end = shownSeconds(lastShown(r.output));
  EXPECT_GE(end, 6.9) << r.output;
  EXPECT_LE(end, 7.1) << r.output;

  r = run({module.string(), "--start", "0:31"});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find(": --start 0:31: the song lasts 0:30.7 once through"), std::string::npos) << r.output;
  r = run({module.string(), "--start", "1:60"});
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("xmplay: --start: expected a time as seconds or m:ss, got 1:60 (see --help)"),
            std::string::npos)
      << r.output;
}

TEST_F(XmPlay, NoSoundCardIsOneLineWithoutTheLibrarysNoise) {
  // ALSA on a machine that may have no card: whatever happens, none of ALSA's own lines show.
  const std::string command = "SDL_AUDIODRIVER=alsa " + tool.string() + " " + module.string() +
                              " --seconds 0.2 </dev/null 2>&1 >/dev/null";
  std::string text;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    ::pclose(pipe);
  }
  EXPECT_EQ(text.find("ALSA lib"), std::string::npos) << text;
  EXPECT_LE(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

// The peak of each side of what SDL's disk driver wrote (16-bit stereo), and whether both sides
// were the same throughout.
struct Heard {
  int left = 0;
  int right = 0;
  bool sidesEqual = true;
  size_t frames = 0;
};
Heard hear(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Heard heard;
  heard.frames = raw.size() / 4;
  for (size_t f = 0; f < heard.frames; ++f) {
    int16_t l, r;
    std::memcpy(&l, raw.data() + 4 * f, 2);
    std::memcpy(&r, raw.data() + 4 * f + 2, 2);
    heard.left = std::max(heard.left, std::abs(static_cast<int>(l)));
    heard.right = std::max(heard.right, std::abs(static_cast<int>(r)));
    if (l != r) heard.sidesEqual = false;
  }
  return heard;
}

// The mix options xmrender has, heard through SDL's disk driver: the fixture's note in channel 1 is
// panned hard right (8FF), so the left side is all but silent unless the sides are brought together.
TEST_F(XmPlay, MixOptionsShapeWhatIsHeardAndMutedChannelsAreMarked) {
  xmtest::XmModule m = xmtest::simpleModule();
  m.name = "Fixture Tune";
  m.patterns[0].notes[0] = {49, 1, 0x40, 8, 0xFF};
  const std::vector<uint8_t> bytes = xmtest::writeXm(m);
  std::ofstream(module, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const auto play = [&](const std::vector<std::string>& options, const char* name) {
    diskAudio = (dir / name).string();
    std::vector<std::string> arguments = {module.string(), "--seconds", "0.6"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const Outcome r = run(arguments);
    EXPECT_EQ(r.status, 0) << r.output;
    const Heard heard = hear(diskAudio);
    EXPECT_GT(heard.frames, 22050u) << name;
    return std::make_pair(heard, r.output);
  };
  const Heard plain = play({}, "plain.raw").first;
  ASSERT_GT(plain.right, 1000);
  ASSERT_LT(plain.left, plain.right / 10) << "panned hard right";
  for (const char* silencing : {"--mute", "--solo"}) {
    const auto [heard, output] = play({silencing, std::string(silencing) == "--mute" ? "1" : "2"}, "silenced.raw");
    EXPECT_EQ(heard.left + heard.right, 0) << silencing << ": channel 1, the one playing, is silenced";
    EXPECT_EQ(lastShown(output).meter, "x.") << silencing << ": channel 1 marked muted:\n" << output;
  }
  for (const char* together : {"--mono", "--stereo-separation=0"}) {
    const Heard heard = play({together}, "together.raw").first;
    EXPECT_TRUE(heard.sidesEqual) << together;
    // Both sides the average of the two: half the right side's peak, give or take the rounding.
    EXPECT_NEAR(heard.left, (plain.left + plain.right) / 2.0, plain.left + 2.0) << together;
  }
  // -6.0206 dB is half the amplitude.
  const Heard half = play({"--gain", "-6.0206"}, "half.raw").first;
  EXPECT_NEAR(half.right, plain.right / 2.0, 1.0);
  // A channel the module does not have is said, once, and the rest plays.
  const auto [heard, output] = play({"--mute", "5"}, "five.raw");
  EXPECT_NE(output.find("xmplay: " + module.string() + ": has 2 channels; channel 5 left as it is"), std::string::npos)
      << output;
  EXPECT_EQ(heard.right, plain.right);
}

// The keys, as --help lists them, as h and ? list them while playing, and as the manual page does:
// the same labels, in the same order, and every key xmplay has among them.
TEST_F(XmPlay, HelpTheHKeyAndTheManualPageListTheSameKeys) {
  const std::vector<std::string> keys = {"space",   "n, p (up, down)", "left, right (b, f)", "<, > (, and .)",
                                         "+, - (= and _)", "1..9, 0", "!", "i, m", "h, ?", "q, Escape, Ctrl-C"};
  // The labels of a key list: in the help, "  LABEL   what it does" after "Keys:".
  const auto helpLabels = [](const std::string& output, size_t from) {
    std::string text = output.substr(from);
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    std::vector<std::string> labels;
    size_t at = text.find("Keys:\n");
    if (at == std::string::npos) return labels;
    at += 6;
    for (size_t end; at < text.size() && text.compare(at, 2, "  ") == 0 && (end = text.find('\n', at)) != std::string::npos;
         at = end + 1) {
      const std::string line = text.substr(at + 2, end - at - 2);
      labels.push_back(line.substr(0, line.find("  ")));
    }
    return labels;
  };
  const Outcome help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(helpLabels(help.output, 0), keys) << help.output;
  // Typed while playing, h and then ? list them again.
  const Outcome typed = runKeys({module.string()}, {{"bpm 125", 0.3, "h"}, {"Keys:", 0.3, "?"}, {"Keys:", 0.3, "q"}});
  EXPECT_EQ(typed.status, 0) << typed.output;
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(helpLabels(typed.output, marks[0]), keys) << "h:\n" << typed.output;
  EXPECT_EQ(helpLabels(typed.output, marks[1]), keys) << "?:\n" << typed.output;

  // The manual page as man shows it: KEYS holds one label at the page's indent per key.
  if (std::system("command -v man >/dev/null") != 0) GTEST_SKIP() << "man (man-db) is not installed";
  const std::string command = "MANWIDTH=80 LC_ALL=C man -l " + (fs::path(VANTREL_SOURCE_DIR) / "man" / "xmplay.1").string() + " 2>&1";
  std::string page;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) page.append(buffer, n);
    ::pclose(pipe);
  }
  std::vector<std::string> manLabels;
  const size_t section = page.find("\nKEYS\n");
  ASSERT_NE(section, std::string::npos) << page;
  for (size_t at = section + 6, end; (end = page.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = page.substr(at, end - at);
    if (!line.empty() && line[0] != ' ') break;  // the next section
    if (line.size() > 7 && line.compare(0, 7, "       ") == 0 && line[7] != ' ') {
      const std::string label = line.substr(7);
      manLabels.push_back(label.substr(0, label.find("  ")));
    }
  }
  EXPECT_EQ(manLabels, keys) << page;
}

}  // namespace
