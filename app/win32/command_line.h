// The command line of vantrel.exe, read with the C runtime's getopt_long (no iostreams: they
// would be most of the program's size). The options, the help text, the error lines and the
// order in which errors are found are those the program has always had:
//
//   - an option left without its value ("--scale" last, or "--scale=") is reported at once;
//   - then each option in the help's order: every value checked against its range, then more
//     than one value of it refused;
//   - then --version, then --help (either wins over the errors below);
//   - then --no-audio with --wav;
//   - then anything not understood: unknown options (abbreviations included), arguments (there
//     are none), everything after "--", a flag given a value ("--windowed=1"); listed last first.
#pragma once

#include <cstdint>
#include <string>

namespace app {

struct IntroOptions {
  bool windowed = false;
  int scale = 1;
  int64_t frames = -1;  // no limit
  bool headless = false;
  std::string dumpDirectory;
  int64_t dumpEvery = 1;
  std::string tracePath;
  std::string audioLogPath;
  bool noAudio = false;
  std::string wavPath;
};

enum class CommandLineAction { Run, Help, Version, Error };

// Reads argv into *options. On Error, *error holds the line to show ("--scale: Value 9 not in
// range 1 to 8"). Not reentrant (getopt's state is global); each call starts afresh.
CommandLineAction ParseIntroCommandLine(int argc, char** argv, IntroOptions* options, std::string* error);

// What --help prints on standard output.
extern const char kIntroHelp[];

}  // namespace app
