// xmrender: plays XM modules offline, through the same block render the intro's audio device is
// fed by, and writes each to a WAV file (16-bit or 32-bit float) or a FLAC file.
//
//   xmrender [options] MODULE... [-o OUTPUT]
//
// Without --seconds a song is rendered once through (or --loops times): up to the first row that
// playback comes back to, at most 30 minutes; --start begins that far into it. Without -o the output is the module's file name
// with ".wav" for its extension; "-o -" writes to standard output.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/command_line.h"
#include "common/status_line.h"
#include "platform/capture/audio_file.h"
#include "platform/console.h"
#include "vantrel/vantrel.h"

namespace {

constexpr double kLongestRender = 30.0 * 60.0;
constexpr size_t kChunkFrames = 16384;  // about 0.37 s at 44.1 kHz: a file's header is brought up to date after each
constexpr int kMaxChannels = 32;

volatile std::sig_atomic_t stopSignal = 0;
void OnSignal(int signal) { stopSignal = signal; }

struct Settings {
  std::string output;
  double seconds = 0.0;
  bool fixedLength = false;
  int rate = 44100;
  int loops = 1;
  int startOrder = 0;  // from 0, as the status lines count order positions
  std::string start;   // --start as given ("" for none)
  double startSeconds = 0.0;
  double gainDb = 0.0;
  int separation = 100;
  bool mono = false;
  bool floats = false;
  platform::AudioContainer container = platform::AudioContainer::Wav;
  uint32_t muted = 0;     // bit i: channel i + 1 as the user counts
  uint32_t soloed = 0;
  bool progress = false;
  bool introPlayback = false;  // the intro's own player instead of the trackers' way
  int interpolation = VANTREL_INTERPOLATION_LINEAR;
};

std::string TimeText(double seconds) {
  if (seconds < 0) return "?";
  const auto tenths = static_cast<long long>(std::floor(seconds * 10.0));
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld.%lld", tenths / 600, tenths / 10 % 60, tenths % 10);
  return text;
}

// Channel lists ("1,3,5-8") are read as every program reads them.
using common::ChannelList;
using common::ParseChannels;

// Where the extension of a file name starts (its dot), or npos when it has none.
size_t ExtensionAt(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  return hasExtension ? dot : std::string::npos;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The module's file name with its extension replaced by the format's (".wav", ".flac"), beside it.
std::string DefaultOutput(const std::string& input, platform::AudioContainer container) {
  const size_t dot = ExtensionAt(input);
  return (dot != std::string::npos ? input.substr(0, dot) : input) +
         (container == platform::AudioContainer::Flac ? ".flac" : ".wav");
}

// The format `output` is written in: the one --format names (`named`, "" for none), else the one
// its extension names (.wav or .flac, in any case). A stream (standard output, a device such as
// /dev/null, a named pipe) is WAV unless named otherwise. "" when the format is settled, else the
// line that says what is wrong: an extension that names another format is refused rather than
// given a file of ours it does not describe.
std::string SettleFormat(const std::string& output, const std::string& named, platform::AudioContainer* container) {
  const size_t dot = ExtensionAt(output);
  const std::string extension = dot != std::string::npos ? Lower(output.substr(dot)) : "";
  const bool knownExtension = extension == ".wav" || extension == ".flac";
  const char* const advice = "name a .wav or .flac file, or give --format wav or --format flac (see --help)";
  if (!named.empty()) {
    *container = named == "flac" ? platform::AudioContainer::Flac : platform::AudioContainer::Wav;
    if (knownExtension && extension != "." + named) {
      return "--format " + named + ": " + output + " names a " + (extension == ".wav" ? "WAV" : "FLAC") +
             " file: name it ." + named + ", or leave --format out (see --help)";
    }
    return "";
  }
  *container = extension == ".flac" ? platform::AudioContainer::Flac : platform::AudioContainer::Wav;
  if (knownExtension || output == "-") return "";
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(output, error);
  if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
      !std::filesystem::is_directory(status)) {
    return "";
  }
  if (extension.empty()) return output + ": no extension to tell the format by: " + advice;
  return output + ": " + output.substr(dot) + " is not a format xmrender writes: " + advice;
}

// "+8.5 dB": a level (1.0 full scale) against full scale, to a tenth.
std::string Decibels(double level) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.1f dB", 20.0 * std::log10(level));
  return text;
}

// The input among `inputs` that `output` is the very same file as (through "./", another absolute
// path, a symbolic or a hard link), or null. Names are not compared: files are.
const std::string* SameFileAsAnInput(const std::string& output, const std::vector<std::string>& inputs) {
  if (output == "-") return nullptr;
  for (const std::string& input : inputs) {
    std::error_code error;
    if (std::filesystem::equivalent(output, input, error) && !error) return &input;
  }
  return nullptr;
}

void PrintInfo(const std::string& input, vantrel_player* player) {
  const int64_t frames = vantrel_song_frames(player);
  const int rate = vantrel_rate(player);
  std::printf("%s\n", input.c_str());
  std::printf("  name         %s\n", vantrel_title(player));
  std::printf("  tracker      %s\n", vantrel_tracker(player));
  std::printf("  channels     %d\n", vantrel_channels(player));
  std::printf("  orders       %d\n", vantrel_count(player, VANTREL_COUNT_ORDERS));
  std::printf("  patterns     %d\n", vantrel_count(player, VANTREL_COUNT_PATTERNS));
  std::printf("  instruments  %d (%d samples)\n", vantrel_count(player, VANTREL_COUNT_INSTRUMENTS),
              vantrel_count(player, VANTREL_COUNT_SAMPLES));
  std::printf("  length       %s\n",
              frames >= 0 ? (TimeText(double(frames) / rate) + " once through").c_str() : "plays on without end");
  const int instruments = vantrel_count(player, VANTREL_COUNT_INSTRUMENTS);
  for (int i = 0; i < instruments; ++i) {
    std::printf("  %3d  %s\n", i + 1, vantrel_instrument_name(player, i));
    for (int s = 0; s < vantrel_instrument_samples(player, i); ++s) {
      const char* name = vantrel_sample_name(player, i, s);
      if (name != nullptr && name[0] != '\0') std::printf("         %2d  %s\n", s + 1, name);
    }
  }
  std::fflush(stdout);
}

// Renders one module as `settings` say. 0, or 1 with one line on stderr saying what failed; 130 and
// the like when a signal stopped it (the file is finished all the same).
int Render(const std::string& input, const std::string& output, const Settings& settings, bool infoOnly) {
  char why[256];
  // The profile decides how the module is read as well as how it is played.
  vantrel_player* player = vantrel_open_file_as(
      input.c_str(), settings.rate, settings.introPlayback ? VANTREL_PROFILE_INTRO : VANTREL_PROFILE_TRACKER, why,
      sizeof why);
  if (player == nullptr) {
    std::fprintf(stderr, "xmrender: %s: %s\n", input.c_str(), why);
    return 1;
  }
  if (vantrel_load_warnings(player)[0] != '\0') {
    std::fprintf(stderr, "xmrender: %s: warning: %s\n", input.c_str(), vantrel_load_warnings(player));
  }
  const int orders = vantrel_count(player, VANTREL_COUNT_ORDERS);
  if (settings.startOrder != 0 && vantrel_seek_order(player, settings.startOrder) != 0) {
    std::fprintf(stderr, "xmrender: %s: --start-order %d: the song has order positions 0..%d\n", input.c_str(),
                 settings.startOrder, orders - 1);
    vantrel_free(player);
    return 1;
  }
  if (infoOnly) {
    PrintInfo(input, player);
    vantrel_free(player);
    return 0;
  }
  const int channels = vantrel_channels(player);
  for (int c = 0; c < kMaxChannels; ++c) {
    const bool mute = (settings.muted >> c & 1u) != 0 || (settings.soloed != 0 && (settings.soloed >> c & 1u) == 0);
    if (!mute) continue;
    if (c >= channels) {
      if ((settings.muted | settings.soloed) >> c & 1u) {
        std::fprintf(stderr, "xmrender: %s: has %d channels; channel %d left as it is\n", input.c_str(), channels, c + 1);
      }
      continue;
    }
    vantrel_set_channel_mute(player, c, 1);
  }
  vantrel_set_option(player, VANTREL_OPTION_GAIN_MILLIBEL, static_cast<int>(std::lround(settings.gainDb * 100.0)));
  vantrel_set_option(player, VANTREL_OPTION_STEREO_SEPARATION, settings.mono ? 0 : settings.separation);
  vantrel_set_option(player, VANTREL_OPTION_INTERPOLATION, settings.interpolation);

  // The length: asked for, or the song's (worked out first, quickly, without mixing, so the
  // progress bar knows where it is going).
  const int rate = settings.rate;
  const auto cap = static_cast<int64_t>(kLongestRender * rate);
  int64_t limit = cap;
  bool endless = false;
  const int64_t songFrames = vantrel_song_frames(player);
  if (settings.fixedLength) {
    limit = static_cast<int64_t>(std::llround(settings.seconds * rate));
    vantrel_set_option(player, VANTREL_OPTION_LOOPS, 0);
  } else {
    endless = songFrames < 0 || songFrames * settings.loops > cap;
    if (!endless) limit = songFrames * settings.loops;
    vantrel_set_option(player, VANTREL_OPTION_LOOPS, songFrames >= 0 ? settings.loops : 0);
  }
  if (!settings.start.empty()) {
    // Into the song as played from its start; the song then ends where it would from there.
    if (vantrel_seek_seconds(player, settings.startSeconds) != 0) {
      if (songFrames >= 0) {
        std::fprintf(stderr, "xmrender: %s: --start %s: the song lasts %s once through\n", input.c_str(),
                     settings.start.c_str(), TimeText(double(songFrames) / rate).c_str());
      } else {
        std::fprintf(stderr, "xmrender: %s: --start %s: past the first hour of a song that does not end\n",
                     input.c_str(), settings.start.c_str());
      }
      vantrel_free(player);
      return 1;
    }
    if (!settings.fixedLength && !endless) {
      limit -= static_cast<int64_t>(std::llround(settings.startSeconds * rate));
    }
  }

  platform::AudioFormat format;
  format.rate = rate;
  format.channels = settings.mono ? 1 : 2;
  format.sample = settings.floats ? platform::SampleType::Float32 : platform::SampleType::Int16;
  format.container = settings.container;
  platform::AudioFileWriter file;
  if (!file.Open(output, format)) {
    std::fprintf(stderr, "xmrender: %s\n", file.error().c_str());
    vantrel_free(player);
    return 1;
  }

  common::StatusLine bar(stderr, settings.progress);
  const std::string shownName = output == "-" ? "(standard output)" : output;
  const std::string barName = output == "-" ? "stdout" : output.substr(output.find_last_of('/') + 1);
  const auto showProgress = [&](int64_t written, bool force) {
    if (!bar.active()) return;
    vantrel_position at{};
    vantrel_get_position(player, &at);
    char tail[64];
    std::snprintf(tail, sizeof tail, "%s  order %d row %d", TimeText(at.seconds).c_str(), at.order, at.row);
    const double fraction = limit > 0 ? double(written) / double(limit) : 1.0;
    bar.Show(common::ProgressText(barName, fraction, tail, bar.Columns() - 1), force);
  };

  std::vector<int16_t> pcm(kChunkFrames * 2);
  std::vector<float> floats(settings.floats ? kChunkFrames * 2 : 0);
  int64_t written = 0;
  bool ok = true;
  while (ok && written < limit && stopSignal == 0) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(kChunkFrames), limit - written));
    size_t got = 0;
    if (settings.floats) {
      got = vantrel_render_float(player, floats.data(), n);
      // Mono: the player has made both sides the same; the left one is kept.
      if (settings.mono) for (size_t i = 0; i < got; ++i) floats[i] = floats[2 * i];
      ok = file.Write(floats.data(), static_cast<int64_t>(got));
    } else {
      got = vantrel_render_s16(player, pcm.data(), n);
      if (settings.mono) for (size_t i = 0; i < got; ++i) pcm[i] = pcm[2 * i];
      ok = file.Write(pcm.data(), static_cast<int64_t>(got));
    }
    written += static_cast<int64_t>(got);
    const bool ended = got < n;
    showProgress(written, ended || written >= limit);
    if (ended) break;
  }
  if (bar.active() && stopSignal == 0 && ok) {
    // The last bar stands full whatever the estimate was.
    vantrel_position at{};
    vantrel_get_position(player, &at);
    char tail[64];
    std::snprintf(tail, sizeof tail, "%s  order %d row %d", TimeText(at.seconds).c_str(), at.order, at.row);
    bar.Show(common::ProgressText(barName, 1.0, tail, bar.Columns() - 1), true);
  }
  bar.Finish();
  double peak = 0.0;
  const int64_t clipped = vantrel_clipped_values(player, &peak);
  vantrel_free(player);
  ok = file.Close() && ok;
  if (!ok) {
    std::fprintf(stderr, "xmrender: %s\n", file.error().c_str());
    return 1;
  }
  if (stopSignal != 0) {
    std::fprintf(stderr, "xmrender: stopped by a signal: %s holds the first %s\n", shownName.c_str(),
                 TimeText(double(written) / rate).c_str());
    return 128 + stopSignal;
  }
  std::fprintf(stderr, "xmrender: %s: %s at %d Hz%s\n", shownName.c_str(), TimeText(double(written) / rate).c_str(),
               rate, endless && !settings.fixedLength ? " (stopped at the 30-minute limit)" : "");
  if (clipped > 0 && !settings.floats) {
    // Mono keeps the left of two equal sides: each value kept was counted twice.
    const int64_t shown = settings.mono ? clipped / 2 : clipped;
    // The gain that brings the peak just under full scale, to a tenth of a decibel below it.
    const double fits = std::floor((settings.gainDb - 20.0 * std::log10(peak) - 0.01) * 10.0) / 10.0;
    std::fprintf(stderr,
                 "xmrender: %s: warning: %lld of %lld samples clipped, peak %s over full scale; --gain %.1f or "
                 "lower keeps it within 16 bits\n",
                 shownName.c_str(), static_cast<long long>(shown), static_cast<long long>(written * (settings.mono ? 1 : 2)),
                 Decibels(peak).c_str(), fits);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Renders XM modules to WAV or FLAC files: each song once through, unless told otherwise.",
               "xmrender"};
  app.get_formatter()->column_width(32);
  app.footer(
      "Examples:\n"
      "  xmrender song.xm                          writes song.wav beside it\n"
      "  xmrender song.xm -o song.flac --loops 2\n"
      "  xmrender song.xm --start 1:30 --seconds 20\n"
      "  xmrender song.xm -o - | ffplay -nodisp -  to standard output, played as it is made\n"
      "When samples were clipped to 16 bits, a line at the end says how many and what --gain avoids it.\n"
      "Exit status: 0 done, 1 a module or a file failed, 2 a bad option.");
  std::vector<std::string> inputs;
  Settings s;
  std::string muteList, soloList;
  bool info = false;
  app.add_option("module", inputs, "XM modules to render")->required()->option_text("MODULE...");
  auto* outputOption = app.add_option("-o,--output", s.output,
                                      "Output file, .wav or .flac (- for standard output); one module only")
                           ->option_text("FILE");
  std::string formatName;
  app.add_option("--format", formatName, "wav or flac, whatever the output's name (default: its extension)")
      ->check(CLI::IsMember({"wav", "flac"}))
      ->option_text("FORMAT");
  auto* secondsOption = app.add_option("--seconds", s.seconds, "Render this long instead of once through")
                            ->check(common::Number(0.001, kLongestRender))
                            ->option_text("S");
  app.add_option("--loops", s.loops, "Times through the song (default 1)")
                          ->check(common::WholeNumber(1, 100))
                          ->option_text("N")
                          ->excludes(secondsOption);
  auto* startOrderOption = app.add_option("--start-order", s.startOrder, "Start at this order position (from 0)")
                               ->check(common::WholeNumber(0, 255))
                               ->option_text("N");
  app.add_option("--start", s.start, "Start this far into the song as played from its start (75, 1:15 or 1:15.5)")
      ->check(common::Time())
      ->option_text("TIME")
      ->excludes(startOrderOption);
  app.add_option("--rate", s.rate, "Output rate in Hz (default 44100)")
      ->check(common::WholeNumber(8000, 384000))
      ->option_text("HZ");
  app.add_option("--gain", s.gainDb, "Gain in dB, -100..24 (default 0)")
      ->check(common::Number(-100.0, 24.0, "dB"))
      ->option_text("DB");
  app.add_option("--mute", muteList, "Silence these channels (from 1), e.g. 1,3-5")
      ->check(ChannelList())
      ->option_text("LIST");
  app.add_option("--solo", soloList, "Silence every channel but these")->check(ChannelList())->option_text("LIST");
  auto* separationOption = app.add_option("--stereo-separation", s.separation,
                                          "Stereo separation in percent, 0..200 (default 100)")
                               ->check(common::WholeNumber(0, 200))
                               ->option_text("PERCENT");
  app.add_flag("--mono", s.mono, "One channel: both sides mixed")->excludes(separationOption);
  app.add_flag("--float", s.floats, "32-bit float samples (WAV only) instead of 16-bit");
  std::string playback = "tracker";
  app.add_option("--playback", playback,
                 "tracker: as the trackers play modules (default); intro: the intro's own player")
      ->check(CLI::IsMember({"tracker", "intro"}))
      ->option_text("HOW");
  std::string interpolation = "linear";
  auto* interpolationOption =
      app.add_option("--interpolation", interpolation,
                     "Reading samples between their frames: nearest, linear (default), cubic or sinc "
                     "(band-limited, the cleanest)")
          ->check(CLI::IsMember({"nearest", "linear", "cubic", "sinc"}))
          ->option_text("HOW");
  app.add_flag("--info", info, "Show each module's information and length; render nothing");
  app.set_version_flag("--version", std::string("xmrender ") + vantrel_version());
  const int parsed = common::ParseCommandLine(app, argc, argv, "xmrender");
  if (parsed >= 0) return parsed;
  if (!s.start.empty()) common::ParseTime(s.start, &s.startSeconds);
  ParseChannels(muteList, &s.muted);
  ParseChannels(soloList, &s.soloed);
  s.fixedLength = secondsOption->count() != 0;
  s.introPlayback = playback == "intro";
  s.interpolation = interpolation == "nearest" ? VANTREL_INTERPOLATION_NEAREST
                    : interpolation == "cubic" ? VANTREL_INTERPOLATION_CUBIC
                    : interpolation == "sinc"  ? VANTREL_INTERPOLATION_SINC
                                               : VANTREL_INTERPOLATION_LINEAR;
  if (s.introPlayback && interpolationOption->count() != 0) {
    std::fprintf(stderr, "xmrender: --interpolation: the intro's player (--playback intro) always interpolates "
                         "linearly; leave out one of the two (see --help)\n");
    return 2;
  }
  s.progress = isatty(STDERR_FILENO) != 0;
  if (outputOption->count() != 0 && inputs.size() > 1) {
    std::fprintf(stderr, "xmrender: -o names one file; with %zu modules each is written beside its module (see --help)\n",
                 inputs.size());
    return 2;
  }
  if (outputOption->count() != 0) {
    const std::string wrong = SettleFormat(s.output, formatName, &s.container);
    // An output that is a module is refused below as that, whatever its extension says.
    if (!wrong.empty() && (info || SameFileAsAnInput(s.output, inputs) == nullptr)) {
      std::fprintf(stderr, "xmrender: %s\n", wrong.c_str());
      return 2;
    }
  } else if (!formatName.empty()) {
    s.container = formatName == "flac" ? platform::AudioContainer::Flac : platform::AudioContainer::Wav;
  }
  if (s.floats && s.container == platform::AudioContainer::Flac) {
    std::fprintf(stderr, "xmrender: --float: FLAC holds integer samples; write a .wav file (see --help)\n");
    return 2;
  }
  if (s.output == "-" && isatty(STDOUT_FILENO) != 0) {
    std::fprintf(stderr, "xmrender: -o -: standard output is a terminal; send it to a file or a pipe\n");
    return 2;
  }

  // Stopping finishes the file; a reader that goes away (ffplay closed) is a failed write to
  // report, not a silent death.
  platform::CatchStopRequests(OnSignal);
  platform::ReportBrokenPipes();

  // Every output is checked against every module before anything is written: a module is never
  // overwritten, whatever name reaches it.
  int status = 0;
  std::vector<std::string> outputs;
  for (const std::string& input : inputs) {
    std::string output = outputOption->count() != 0 ? s.output : DefaultOutput(input, s.container);
    if (!info) {
      if (const std::string* module = SameFileAsAnInput(output, inputs)) {
        std::fprintf(stderr, "xmrender: %s: this is the module %s itself; not overwritten, nothing written\n",
                     output.c_str(), module->c_str());
        status = 1;
        output.clear();
      }
    }
    outputs.push_back(output);
  }
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (stopSignal != 0) break;
    const std::string& input = inputs[i];
    const std::string& output = outputs[i];
    if (!info && output.empty()) continue;
    const int result = Render(input, output, s, info);
    if (result > 1) return result;
    if (result != 0) status = 1;
  }
  return status;
}
