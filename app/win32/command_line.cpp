#include "app/win32/command_line.h"

#include <getopt.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

namespace app {

const char kIntroHelp[] =
    "Vantrel: a demo intro with its own XM module player.\n"
    "Runs full-screen (DirectDraw) with music (wave-out) until Escape is pressed.\n"
    "Usage: vantrel [OPTIONS]\n"
    "\n"
    "Options:\n"
    "  -h,--help                   Print this help message and exit\n"
    "  --windowed                  Run in a 640 x 480 window instead of full-screen\n"
    "  --scale INT:INT in [1 - 8]  Window size multiplier (with --windowed)\n"
    "  --frames INT:INT in [0 - 1099511627776]\n"
    "                              Stop after N frames, as if Escape had been pressed\n"
    "  --headless                  Render without a window or waiting (for tests and capture)\n"
    "  --dump-frames TEXT          Write frames as DIR/frame-00001.bmp, ... (RGB 5:6:5 as drawn; on the screen, "
    "read back from the back buffer before each flip)\n"
    "  --dump-every INT:INT in [1 - 1099511627776]\n"
    "                              With --dump-frames, only frames 1, 1 + N, 1 + 2N, ...\n"
    "  --trace TEXT                Write one line per frame: frame, scene state drawn, slide x, slide speed, "
    "approach\n"
    "  --audio-log TEXT            Write one line per frame: frame, milliseconds since start, music frames "
    "played\n"
    "  --no-audio Excludes: --wav  Run silent: no sound device, no music\n"
    "  --wav TEXT Excludes: --no-audio\n"
    "                              Also write the music as played to FILE (16-bit stereo WAV); with --headless, "
    "the music of the frames rendered, 16 ms per frame\n"
    "  --version                   Display program version information and exit\n"
    "\n";

namespace {

// getopt_long's answer for each long option: numbers above any character (-h is 'h').
enum OptionId : int {
  kHelp = 256,
  kWindowed,
  kScale,
  kFrames,
  kHeadless,
  kDumpFrames,
  kDumpEvery,
  kTrace,
  kAudioLog,
  kNoAudio,
  kWav,
  kVersion,
};

constexpr long long kMostFrames = 1LL << 40;

// The options in the help's order, which is the order their values are checked in. `value`
// names an option's value as the help does (none for a flag); a whole number's range is lo..hi,
// text has none (lo > hi).
struct OptionSpec {
  const char* name;
  int id;
  const char* value;
  long long lo;
  long long hi;
};

constexpr OptionSpec kOptions[] = {
    {"help", kHelp, nullptr, 0, -1},
    {"windowed", kWindowed, nullptr, 0, -1},
    {"scale", kScale, "INT:INT in [1 - 8]", 1, 8},
    {"frames", kFrames, "INT:INT in [0 - 1099511627776]", 0, kMostFrames},
    {"headless", kHeadless, nullptr, 0, -1},
    {"dump-frames", kDumpFrames, "TEXT", 0, -1},
    {"dump-every", kDumpEvery, "INT:INT in [1 - 1099511627776]", 1, kMostFrames},
    {"trace", kTrace, "TEXT", 0, -1},
    {"audio-log", kAudioLog, "TEXT", 0, -1},
    {"no-audio", kNoAudio, nullptr, 0, -1},
    {"wav", kWav, "TEXT", 0, -1},
    {"version", kVersion, nullptr, 0, -1},
};
constexpr int kOptionCount = static_cast<int>(std::size(kOptions));

int IndexOf(int id) {
  for (int i = 0; i < kOptionCount; ++i) {
    if (kOptions[i].id == id) return i;
  }
  return -1;
}

// A whole number as the program has always read one: strtoll in any base ("8", "010", "0x8",
// " 8"), all of the text, within lo..hi.
bool WholeNumber(const std::string& text, long long lo, long long hi, long long* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long long n = std::strtoll(text.c_str(), &end, 0);
  if (*end != '\0' || n < lo || n > hi) return false;
  *value = n;
  return true;
}

// "--name" or "--name=...": getopt_long also takes any unambiguous beginning of a name, which
// this program never has.
bool NamesInFull(const char* argument, const char* name) {
  const size_t length = std::strlen(name);
  return std::strncmp(argument, "--", 2) == 0 && std::strncmp(argument + 2, name, length) == 0 &&
         (argument[2 + length] == '\0' || argument[2 + length] == '=');
}

}  // namespace

CommandLineAction ParseIntroCommandLine(int argc, char** argv, IntroOptions* options, std::string* error) {
  option longOptions[kOptionCount + 1] = {};
  for (int i = 0; i < kOptionCount; ++i) {
    longOptions[i] = {kOptions[i].name, kOptions[i].value != nullptr ? required_argument : no_argument, nullptr,
                      kOptions[i].id};
  }
  std::vector<std::string> values[kOptionCount];  // each option's values as given (a flag's: "")
  std::vector<std::string> extras;                // what was not understood, in order

  optind = 0;  // start over
  opterr = 0;  // getopt says nothing itself
  // "-": arguments come back where they stand (as 1) instead of being moved to the end;
  // ":": an option without its value comes back as ':'.
  for (;;) {
    const int c = getopt_long(argc, argv, "-:h", longOptions, nullptr);
    if (c == -1) break;
    if (c == 1) {
      extras.emplace_back(optarg);
      continue;
    }
    if (c == '?') {  // an unknown option, or an ambiguous beginning of names
      extras.push_back(optopt != 0 ? std::string{'-', static_cast<char>(optopt)} : std::string(argv[optind - 1]));
      continue;
    }
    if (c == 'h') {  // -h, perhaps among other letters
      values[IndexOf(kHelp)].emplace_back();
      continue;
    }
    if (c == ':') {  // a value missing, or one given to a flag ("--windowed=1")
      const int index = IndexOf(optopt);
      const char* argument = argv[optind - 1];
      if (index < 0 || kOptions[index].value == nullptr || !NamesInFull(argument, kOptions[index].name)) {
        extras.emplace_back(argument);
        continue;
      }
      *error = std::string("--") + kOptions[index].name + ": 1 required " + kOptions[index].value + " missing";
      return CommandLineAction::Error;
    }
    const int index = IndexOf(c);
    const OptionSpec& spec = kOptions[index];
    // The value is its own argument ("--scale 2") or follows '=' in the option's ("--scale=2").
    const bool separate = optarg != nullptr && optarg == argv[optind - 1];
    const char* argument = argv[optind - (separate ? 2 : 1)];
    if (!NamesInFull(argument, spec.name)) {
      extras.emplace_back(argument);
      if (separate) --optind;  // the value was not this option's: it is read again for itself
      continue;
    }
    if (optarg != nullptr && !separate && *optarg == '\0') {
      *error = std::string("--") + spec.name + ": 1 required " + spec.value + " missing";
      return CommandLineAction::Error;
    }
    values[index].emplace_back(optarg != nullptr ? optarg : "");
  }
  if (optind < argc) {  // after "--": arguments, of which there are none
    extras.emplace_back("--");
    for (int i = optind; i < argc; ++i) extras.emplace_back(argv[i]);
  }

  long long numbers[kOptionCount] = {};
  for (int i = 0; i < kOptionCount; ++i) {
    const OptionSpec& spec = kOptions[i];
    if (spec.value == nullptr) continue;
    for (const std::string& value : values[i]) {
      if (spec.lo <= spec.hi && !WholeNumber(value, spec.lo, spec.hi, &numbers[i])) {
        *error = std::string("--") + spec.name + ": Value " + value + " not in range " + std::to_string(spec.lo) +
                 " to " + std::to_string(spec.hi);
        return CommandLineAction::Error;
      }
    }
    if (values[i].size() > 1) {
      *error = std::string("--") + spec.name + ": At Most 1 required but received " + std::to_string(values[i].size());
      return CommandLineAction::Error;
    }
  }
  const auto given = [&values](int id) { return !values[IndexOf(id)].empty(); };
  if (given(kVersion)) return CommandLineAction::Version;
  if (given(kHelp)) return CommandLineAction::Help;
  if (given(kNoAudio) && given(kWav)) {
    *error = "--no-audio excludes --wav";
    return CommandLineAction::Error;
  }
  if (!extras.empty()) {
    *error = extras.size() == 1 ? "The following argument was not expected:" : "The following arguments were not expected:";
    for (auto extra = extras.rbegin(); extra != extras.rend(); ++extra) *error += " " + *extra;
    return CommandLineAction::Error;
  }

  const auto text = [&values, &given](int id, std::string* out) {
    if (given(id)) *out = values[IndexOf(id)].front();
  };
  options->windowed = given(kWindowed);
  options->headless = given(kHeadless);
  options->noAudio = given(kNoAudio);
  if (given(kScale)) options->scale = static_cast<int>(numbers[IndexOf(kScale)]);
  if (given(kFrames)) options->frames = numbers[IndexOf(kFrames)];
  if (given(kDumpEvery)) options->dumpEvery = numbers[IndexOf(kDumpEvery)];
  text(kDumpFrames, &options->dumpDirectory);
  text(kTrace, &options->tracePath);
  text(kAudioLog, &options->audioLogPath);
  text(kWav, &options->wavPath);
  return CommandLineAction::Run;
}

}  // namespace app
