// vantrel.exe's command line: what each line is read as, which error a faulty one gets (and which
// of several comes first), and the values a good one gives. The error lines are those people and
// scripts have always seen from the program.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/win32/command_line.h"

namespace app {

// Failures name the action.
void PrintTo(CommandLineAction action, std::ostream* out) {
  constexpr const char* kNames[] = {"Run", "Help", "Version", "Error"};
  *out << kNames[static_cast<int>(action)];
}

}  // namespace app

namespace {

using app::CommandLineAction;

struct Parsed {
  CommandLineAction action;
  app::IntroOptions options;
  std::string error;
};

Parsed Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "vantrel");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  Parsed parsed{};
  parsed.action = app::ParseIntroCommandLine(static_cast<int>(args.size()), argv.data(), &parsed.options, &parsed.error);
  return parsed;
}

std::string Shown(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& arg : args) line += (line.empty() ? "'" : " '") + arg + "'";
  return line;
}

struct Outcome {
  std::vector<std::string> args;
  CommandLineAction action;
  std::string error;  // for Error
};

TEST(IntroCommandLine, EachLineGetsItsActionAndTheFirstErrorInTheProgramsOrder) {
  const std::string range8 = "--scale: Value 0 not in range 1 to 8";
  const Outcome cases[] = {
      {{}, CommandLineAction::Run, ""},
      {{"--"}, CommandLineAction::Run, ""},
      // Help and version, before any error but a bad value.
      {{"--help"}, CommandLineAction::Help, ""},
      {{"-h"}, CommandLineAction::Help, ""},
      {{"-hh"}, CommandLineAction::Help, ""},
      {{"--headless", "-hh"}, CommandLineAction::Help, ""},
      {{"--bogus", "--help"}, CommandLineAction::Help, ""},
      {{"foo", "--help"}, CommandLineAction::Help, ""},
      {{"--no-audio", "--wav", "x", "--help"}, CommandLineAction::Help, ""},
      {{"--version"}, CommandLineAction::Version, ""},
      {{"--help", "--version"}, CommandLineAction::Version, ""},
      {{"--version", "--bogus"}, CommandLineAction::Version, ""},
      // Not understood: listed last first.
      {{"--bogus"}, CommandLineAction::Error, "The following argument was not expected: --bogus"},
      {{"-x"}, CommandLineAction::Error, "The following argument was not expected: -x"},
      {{"-"}, CommandLineAction::Error, "The following argument was not expected: -"},
      {{"foo", "bar"}, CommandLineAction::Error, "The following arguments were not expected: bar foo"},
      {{"--fr", "2"}, CommandLineAction::Error, "The following arguments were not expected: 2 --fr"},
      {{"--sc"}, CommandLineAction::Error, "The following argument was not expected: --sc"},
      {{"--dump", "d"}, CommandLineAction::Error, "The following arguments were not expected: d --dump"},
      {{"---scale", "2"}, CommandLineAction::Error, "The following arguments were not expected: 2 ---scale"},
      {{"--headless", "--", "foo"}, CommandLineAction::Error, "The following arguments were not expected: foo --"},
      {{"--", "--help"}, CommandLineAction::Error, "The following arguments were not expected: --help --"},
      {{"--windowed=1"}, CommandLineAction::Error, "The following argument was not expected: --windowed=1"},
      {{"--HEADLESS"}, CommandLineAction::Error, "The following argument was not expected: --HEADLESS"},
      // Values out of range, or not whole numbers.
      {{"--scale", "0"}, CommandLineAction::Error, range8},
      {{"--scale", "9"}, CommandLineAction::Error, "--scale: Value 9 not in range 1 to 8"},
      {{"--scale=9"}, CommandLineAction::Error, "--scale: Value 9 not in range 1 to 8"},
      {{"--scale", "abc"}, CommandLineAction::Error, "--scale: Value abc not in range 1 to 8"},
      {{"--scale", ""}, CommandLineAction::Error, "--scale: Value  not in range 1 to 8"},
      {{"--scale", "1.5"}, CommandLineAction::Error, "--scale: Value 1.5 not in range 1 to 8"},
      {{"--scale", "4294967298"}, CommandLineAction::Error, "--scale: Value 4294967298 not in range 1 to 8"},
      {{"--scale", "08"}, CommandLineAction::Error, "--scale: Value 08 not in range 1 to 8"},
      {{"--frames", "-1"}, CommandLineAction::Error, "--frames: Value -1 not in range 0 to 1099511627776"},
      {{"--frames", "1099511627777"}, CommandLineAction::Error,
       "--frames: Value 1099511627777 not in range 0 to 1099511627776"},
      {{"--frames", "9223372036854775808"}, CommandLineAction::Error,
       "--frames: Value 9223372036854775808 not in range 0 to 1099511627776"},
      {{"--frames", "1e3"}, CommandLineAction::Error, "--frames: Value 1e3 not in range 0 to 1099511627776"},
      {{"--frames", "5 "}, CommandLineAction::Error, "--frames: Value 5  not in range 0 to 1099511627776"},
      {{"--dump-every", "0"}, CommandLineAction::Error, "--dump-every: Value 0 not in range 1 to 1099511627776"},
      // A value missing: at once, whatever else the line holds.
      {{"--scale"}, CommandLineAction::Error, "--scale: 1 required INT:INT in [1 - 8] missing"},
      {{"--help", "--scale"}, CommandLineAction::Error, "--scale: 1 required INT:INT in [1 - 8] missing"},
      {{"--scale="}, CommandLineAction::Error, "--scale: 1 required INT:INT in [1 - 8] missing"},
      {{"--bogus", "--dump-every"}, CommandLineAction::Error,
       "--dump-every: 1 required INT:INT in [1 - 1099511627776] missing"},
      {{"--frames="}, CommandLineAction::Error, "--frames: 1 required INT:INT in [0 - 1099511627776] missing"},
      {{"--headless", "--trace"}, CommandLineAction::Error, "--trace: 1 required TEXT missing"},
      {{"--trace="}, CommandLineAction::Error, "--trace: 1 required TEXT missing"},
      // An option's value taken twice.
      {{"--scale", "2", "--scale", "3"}, CommandLineAction::Error, "--scale: At Most 1 required but received 2"},
      {{"--trace", "a", "--trace", "b", "--trace", "c"}, CommandLineAction::Error,
       "--trace: At Most 1 required but received 3"},
      {{"--scale", "2", "--scale", "3", "--help"}, CommandLineAction::Error,
       "--scale: At Most 1 required but received 2"},
      {{"--scale", "2", "--scale", "0", "--scale", "3"}, CommandLineAction::Error, range8},
      // Options that cannot go together.
      {{"--wav", "m.wav", "--no-audio"}, CommandLineAction::Error, "--no-audio excludes --wav"},
      {{"--no-audio", "--wav", "x", "--bogus"}, CommandLineAction::Error, "--no-audio excludes --wav"},
      // Which error comes first: the options in the help's order, then the rest.
      {{"--scale", "0", "--help"}, CommandLineAction::Error, range8},
      {{"--scale", "0", "--version"}, CommandLineAction::Error, range8},
      {{"--frames", "-1", "--scale", "0"}, CommandLineAction::Error, range8},
      {{"--frames", "-1", "--scale", "2", "--scale", "3"}, CommandLineAction::Error,
       "--scale: At Most 1 required but received 2"},
      {{"--bogus", "--scale", "0"}, CommandLineAction::Error, range8},
      {{"--no-audio", "--wav", "x", "--scale", "0"}, CommandLineAction::Error, range8},
  };
  for (const Outcome& expected : cases) {
    const Parsed parsed = Parse(expected.args);
    EXPECT_EQ(parsed.action, expected.action) << Shown(expected.args) << ": " << parsed.error;
    EXPECT_EQ(parsed.error, expected.error) << Shown(expected.args);
  }
}

TEST(IntroCommandLine, AGoodLineGivesEveryValue) {
  const Parsed parsed = Parse({"--scale", "010", "--frames=0x10", "--dump-every", " 3", "--windowed", "--headless",
                               "--headless", "--dump-frames", "d", "--trace", "t.txt", "--audio-log=a.log",
                               "--wav", "m.wav", "--"});
  ASSERT_EQ(parsed.action, CommandLineAction::Run) << parsed.error;
  const app::IntroOptions& options = parsed.options;
  EXPECT_EQ(options.scale, 8);  // octal, as strtoll reads "010"
  EXPECT_EQ(options.frames, 16);
  EXPECT_EQ(options.dumpEvery, 3);
  EXPECT_TRUE(options.windowed);
  EXPECT_TRUE(options.headless);
  EXPECT_FALSE(options.noAudio);
  EXPECT_EQ(options.dumpDirectory, "d");
  EXPECT_EQ(options.tracePath, "t.txt");
  EXPECT_EQ(options.audioLogPath, "a.log");
  EXPECT_EQ(options.wavPath, "m.wav");
}

TEST(IntroCommandLine, AnOptionsValueIsTheNextArgumentWhateverItLooksLike) {
  Parsed parsed = Parse({"--trace", "--headless", "--dump-frames", "", "--frames", "0"});
  ASSERT_EQ(parsed.action, CommandLineAction::Run) << parsed.error;
  EXPECT_EQ(parsed.options.tracePath, "--headless");
  EXPECT_FALSE(parsed.options.headless);
  EXPECT_EQ(parsed.options.dumpDirectory, "");
  EXPECT_EQ(parsed.options.frames, 0);

  parsed = Parse({"--no-audio"});
  ASSERT_EQ(parsed.action, CommandLineAction::Run) << parsed.error;
  EXPECT_TRUE(parsed.options.noAudio);
  EXPECT_EQ(parsed.options.scale, 1);
  EXPECT_EQ(parsed.options.frames, -1);
  EXPECT_EQ(parsed.options.dumpEvery, 1);
  EXPECT_FALSE(parsed.options.windowed);
}

}  // namespace
