// xmplay: plays XM modules through the sound card, with the same ring, feeder thread and mixer the
// intro plays its music with, and shows where the song is.
//
//   xmplay [options] MODULE...
//
// For each module it prints the name and sizes, then one status line, redrawn in place: order
// position, pattern, row, speed, BPM, where the song is in time (as played from its start) and
// its length, and a level meter per channel. The line follows what is heard: the feeder keeps a
// short lead of rendered blocks ahead of the device, and the state of each block is shown when
// the device reaches it.
//
// Keys (kKeys below, which the help, the h key and the manual page list alike): space pauses, n
// and p go to the next and previous module, left and right arrows to the previous and next order
// position, < and > (or , and .) 10 s back and on, + and - change the volume, 1..9 and 0 mute
// channels 1..10, i shows the module's information, v the pattern view (the rows around the one
// heard, above the status line), h or ? the keys, q or Escape (or Ctrl-C) ends it. The mix options
// are xmrender's: --gain, --mute, --solo, --stereo-separation, --mono.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "common/status_line.h"
#include "platform/audio.h"
#include "platform/console.h"
#include "player/loader.h"
#include "player/module_info.h"
#include "player/playback.h"
#include "player/player.h"
#include "player/song_end.h"
#include "tools/pattern_view.h"
#include "vantrel/vantrel.h"

using namespace vantrel;

namespace {

// What a key changes waits for: the block after the one being played (20 ms at most; what was
// rendered ahead is made again for a mute, a volume or a seek), then what SDL and the sound server
// hold. The server holds 100 ms: with 60 ms, two processors kept busy by four other processes still
// held SDL's thread up longer now and then, and the server played silence. A key is then heard some
// 110-140 ms after it is pressed. The lead (blocks rendered ahead of the one being played) costs no
// wait, since those blocks are made again, and covers a feeder held up for that long: 6 blocks,
// 120 ms. A server that holds more (PULSE_LATENCY_MSEC set by the user) hands over its sound in
// larger pieces, a quarter of what it holds, so the lead grows to keep ahead of them.
constexpr int32_t kLeadBlocks = 6;
constexpr int kServerMilliseconds = 100;

int32_t LeadBlocks(int deviceMilliseconds) {
  return std::max(kLeadBlocks, 2 + (deviceMilliseconds / 4 + 19) / 20);
}
constexpr int kMeterSteps = 8;
constexpr int kVolumeStepPercent = 10;
constexpr int kSeekStepSeconds = 10;
constexpr int kMaxVolumePercent = 400;

// Every key, as --help, the h key and the manual page's KEYS list them (the same labels in each).
struct KeyHelp {
  const char* keys;
  const char* what;
};
constexpr KeyHelp kKeys[] = {
    {"space", "pause and go on"},
    {"n, p (up, down)", "next and previous module"},
    {"left, right (b, f)", "previous and next order position"},
    {"<, > (, and .)", "10 seconds back and on"},
    {"+, - (= and _)", "volume up and down by 10 %"},
    {"1..9, 0", "mute or unmute channels 1..10 (a muted channel's meter shows x)"},
    {"!", "unmute all channels"},
    {"i, m", "the module's information"},
    {"v", "show or hide the pattern view (the rows around the one heard)"},
    {"h, ?", "these keys"},
    {"q, Escape, Ctrl-C", "end"},
};

std::string KeysText() {
  std::string text = "Keys:\n";
  for (const KeyHelp& key : kKeys) {
    char line[160];
    std::snprintf(line, sizeof line, "  %-20s %s\n", key.keys, key.what);
    text += line;
  }
  return text;
}

// --- What is being heard -------------------------------------------------------------------------

struct HeardState {
  bool valid = false;
  int32_t orderPosition = 0;
  int32_t pattern = 0;
  int32_t row = 0;
  int32_t rowCount = 0;
  int32_t speed = 0;
  int32_t bpm = 0;
  int32_t loops = 0;  // times the song had come round when this row was heard
  uint8_t levels[kVoiceCount] = {};  // 0..kMeterSteps
};

// A level on the 16-bit scale as a meter of kMeterSteps steps of 6 dB each; anything audible shows.
uint8_t MeterSteps6dB(float peak) {
  const double level = peak / 32768.0;
  if (!(level > 0.0)) return 0;
  const int steps = static_cast<int>(std::floor(kMeterSteps + 20.0 * std::log10(level) / 6.0));
  return static_cast<uint8_t>(std::clamp(steps, 1, kMeterSteps));
}

// Hears of rows and levels as the device plays them (on the feeder thread) and keeps the latest
// for the status line.
class Listener : public PlaybackObserver {
 public:
  void rowPlayed(const RowEvent& row) override {
    watcher_.rowPlayed(row);
    // Rows a seek passed over count towards where the song comes round, but nobody hears them.
    if (row.skipped) return;
    std::lock_guard<std::mutex> hold(lock_);
    state_.valid = true;
    state_.orderPosition = row.orderPosition;
    state_.pattern = row.pattern;
    state_.row = row.row;
    state_.rowCount = row.rowCount;
    state_.speed = row.speed;
    state_.bpm = row.bpm;
    state_.loops = watcher_.timesThrough();
  }
  void channelLevels(int64_t, const float* peaks, int channels) override {
    std::lock_guard<std::mutex> hold(lock_);
    for (int i = 0; i < channels && i < kVoiceCount; ++i) state_.levels[i] = MeterSteps6dB(peaks[i]);
  }
  HeardState State() {
    std::lock_guard<std::mutex> hold(lock_);
    return state_;
  }
  // Before the next song starts (nothing plays then).
  void Reset() {
    watcher_.reset();
    std::lock_guard<std::mutex> hold(lock_);
    state_ = HeardState{};
  }

 private:
  SongEndWatcher watcher_;  // touched on the feeder thread only while playing
  std::mutex lock_;
  HeardState state_;
};

// --- The terminal --------------------------------------------------------------------------------

volatile std::sig_atomic_t stopSignal = 0;
void OnSignal(int signal) { stopSignal = signal; }

// Keys without Enter and without echo while playing; the settings as found come back at the end,
// however the program ends.
class KeyboardMode {
 public:
  KeyboardMode() {
    if (isatty(STDIN_FILENO) == 0 || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  ~KeyboardMode() { Restore(); }
  KeyboardMode(const KeyboardMode&) = delete;
  KeyboardMode& operator=(const KeyboardMode&) = delete;
  void Restore() {
    if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    active_ = false;
  }

 private:
  termios saved_{};
  bool active_ = false;
};

enum class Key { None, Quit, Pause, Next, Previous, OrderBack, OrderOn, TimeBack, TimeOn, Louder, Softer, Mute, UnmuteAll, Info, View, Keys };

struct KeyPress {
  Key key = Key::None;
  int channel = 0;  // for Mute: from 0
};

// Waits up to `milliseconds` for keys and returns what they ask for, in order. Keys are read only
// from a terminal; otherwise (or once the terminal has gone) this just waits.
std::vector<KeyPress> ReadKeys(int milliseconds) {
  static bool keyboard = isatty(STDIN_FILENO) != 0;
  std::vector<KeyPress> keys;
  pollfd in{STDIN_FILENO, POLLIN, 0};
  if (poll(&in, keyboard ? 1 : 0, milliseconds) <= 0) return keys;
  if ((in.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) keyboard = false;
  if ((in.revents & POLLIN) == 0) return keys;
  char bytes[64];
  const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
  if (n <= 0) {
    keyboard = false;
    return keys;
  }
  for (ssize_t i = 0; i < n; ++i) {
    const char c = bytes[i];
    if (c == 27) {
      // Escape on its own ends playback; arrow keys arrive as Escape [ C or Escape O C.
      if (i + 2 < n && (bytes[i + 1] == '[' || bytes[i + 1] == 'O')) {
        const char code = bytes[i + 2];
        if (code == 'C') keys.push_back({Key::OrderOn});
        if (code == 'D') keys.push_back({Key::OrderBack});
        if (code == 'A') keys.push_back({Key::Next});
        if (code == 'B') keys.push_back({Key::Previous});
        i += 2;
        // Longer sequences (function keys) end in a letter or '~'.
        while (i + 1 < n && !(std::isalpha(static_cast<unsigned char>(bytes[i])) || bytes[i] == '~')) ++i;
        continue;
      }
      if (n == 1) keys.push_back({Key::Quit});
      continue;
    }
    switch (c) {
      case 'q': case 'Q': keys.push_back({Key::Quit}); break;
      case ' ': keys.push_back({Key::Pause}); break;
      case 'n': keys.push_back({Key::Next}); break;
      case 'p': keys.push_back({Key::Previous}); break;
      case 'f': keys.push_back({Key::OrderOn}); break;
      case 'b': keys.push_back({Key::OrderBack}); break;
      case '<': case ',': keys.push_back({Key::TimeBack}); break;
      case '>': case '.': keys.push_back({Key::TimeOn}); break;
      case '+': case '=': keys.push_back({Key::Louder}); break;
      case '-': case '_': keys.push_back({Key::Softer}); break;
      case '!': keys.push_back({Key::UnmuteAll}); break;
      case 'i': case 'm': keys.push_back({Key::Info}); break;
      case 'v': keys.push_back({Key::View}); break;
      case 'h': case '?': keys.push_back({Key::Keys}); break;
      default:
        if (c >= '1' && c <= '9') keys.push_back({Key::Mute, c - '1'});
        if (c == '0') keys.push_back({Key::Mute, 9});
        break;
    }
  }
  return keys;
}

std::string TimeText(double seconds, bool tenths) {
  if (seconds < 0) return "-:--";
  const auto t = static_cast<long long>(std::floor(seconds * 10.0));
  char text[32];
  if (tenths) {
    std::snprintf(text, sizeof text, "%lld:%02lld.%lld", t / 600, t / 10 % 60, t % 10);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", t / 600, t / 10 % 60);
  }
  return text;
}

struct LineInput {
  HeardState heard;
  uint64_t muted = 0;  // bit i: channel i
  int channels = 0;
  int songLength = 0;
  double seconds = 0.0;      // where the song is, as played from its start
  double songSeconds = -1;   // once through; -1 unknown
  bool paused = false;
  bool fancyMeter = false;
  uint32_t dropouts = 0;  // times the sound dropped out (shown when not 0)
};

// The status line for `columns` columns: the full form when it and the whole meter fit, else a
// compact one (so 32 channels fit 80 columns), else cut with a '>' where channels are left out.
std::string StatusText(const LineInput& in, int columns) {
  static const char* const kAsciiMeter[kMeterSteps + 1] = {".", ".", ":", "-", "=", "+", "*", "#", "@"};
  static const char* const kBlockMeter[kMeterSteps + 1] = {" ", "\u2581", "\u2582", "\u2583", "\u2584",
                                                           "\u2585", "\u2586", "\u2587", "\u2588"};
  // A muted channel is marked, not shown silent: silence is what the song plays there.
  const char* const mutedMark = in.fancyMeter ? "\u00d7" : "x";
  const HeardState& s = in.heard;
  const std::string time = TimeText(in.seconds, true) + "/" + TimeText(in.songSeconds, false);
  // The dropout count stands before the time (which stays last before the meter); the full form
  // takes it in its short wording where the long one would push the line into the compact form.
  const std::string count = std::to_string(in.dropouts);
  const std::string longDropouts = in.dropouts != 0 ? " dropouts " + count : "";
  const std::string shortDropouts = in.dropouts != 0 ? " drop " + count : "";
  auto fullForm = [&](const std::string& dropouts) {
    char full[200];
    std::snprintf(full, sizeof full, "order %3d/%-3d pattern %3d row %3d/%-3d speed %2d bpm %3d%s %9s%s |",
                  s.orderPosition, in.songLength, s.pattern, s.row, s.rowCount, s.speed, s.bpm, dropouts.c_str(),
                  time.c_str(), in.paused ? " paused" : "");
    return std::string(full);
  };
  char compact[200];
  std::snprintf(compact, sizeof compact, "%3d/%-3d %3d %3d/%-3d %2d/%3d%s %s%s |", s.orderPosition, in.songLength,
                s.pattern, s.row, s.rowCount, s.speed, s.bpm, shortDropouts.c_str(), time.c_str(),
                in.paused ? " paused" : "");
  const int usable = columns - 1;
  auto fits = [&](const std::string& form) { return static_cast<int>(form.size()) + in.channels + 1 <= usable; };
  std::string line = fullForm(longDropouts);
  if (!fits(line)) line = fullForm(shortDropouts);
  if (!fits(line)) line = compact;
  if (static_cast<int>(line.size()) >= usable) return common::CutToWidth(line, static_cast<size_t>(std::max(usable, 0)));
  const int room = usable - static_cast<int>(line.size()) - 1;
  const int shown = std::clamp(in.channels, 0, std::max(room, 0));
  for (int i = 0; i < shown; ++i) {
    const uint8_t level = in.paused ? 0 : s.levels[i];
    line += (in.muted >> i & 1u) != 0 ? mutedMark : (in.fancyMeter ? kBlockMeter : kAsciiMeter)[level];
  }
  line += shown < in.channels ? ">" : "|";
  return line;
}

bool Utf8Terminal() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
      std::string v = value;
      std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return std::tolower(c); });
      return v.find("utf-8") != std::string::npos || v.find("utf8") != std::string::npos;
    }
  }
  return false;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void PrintInfo(const ModuleInfo& info, double songSeconds) {
  std::printf("  name: %s   tracker: %s\n", info.name.c_str(), info.tracker.c_str());
  std::printf("  %d channels, %d orders, %d patterns, %d instruments (%d samples), speed %d, bpm %d, length %s\n",
              info.channels, info.orders, info.patterns, info.instruments, info.samples, info.speed, info.bpm,
              TimeText(songSeconds, true).c_str());
  for (size_t i = 0; i < info.instrumentNames.size(); ++i) {
    std::string samples;
    for (const std::string& name : info.sampleNames[i]) {
      if (name.empty()) continue;
      samples += samples.empty() ? "" : ", ";
      samples += name;
    }
    std::printf("  %3zu %-22s %s\n", i + 1, info.instrumentNames[i].c_str(), samples.c_str());
  }
}

// The pattern view's lines, each ending in a newline, to stand above the status line: the rows
// around the one heard, in the terminal's width and its height less the status line's.
std::string PatternViewText(const Song* song, const HeardState& heard, int channels, const common::StatusLine& status) {
  const tools::CellReader cells = [song](int pattern, int row, int channel, vantrel_cell* cell) {
    return patternCell(song, pattern, row, channel, cell);
  };
  std::string text;
  for (const std::string& line : tools::PatternViewLines(cells, {heard.pattern, heard.row, heard.rowCount, channels},
                                                         status.Columns(), status.Rows() - 1)) {
    text += line + "\n";
  }
  return text;
}

struct Options {
  std::vector<std::string> inputs;
  int loops = 0;          // 0: until a key (one module) or once (several)
  double seconds = 0.0;   // 0: no limit
  int32_t rate = 44100;
  int startOrder = 0;
  std::string start;         // --start as given ("" for none)
  double startSeconds = 0.0;
  std::string playback = "tracker";
  double gainDb = 0.0;
  uint64_t muted = 0;   // bit i: channel i + 1 as the user counts
  uint64_t soloed = 0;
  int separation = 100;
  bool mono = false;
  std::string interpolation = "linear";
};

// What ended one module's playing.
enum class Ending { Done, Next, Previous, Quit, Failed };

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Plays XM modules through the sound card, with a status line.", "xmplay"};
  app.get_formatter()->column_width(32);
  app.footer(
      KeysText() +
      "The time shown is where the song is, as played from its start (it goes back when the song\n"
      "comes round).\n"
      "One module plays until q (or --loops/--seconds); several play in turn, each once through.\n"
      "Exit status: 0 played, 1 a module did not load or no sound device, 2 a bad option.");
  Options o;
  app.add_option("module", o.inputs, "XM modules to play, in turn")->required()->option_text("MODULE...");
  auto* loopsOption = app.add_option("--loops", o.loops, "Go on when the song has come round this many times")
                          ->check(common::WholeNumber(1, 1000000))
                          ->option_text("N");
  auto* secondsOption = app.add_option("--seconds", o.seconds, "Go on after this much time played")
                            ->check(common::Number(0.001, 1e7))
                            ->option_text("S");
  auto* startOrderOption = app.add_option("--start-order", o.startOrder, "Start each module at this order position (from 0)")
                               ->check(common::WholeNumber(0, 255))
                               ->option_text("N");
  app.add_option("--start", o.start, "Start each module this far into it as played from its start (75, 1:15)")
      ->check(common::Time())
      ->option_text("TIME")
      ->excludes(startOrderOption);
  app.add_option("--rate", o.rate, "Output rate in Hz (default 44100)")
      ->check(common::WholeNumber(Player::kMinimumOutputRate, Player::kMaximumOutputRate))
      ->option_text("HZ");
  app.add_option("--playback", o.playback,
                 "tracker: as the trackers play modules (default); intro: the intro's own player")
      ->check(CLI::IsMember({"tracker", "intro"}))
      ->option_text("HOW");
  // The mix, as xmrender shapes it.
  app.add_option("--gain", o.gainDb, "Gain in dB, -100..24 (default 0); + and - change the volume from there")
      ->check(common::Number(-100.0, 24.0, "dB"))
      ->option_text("DB");
  std::string muteList, soloList;
  app.add_option("--mute", muteList, "Silence these channels (from 1), e.g. 1,3-5; 1..9 and 0 toggle them")
      ->check(common::ChannelList())
      ->option_text("LIST");
  app.add_option("--solo", soloList, "Silence every channel but these")->check(common::ChannelList())->option_text("LIST");
  auto* separationOption = app.add_option("--stereo-separation", o.separation,
                                          "Stereo separation in percent, 0..200 (default 100)")
                               ->check(common::WholeNumber(0, 200))
                               ->option_text("PERCENT");
  app.add_flag("--mono", o.mono, "Both sides the same: their average")->excludes(separationOption);
  auto* interpolationOption =
      app.add_option("--interpolation", o.interpolation,
                     "Reading samples between their frames: nearest, linear (default), cubic or sinc "
                     "(band-limited, the cleanest)")
          ->check(CLI::IsMember({"nearest", "linear", "cubic", "sinc"}))
          ->option_text("HOW");
  app.set_version_flag("--version", std::string("xmplay ") + vantrel_version());
  const int parsed = common::ParseCommandLine(app, argc, argv, "xmplay");
  if (parsed >= 0) return parsed;
  if (o.playback == "intro" && interpolationOption->count() != 0) {
    std::fprintf(stderr, "xmplay: --interpolation: the intro's player (--playback intro) always interpolates "
                         "linearly; leave out one of the two (see --help)\n");
    return 2;
  }
  common::ParseChannels(muteList, &o.muted);
  common::ParseChannels(soloList, &o.soloed);
  if (!o.start.empty()) common::ParseTime(o.start, &o.startSeconds);
  const bool several = o.inputs.size() > 1;
  const int loopsLimit = loopsOption->count() != 0 ? o.loops : (several && secondsOption->count() == 0 ? 1 : 0);
  const int32_t rate = o.rate;

  std::unique_ptr<platform::AudioDevice> device = platform::CreateSdlAudioDevice(kServerMilliseconds);
  auto player = std::make_unique<Player>();
  player->setProfile(o.playback == "intro" ? introProfile : trackerProfile);
  player->mixer.interpolation = o.interpolation == "nearest" ? Interpolation::kNearest
                                : o.interpolation == "cubic" ? Interpolation::kCubic
                                : o.interpolation == "sinc"  ? Interpolation::kSinc
                                                             : Interpolation::kLinear;
  // Seeks back by time go on from the state kept last before their point.
  player->setCheckpoints(true);
  Playback playback(*player);
  playback.setOutputDevice(device.get());
  if (!playback.openOutput(rate)) {
    std::fprintf(stderr, "xmplay: cannot play sound: %s (xmrender writes a module to a file instead)\n",
                 playback.outputError());
    playback.setOutputDevice(nullptr);
    return 1;
  }
  playback.setLead(LeadBlocks(device->BufferMilliseconds()));

  const bool terminal = isatty(STDOUT_FILENO) != 0;
  const bool fancyMeter = terminal && Utf8Terminal();
  platform::CatchStopRequests(OnSignal);
  KeyboardMode keyboard;
  common::StatusLine status(stdout, terminal);
  if (terminal) std::fputs("\033[?25l", stdout);  // no cursor blinking on the status line

  Listener listener;
  playback.setObserver(&listener, true);
  int exitStatus = 0;
  // Channels from 0 here; --solo mutes the rest.
  uint64_t muted = o.muted | (o.soloed != 0 ? ~o.soloed : uint64_t{0});
  // The volume keys step from the gain asked for (in millibels, as the library takes it).
  const float baseGain = static_cast<float>(std::pow(10.0, std::lround(o.gainDb * 100.0) / 2000.0));
  playback.setStereoSeparation(o.mono ? 0 : o.separation);
  int volume = 100;
  bool paused = false;
  bool patternView = false;
  size_t index = 0;
  int direction = 1;  // the way through the list a module that does not load is skipped
  int failedInARow = 0;
  bool quit = false;
  while (!quit && stopSignal == 0 && index < o.inputs.size()) {
    const std::string& input = o.inputs[index];
    std::string why;
    std::string warnings;
    // The profile decides how the module is read as well as how it is played.
    Song* song = loadSongFromFile(input.c_str(), &why, loadOptionsFor(player->profile(), &warnings));
    if (!warnings.empty()) {
      status.Clear();
      std::fflush(stdout);
      std::fprintf(stderr, "xmplay: %s: warning: %s\n", input.c_str(), warnings.c_str());
    }
    if (song == nullptr) {
      status.Clear();
      std::fflush(stdout);
      std::fprintf(stderr, "xmplay: %s: %s\n", input.c_str(), why.c_str());
      exitStatus = 1;
      if (++failedInARow >= static_cast<int>(o.inputs.size())) break;
      if (direction < 0 && index == 0) direction = 1;
      index = direction > 0 ? index + 1 : index - 1;
      continue;
    }
    failedInARow = 0;
    const ModuleInfo info = moduleInfo(song);
    const int startOrder = std::min(o.startOrder, std::max(info.orders - 1, 0));
    auto timing = std::make_shared<const SongTiming>(songTiming(song, rate, int64_t{3600} * rate, player->profile(), 0));
    const double songSeconds = timing->frames >= 0 ? double(timing->frames) / rate : -1.0;
    const int64_t startFrame = static_cast<int64_t>(std::llround(o.startSeconds * rate));
    if (timing->frames >= 0 && startFrame > timing->frames) {
      status.Clear();
      std::fflush(stdout);
      std::fprintf(stderr, "xmplay: %s: --start %s: the song lasts %s once through\n", input.c_str(), o.start.c_str(),
                   TimeText(songSeconds, true).c_str());
      releaseSong(song);
      exitStatus = 1;
      if (++failedInARow >= static_cast<int>(o.inputs.size())) break;
      if (direction < 0 && index == 0) direction = 1;
      index = direction > 0 ? index + 1 : index - 1;
      continue;
    }
    // The song clock: where each row stands in the song as played from its start.
    player->setSongTiming(timing);

    status.Clear();
    const std::string title = info.name.find_first_not_of(' ') == std::string::npos ? "(untitled) " + BaseName(input) : info.name;
    if (several) std::printf("[%zu/%zu] ", index + 1, o.inputs.size());
    std::printf("%s  (%s)\n%d channels, %d orders, %d patterns, %d instruments, %s frequencies, %d Hz\n",
                title.c_str(), TimeText(songSeconds, true).c_str(), info.channels, info.orders, info.patterns,
                info.instruments, info.linearFrequencies ? "linear" : "Amiga", rate);
    if (o.startOrder > startOrder) {
      std::printf("(the song has order positions 0..%d: starting at %d)\n", info.orders - 1, startOrder);
    }
    std::fflush(stdout);

    // A channel named that the module does not have is said once for each module, as xmrender says it.
    for (int c = info.channels; c < 32; ++c) {
      if (((o.muted | o.soloed) >> c & 1u) != 0) {
        std::fprintf(stderr, "xmplay: %s: has %d channels; channel %d left as it is\n", input.c_str(), info.channels, c + 1);
      }
    }
    listener.Reset();
    playback.setMutedChannels(muted);
    playback.setGain(baseGain * static_cast<float>(volume) / 100.0f);
    playback.setPaused(paused);
    if (startOrder > 0) playback.requestSeek(startOrder);
    if (!o.start.empty()) playback.requestSeekFrame(startFrame);
    if (!playback.startPlayback(song)) {
      std::fprintf(stderr, "xmplay: cannot start playback: out of memory\n");
      releaseSong(song);
      exitStatus = 1;
      break;
    }

    const uint64_t secondsLimit =
        secondsOption->count() != 0 ? static_cast<uint64_t>(std::llround(o.seconds * rate)) : 0;
    double lastPrinted = -1.0;
    int seekTarget = -1;
    uint64_t seekAt = 0;
    int64_t timeTarget = -1;
    uint64_t timeSeekAt = 0;
    Ending ending = Ending::Done;
    bool playing = true;
    while (playing && stopSignal == 0) {
      for (const KeyPress& press : ReadKeys(40)) {
        const HeardState now = listener.State();
        switch (press.key) {
          case Key::Quit: ending = Ending::Quit; playing = false; break;
          case Key::Next: ending = Ending::Next; playing = false; break;
          case Key::Previous: ending = Ending::Previous; playing = false; break;
          case Key::Pause:
            paused = !paused;
            playback.setPaused(paused);
            break;
          case Key::OrderOn:
          case Key::OrderBack: {
            // Keys typed in quick succession step on from the last one's target, which may not
            // be heard yet.
            const int step = press.key == Key::OrderOn ? 1 : -1;
            const bool recent = seekTarget >= 0 && playback.outputFramesPlayed() < seekAt + static_cast<uint64_t>(rate) / 2;
            const int from = recent ? seekTarget : now.orderPosition;
            seekTarget = std::clamp(from + step, 0, std::max(info.orders - 1, 0));
            seekAt = playback.outputFramesPlayed();
            playback.requestSeek(seekTarget);
            break;
          }
          case Key::TimeBack:
          case Key::TimeOn: {
            // As with the order keys, keys in quick succession step on from the last target.
            const int64_t step = int64_t{kSeekStepSeconds} * rate * (press.key == Key::TimeOn ? 1 : -1);
            const bool recent =
                timeTarget >= 0 && playback.outputFramesPlayed() < timeSeekAt + static_cast<uint64_t>(rate) / 2;
            const int64_t from = recent ? timeTarget : playback.heardSongFrame();
            // Within the song once through: past its end is its end, where it comes round.
            const int64_t last = timing->frames >= 0 ? timing->frames : std::numeric_limits<int64_t>::max();
            timeTarget = std::clamp<int64_t>(from + step, 0, last);
            timeSeekAt = playback.outputFramesPlayed();
            playback.requestSeekFrame(timeTarget);
            break;
          }
          case Key::Louder:
          case Key::Softer:
            volume = std::clamp(volume + (press.key == Key::Louder ? kVolumeStepPercent : -kVolumeStepPercent), 0,
                                kMaxVolumePercent);
            playback.setGain(baseGain * static_cast<float>(volume) / 100.0f);
            status.Clear();
            std::printf("  volume %d%%\n", volume);
            break;
          case Key::Mute:
            if (press.channel < info.channels) {
              muted ^= uint64_t{1} << press.channel;
              playback.setMutedChannels(muted);
              status.Clear();
              std::printf("  channel %d %s\n", press.channel + 1, (muted >> press.channel & 1u) ? "muted" : "on");
            }
            break;
          case Key::UnmuteAll:
            muted = 0;
            playback.setMutedChannels(muted);
            status.Clear();
            std::printf("  all channels on\n");
            break;
          case Key::Info:
            status.Clear();
            PrintInfo(info, songSeconds);
            break;
          case Key::View: patternView = !patternView; break;
          case Key::Keys:
            status.Clear();
            std::fputs(KeysText().c_str(), stdout);
            break;
          case Key::None: break;
        }
        if (!playing) break;
      }
      if (!playing) break;
      const uint64_t played = playback.outputFramesPlayed();
      LineInput line;
      line.heard = listener.State();
      line.muted = muted;
      line.channels = std::clamp(info.channels, 0, kVoiceCount);
      line.songLength = info.orders;
      line.seconds = static_cast<double>(playback.heardSongFrame()) / rate;
      line.songSeconds = songSeconds;
      line.paused = paused;
      line.fancyMeter = fancyMeter;
      line.dropouts = playback.dropouts();
      const bool done = (secondsLimit != 0 && played >= secondsLimit) ||
                        (loopsLimit != 0 && line.heard.valid && line.heard.loops >= loopsLimit);
      if (!line.heard.valid && !done) {
        // Nothing heard yet: no row to show (a line of zeros would flash up first).
      } else if (terminal) {
        const std::string view = patternView ? PatternViewText(song, line.heard, info.channels, status) : "";
        status.Show(view + StatusText(line, status.Columns()), true);
      } else if (done || static_cast<double>(played) / rate - lastPrinted >= 1.0) {
        // Not a terminal: one line a second played, for a log.
        lastPrinted = static_cast<double>(played) / rate;
        std::printf("%s\n", StatusText(line, 1000).c_str());
        std::fflush(stdout);
      }
      if (done) playing = false;
    }
    playback.stopPlayback(song);
    // The device would go on looping the old ring until the next start: it holds instead (the
    // next start sets it going again).
    device->Pause(true);
    releaseSong(song);
    status.Finish();
    if (ending == Ending::Quit || stopSignal != 0) break;
    if (ending == Ending::Previous) {
      direction = -1;
      if (index > 0) --index;
    } else {
      direction = 1;
      ++index;
    }
  }

  playback.closeOutput();
  playback.setOutputDevice(nullptr);
  if (terminal) std::fputs("\033[?25h", stdout);
  std::fflush(stdout);
  keyboard.Restore();
  return exitStatus;
}
