// xmrender: plays an XM module offline, through the same block render the intro's audio device
// is fed by, and writes the result as a 16-bit stereo PCM WAV file.
//
//   xmrender INPUT.xm -o OUTPUT.wav [--seconds S] [--rate R]
//
// Without --seconds the song is rendered once through: up to the first row (order position and
// row) that playback reaches a second time, at most 30 minutes.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "player/loader.h"
#include "player/output.h"
#include "player/render.h"
#include "player/source.h"

namespace {

constexpr double longestRender = 30.0 * 60.0;
constexpr int64_t chunkFrames = 4096;

void putLittleEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::vector<uint8_t> wavHeader(int32_t rate, uint32_t dataBytes) {
  std::vector<uint8_t> h;
  const auto text = [&h](const char* s) { h.insert(h.end(), s, s + 4); };
  text("RIFF");
  putLittleEndian(h, 36 + dataBytes, 4);
  text("WAVE");
  text("fmt ");
  putLittleEndian(h, 16, 4);
  putLittleEndian(h, 1, 2);  // PCM
  putLittleEndian(h, 2, 2);  // stereo
  putLittleEndian(h, static_cast<uint32_t>(rate), 4);
  putLittleEndian(h, static_cast<uint32_t>(rate) * 4, 4);
  putLittleEndian(h, 4, 2);   // bytes per frame
  putLittleEndian(h, 16, 2);  // bits per sample
  text("data");
  putLittleEndian(h, dataBytes, 4);
  return h;
}

// Writes the frames little-endian whatever the host's byte order.
bool writeFrames(std::FILE* file, const int16_t* frames, int64_t count) {
  std::vector<uint8_t> bytes(static_cast<size_t>(count) * 4);
  for (int64_t i = 0; i < count * 2; ++i) {
    const auto v = static_cast<uint16_t>(frames[i]);
    bytes[static_cast<size_t>(i) * 2] = static_cast<uint8_t>(v);
    bytes[static_cast<size_t>(i) * 2 + 1] = static_cast<uint8_t>(v >> 8);
  }
  return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

void showProgress(double fraction, double seconds, const Song* song) {
  constexpr int width = 30;
  const int filled = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * width);
  std::fprintf(stderr, "\r[%.*s%.*s] %7.1f s  order %3d/%-3d row %3d", filled,
               "##############################", width - filled,
               "------------------------------", seconds, song->orderPosition,
               static_cast<int>(song->songLength), song->row);
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Render an XM module to a 16-bit stereo WAV file"};
  std::string input;
  std::string output;
  double seconds = 0.0;
  int32_t rate = 44100;
  app.add_option("input", input, "XM module to render")->required();
  app.add_option("-o,--output", output, "WAV file to write")->required();
  auto* secondsOption =
      app.add_option("--seconds", seconds, "Length to render (default: the song once through)")
          ->check(CLI::Range(0.001, longestRender));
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
    std::fprintf(stderr, "xmrender: %s: %s\n", input.c_str(), loadSongError());
    return 1;
  }
  if (!beginOfflineRender(song, rate)) {
    std::fprintf(stderr, "xmrender: %s: cannot set up the output at %d Hz\n", input.c_str(), rate);
    freeSong(song);
    return 1;
  }
  std::FILE* file = std::fopen(output.c_str(), "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "xmrender: %s: cannot write the file\n", output.c_str());
    endOfflineRender();
    freeSong(song);
    return 1;
  }

  const bool onceThrough = secondsOption->count() == 0;
  const int64_t limit =
      static_cast<int64_t>(std::llround((onceThrough ? longestRender : seconds) * rate));
  const bool progress = isatty(STDERR_FILENO) != 0;
  std::vector<int16_t> chunk(static_cast<size_t>(chunkFrames) * 2);
  std::vector<uint8_t> header = wavHeader(rate, 0);
  bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size();
  int64_t written = 0;
  auto lastShown = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  while (ok && written < limit) {
    const int64_t n = std::min(chunkFrames, limit - written);
    renderOffline(chunk.data(), n);
    int64_t keep = n;
    const int64_t repeat = offlineRepeatFrame();
    const bool ended = onceThrough && repeat >= 0 && repeat <= written + n;
    if (ended) keep = std::max<int64_t>(repeat - written, 0);
    ok = writeFrames(file, chunk.data(), keep);
    written += keep;
    // A terminal is redrawn at most ten times a second; the render runs far faster than that.
    const auto now = std::chrono::steady_clock::now();
    if (progress && (ended || written >= limit || now - lastShown > std::chrono::milliseconds(100))) {
      lastShown = now;
      double fraction = double(written) / double(limit);
      if (onceThrough) {
        fraction = ended ? 1.0
                         : (song->songLength > 0 ? double(song->orderPosition) / song->songLength
                                                 : 0.0);
      }
      showProgress(fraction, double(written) / rate, song);
    }
    if (ended) break;
  }
  if (progress) std::fputc('\n', stderr);
  endOfflineRender();
  freeSong(song);

  const uint64_t dataBytes = static_cast<uint64_t>(written) * 4;
  header = wavHeader(rate, static_cast<uint32_t>(dataBytes));
  ok = ok && std::fseek(file, 0, SEEK_SET) == 0 &&
       std::fwrite(header.data(), 1, header.size(), file) == header.size();
  ok = (std::fclose(file) == 0) && ok;
  if (!ok) {
    std::fprintf(stderr, "xmrender: %s: write failed\n", output.c_str());
    return 1;
  }
  std::fprintf(stderr, "xmrender: %s: %.2f s at %d Hz%s\n", output.c_str(),
               double(written) / rate, rate,
               onceThrough && written >= limit ? " (stopped at the 30-minute limit)" : "");
  return 0;
}
