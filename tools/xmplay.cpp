// xmplay: plays an XM module through the sound card, with the same ring, feeder thread and mixer
// the intro plays its music with, and shows where the song is.
//
//   xmplay FILE.xm [--loops N] [--seconds S] [--rate R]
//
// Prints the module's name and channel count, then one status line, redrawn in place, with the
// order position, pattern, row, speed, BPM, the time played and a level meter per channel. The
// line follows what is heard: the feeder renders up to two seconds ahead of the device, so the
// state at the end of every block is kept and shown when the device reaches that block.
// Without --loops or --seconds it plays until q, Escape or Ctrl-C.
#include <poll.h>
#include <sys/ioctl.h>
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
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "player/loader.h"
#include "player/playback.h"
#include "player/player.h"
#include "player/song_end.h"

namespace {

// --- What is being heard -------------------------------------------------------------------------

constexpr int meterSteps = 8;

struct HeardState {
  bool valid = false;
  int32_t orderPosition = 0;
  int32_t pattern = 0;
  int32_t row = 0;
  int32_t rowCount = 0;
  int32_t speed = 0;
  int32_t bpm = 0;
  int32_t loops = 0;  // times the song had come round when this row was heard
  uint8_t levels[voiceCount] = {};  // 0..meterSteps
};

// A level on the 16-bit scale as a meter of meterSteps steps of 6 dB each; anything audible shows.
uint8_t meterSteps6dB(float peak) {
  const double level = peak / 32768.0;
  if (!(level > 0.0)) return 0;
  const int steps = static_cast<int>(std::floor(meterSteps + 20.0 * std::log10(level) / 6.0));
  return static_cast<uint8_t>(std::clamp(steps, 1, meterSteps));
}

// Hears of rows and levels as the device plays them (on the feeder thread) and keeps the latest
// for the status line.
class Listener : public PlaybackObserver {
 public:
  void rowPlayed(const RowEvent& row) override {
    watcher_.rowPlayed(row);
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
    for (int i = 0; i < channels && i < voiceCount; ++i) state_.levels[i] = meterSteps6dB(peaks[i]);
  }
  HeardState state() {
    std::lock_guard<std::mutex> hold(lock_);
    return state_;
  }

 private:
  SongEndWatcher watcher_;  // touched on the feeder thread only
  std::mutex lock_;
  HeardState state_;
};

// --- The terminal --------------------------------------------------------------------------------

volatile std::sig_atomic_t stopSignal = 0;
void onSignal(int signal) { stopSignal = signal; }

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

// Waits up to `milliseconds` for a key; true when it was one that ends playback (q, Q, Escape).
// Keys are read only from a terminal; otherwise (or once the terminal has gone) this just waits.
bool quitKeyPressed(int milliseconds) {
  static bool keyboard = isatty(STDIN_FILENO) != 0;
  pollfd in{STDIN_FILENO, POLLIN, 0};
  if (poll(&in, keyboard ? 1 : 0, milliseconds) <= 0) return false;
  if ((in.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) keyboard = false;
  if ((in.revents & POLLIN) == 0) return false;
  char keys[64];
  const ssize_t n = read(STDIN_FILENO, keys, sizeof keys);
  if (n <= 0) {
    keyboard = false;
    return false;
  }
  // Escape on its own; arrow and function keys also begin with it but bring more bytes along.
  if (n == 1 && keys[0] == 27) return true;
  for (ssize_t i = 0; i < n; ++i) {
    if (keys[i] == 'q' || keys[i] == 'Q') return true;
  }
  return false;
}

// The module's name from its header (bytes 17..36), trimmed, with anything a terminal could take
// for a control sequence replaced.
std::string moduleName(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return "";
  char header[37] = {};
  const size_t n = std::fread(header, 1, sizeof header, file);
  std::fclose(file);
  if (n < sizeof header) return "";
  std::string name(header + 17, 20);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
  for (char& c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u >= 127) c = u == 0 ? ' ' : '?';
  }
  return name;
}

std::string statusLine(const HeardState& s, int channels, int songLength, double seconds,
                       bool fancyMeter, int columns) {
  static const char* const ascii[meterSteps + 1] = {".", ".", ":", "-", "=", "+", "*", "#", "@"};
  static const char* const blocks[meterSteps + 1] = {" ", "\u2581", "\u2582", "\u2583", "\u2584",
                                                     "\u2585", "\u2586", "\u2587", "\u2588"};
  const int whole = static_cast<int>(seconds);
  char head[160];
  std::snprintf(head, sizeof head,
                "order %3d/%-3d pattern %3d row %3d/%-3d speed %2d bpm %3d %3d:%02d.%d |",
                s.orderPosition, songLength, s.pattern, s.row, s.rowCount, s.speed, s.bpm,
                whole / 60, whole % 60, static_cast<int>((seconds - whole) * 10));
  std::string line = head;
  // A line wider than the terminal would wrap, and every redraw would then scroll: the line keeps
  // to the width, the meter's last column a '>' when channels are left out.
  if (static_cast<int>(line.size()) >= columns - 1) return line.substr(0, static_cast<size_t>(std::max(columns - 1, 0)));
  const int room = columns - 1 - static_cast<int>(line.size()) - 1;
  const int shown = std::clamp(channels, 0, std::max(room, 0));
  for (int i = 0; i < shown; ++i) {
    line += (fancyMeter ? blocks : ascii)[s.levels[i]];
  }
  line += shown < channels ? ">" : "|";
  return line;
}

// The terminal's width in columns; a generous 1000 when it is not a terminal or will not say.
int terminalColumns() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 1000;
  return size.ws_col;
}

bool utf8Terminal() {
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

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Play an XM module through the sound card (q, Escape or Ctrl-C stops)"};
  std::string input;
  int loops = 0;
  double seconds = 0.0;
  int32_t rate = 44100;
  app.add_option("input", input, "XM module to play")->required();
  auto* loopsOption =
      app.add_option("--loops", loops, "Stop when the song has come round this many times")
          ->check(CLI::Range(1, 1000000));
  auto* secondsOption =
      app.add_option("--seconds", seconds, "Stop after this much time played")
          ->check(CLI::Range(0.001, 1e7));
  app.add_option("--rate", rate, "Output rate in Hz")
      ->check(CLI::Range(Player::minimumOutputRate, Player::maximumOutputRate));
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }

  std::string why;
  Song* song = loadSongFromFile(input.c_str(), &why);
  if (song == nullptr) {
    std::fprintf(stderr, "xmplay: %s: %s\n", input.c_str(), why.c_str());
    return 1;
  }

  std::unique_ptr<platform::AudioDevice> device = platform::CreateSdlAudioDevice();
  auto player = std::make_unique<Player>();
  Playback playback(*player);
  playback.setOutputDevice(device.get());
  if (!playback.openOutput(rate)) {
    std::fprintf(stderr, "xmplay: cannot play sound: %s\n", playback.outputError());
    playback.setOutputDevice(nullptr);
    releaseSong(song);
    return 1;
  }

  const bool terminal = isatty(STDOUT_FILENO) != 0;
  const bool fancyMeter = terminal && utf8Terminal();
  const int shownChannels = std::clamp<int>(song->channelCount, 0, voiceCount);
  std::string name = moduleName(input);
  if (name.find_first_not_of(' ') == std::string::npos) {
    name = "(untitled) " + input.substr(input.find_last_of('/') == std::string::npos ? 0 : input.find_last_of('/') + 1);
  }
  std::printf("%s\n%d channels, %d orders, %d patterns, %d instruments, %s frequencies, %d Hz\n",
              name.c_str(), static_cast<int>(song->channelCount),
              static_cast<int>(song->songLength), static_cast<int>(song->patternCount),
              static_cast<int>(song->instrumentCount),
              (song->flags & songLinearFrequencies) ? "linear" : "Amiga", rate);
  std::fflush(stdout);

  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  KeyboardMode keyboard;
  if (terminal) std::fputs("\033[?25l", stdout);  // no cursor blinking on the status line

  Listener listener;
  playback.setObserver(&listener, true);
  int status = 0;
  if (!playback.startPlayback(song)) {
    std::fprintf(stderr, "xmplay: cannot start playback: out of memory\n");
    status = 1;
  }

  const uint64_t secondsLimit =
      secondsOption->count() != 0 ? static_cast<uint64_t>(std::llround(seconds * rate)) : 0;
  const int loopsLimit = loopsOption->count() != 0 ? loops : 0;
  double lastPrinted = -1.0;
  while (status == 0 && stopSignal == 0) {
    if (quitKeyPressed(40)) break;
    const uint64_t played = playback.outputFramesPlayed();
    const HeardState shown = listener.state();
    const double elapsed = static_cast<double>(played) / rate;
    const bool done = (secondsLimit != 0 && played >= secondsLimit) ||
                      (loopsLimit != 0 && shown.valid && shown.loops >= loopsLimit);
    if (terminal) {
      std::printf("\r%s\033[K", statusLine(shown, shownChannels, song->songLength, elapsed, fancyMeter,
                             terminalColumns()).c_str());
      std::fflush(stdout);
    } else if (done || elapsed - lastPrinted >= 1.0) {
      // Not a terminal: one line a second, for a log.
      lastPrinted = elapsed;
      std::printf("%s\n", statusLine(shown, shownChannels, song->songLength, elapsed, false, 1000).c_str());
      std::fflush(stdout);
    }
    if (done) break;
  }

  playback.stopPlayback(song);
  playback.closeOutput();
  playback.setOutputDevice(nullptr);
  releaseSong(song);
  if (terminal) std::fputs("\n\033[?25h", stdout);
  std::fflush(stdout);
  keyboard.Restore();
  return status;
}
