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
#include <unordered_set>
#include <vector>

#include "platform/audio.h"
#include "player/channel.h"
#include "player/loader.h"
#include "player/mixer.h"
#include "player/output.h"
#include "player/replayer.h"
#include "player/source.h"

namespace {

// --- What each block of the ring holds --------------------------------------------------------

constexpr int meterSteps = 8;

struct BlockState {
  bool valid = false;
  int32_t orderPosition = 0;
  int32_t pattern = 0;
  int32_t row = 0;
  int32_t rowCount = 0;
  int32_t speed = 0;
  int32_t bpm = 0;
  int32_t loops = 0;  // times the song had come back to a row it had played, by the block's end
  uint8_t levels[channelTableSize] = {};  // 0..meterSteps
};

std::mutex stateLock;
std::vector<BlockState> blockStates;  // one per block of the ring, under stateLock

// Written only on the rendering thread.
Song* playingSong = nullptr;
TickHandler songHandler = nullptr;
std::unordered_set<uint32_t> playedRows;
int32_t loopsSoFar = 0;

// Counts the song's loops: each time a row (order position and row) comes round a second time,
// one loop is complete and the count of rows begins again.
void trackingTick(Song* song) {
  const bool readsRow = song->tick == 0;
  songHandler(song);
  if (!readsRow) return;
  const uint32_t key = (static_cast<uint32_t>(song->orderPosition & 0xFF) << 16) |
                       static_cast<uint32_t>(song->row & 0xFFFF);
  if (!playedRows.insert(key).second) {
    ++loopsSoFar;
    playedRows.clear();
    playedRows.insert(key);
  }
}

// A voice's loudness at the end of a block: its volume (both sides) times the sample's peak over
// about the stretch it plays next, on a scale of 0..meterSteps in 6 dB steps.
uint8_t voiceLevel(const Voice& voice) {
  const Sample* sample = voice.sample;
  if (sample == nullptr || sample->data == nullptr || sample->length == 0) return 0;
  const double volume = std::min(1.0, (voice.currentLeft + voice.currentRight) / 127.0);
  if (volume <= 0.0) return 0;
  const uint32_t length = sample->length;
  uint32_t from = voice.position < 0 ? 0 : static_cast<uint32_t>(voice.position);
  if (from >= length) from = length - 1;
  const double step = std::abs(static_cast<double>(voice.increment) +
                               voice.incrementFraction / 4294967296.0);
  const uint32_t span =
      static_cast<uint32_t>(std::clamp(step * blockFrames, 1.0, 4096.0));
  uint32_t to = std::min(length, from + span);
  if (voice.direction != 1) {  // playing backwards through a ping-pong loop
    to = from + 1;
    from = from >= span ? from - span : 0;
  }
  int peak = 0;
  for (uint32_t i = from; i < to; ++i) peak = std::max(peak, std::abs(static_cast<int>(sample->data[i])));
  const double level = volume * peak / 32768.0;
  if (level <= 0.0) return 0;
  const double db = 20.0 * std::log10(level);  // 0 dB full scale
  const int steps = static_cast<int>(std::floor(meterSteps + db / 6.0));
  return static_cast<uint8_t>(std::clamp(steps, level > 0.0 ? 1 : 0, meterSteps));
}

void noteBlock(int32_t block) {
  const Song* song = playingSong;
  if (song == nullptr) return;
  BlockState state;
  state.valid = true;
  state.orderPosition = song->orderPosition;
  const int32_t order = std::clamp<int32_t>(song->orderPosition, 0, 255);
  state.pattern = song->orders[order];
  state.rowCount = state.pattern < song->patternCount ? song->patterns[state.pattern].rowCount : 0;
  state.row = song->row;
  state.speed = song->speed;
  state.bpm = song->bpm;
  state.loops = loopsSoFar;
  const int channelsShown = activeChannelCount(song);
  for (int i = 0; i < channelsShown; ++i) state.levels[i] = voiceLevel(voices[i]);
  std::lock_guard<std::mutex> hold(stateLock);
  if (block >= 0 && static_cast<size_t>(block) < blockStates.size()) blockStates[block] = state;
}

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

std::string statusLine(const BlockState& s, int channels, int songLength, double seconds,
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
      ->check(CLI::Range(minimumOutputRate, maximumOutputRate));
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }

  useFileSource();
  Song* song = loadSong(input.c_str());
  if (song == nullptr) {
    std::fprintf(stderr, "xmplay: %s: %s\n", input.c_str(), loadSongError());
    return 1;
  }

  std::unique_ptr<platform::AudioDevice> device = platform::CreateSdlAudioDevice();
  setOutputDevice(device.get());
  if (!openOutput(rate)) {
    std::fprintf(stderr, "xmplay: cannot play sound: %s\n", outputError());
    setOutputDevice(nullptr);
    freeSong(song);
    return 1;
  }
  {
    std::lock_guard<std::mutex> hold(stateLock);
    blockStates.assign(static_cast<size_t>(blockCount()), BlockState{});
  }

  const bool terminal = isatty(STDOUT_FILENO) != 0;
  const bool fancyMeter = terminal && utf8Terminal();
  const int shownChannels = activeChannelCount(song);
  std::string name = moduleName(input);
  if (name.find_first_not_of(' ') == std::string::npos) {
    name = "(untitled) " + input.substr(input.find_last_of('/') == std::string::npos ? 0 : input.find_last_of('/') + 1);
  }
  std::printf("%s\n%d channels, %d orders, %d patterns, %d instruments, %s frequencies, %d Hz\n",
              name.c_str(), static_cast<int>(song->channelCount),
              static_cast<int>(song->songLength), static_cast<int>(song->patternCount),
              static_cast<int>(song->instrumentCount),
              (song->flags & songLinearFrequencies) ? "linear" : "Amiga", outputRate);
  std::fflush(stdout);

  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  KeyboardMode keyboard;
  if (terminal) std::fputs("\033[?25l", stdout);  // no cursor blinking on the status line

  // Everything the renderer notes is set before the first block is rendered.
  playingSong = song;
  songHandler = song->tickHandler != nullptr ? song->tickHandler : tickSong;
  song->tickHandler = trackingTick;
  setBlockObserver(noteBlock);
  int status = 0;
  if (!startPlayback(song)) {
    std::fprintf(stderr, "xmplay: cannot start playback: out of memory\n");
    status = 1;
  }

  const uint64_t secondsLimit =
      secondsOption->count() != 0 ? static_cast<uint64_t>(std::llround(seconds * outputRate)) : 0;
  const int loopsLimit = loopsOption->count() != 0 ? loops : 0;
  double lastPrinted = -1.0;
  BlockState shown;
  while (status == 0 && stopSignal == 0) {
    if (quitKeyPressed(40)) break;
    const uint64_t played = outputFramesPlayed();
    const int32_t block =
        static_cast<int32_t>(played % static_cast<uint64_t>(ringFrames)) / blockFrames;
    {
      // The block being played: the feeder never rewrites it while the device is in it, and its
      // state (as the block ended) is what is heard within the next 20 ms.
      std::lock_guard<std::mutex> hold(stateLock);
      if (blockStates[block].valid) shown = blockStates[block];
    }
    const double elapsed = static_cast<double>(played) / outputRate;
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

  stopPlayback(song);
  closeOutput();
  setBlockObserver(nullptr);
  setOutputDevice(nullptr);
  song->tickHandler = songHandler;
  playingSong = nullptr;
  freeSong(song);
  if (terminal) std::fputs("\n\033[?25h", stdout);
  std::fflush(stdout);
  keyboard.Restore();
  return status;
}
