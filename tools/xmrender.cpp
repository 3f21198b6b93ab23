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

#include "vantrel/vantrel.h"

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

void showProgress(double fraction, double seconds, const vantrel_position& at) {
  constexpr int width = 30;
  const int filled = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * width);
  std::fprintf(stderr, "\r[%.*s%.*s] %7.1f s  order %3d row %3d", filled,
               "##############################", width - filled,
               "------------------------------", seconds, at.order, at.row);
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
  std::string playback = "tracker";
  app.add_option("--playback", playback,
                 "How to play: tracker (as the trackers do) or intro (the intro's own player)")
      ->check(CLI::IsMember({"tracker", "intro"}));
  app.add_option("--rate", rate, "Output rate in Hz")
      ->check(CLI::Range(8000, 384000));
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }

  char why[256];
  vantrel_player* player = vantrel_open_file(input.c_str(), rate, why, sizeof why);
  if (player == nullptr) {
    std::fprintf(stderr, "xmrender: %s: %s\n", input.c_str(), why);
    return 1;
  }
  std::FILE* file = std::fopen(output.c_str(), "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "xmrender: %s: cannot write the file\n", output.c_str());
    vantrel_free(player);
    return 1;
  }

  vantrel_set_option(player, VANTREL_OPTION_PROFILE,
                     playback == "intro" ? VANTREL_PROFILE_INTRO : VANTREL_PROFILE_TRACKER);
  const bool onceThrough = secondsOption->count() == 0;
  // Once through: the song's length is worked out first (quickly, without mixing), so the
  // progress bar knows where it is going.
  int64_t limit = static_cast<int64_t>(std::llround(seconds * rate));
  bool endless = false;
  if (onceThrough) {
    const int64_t songFrames = vantrel_song_frames(player);
    endless = songFrames < 0 || songFrames > static_cast<int64_t>(longestRender * rate);
    limit = endless ? static_cast<int64_t>(longestRender * rate) : songFrames;
    vantrel_set_option(player, VANTREL_OPTION_LOOPS, songFrames >= 0 ? 1 : 0);
  } else {
    vantrel_set_option(player, VANTREL_OPTION_LOOPS, 0);
  }
  const bool progress = isatty(STDERR_FILENO) != 0;
  std::vector<int16_t> chunk(static_cast<size_t>(chunkFrames) * 2);
  std::vector<uint8_t> header = wavHeader(rate, 0);
  bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size();
  int64_t written = 0;
  auto lastShown = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  while (ok && written < limit) {
    const int64_t n = std::min(chunkFrames, limit - written);
    const auto got = static_cast<int64_t>(vantrel_render_s16(player, chunk.data(), static_cast<size_t>(n)));
    ok = writeFrames(file, chunk.data(), got);
    written += got;
    const bool ended = got < n;
    // A terminal is redrawn at most ten times a second; the render runs far faster than that.
    const auto now = std::chrono::steady_clock::now();
    if (progress && (ended || written >= limit || now - lastShown > std::chrono::milliseconds(100))) {
      lastShown = now;
      vantrel_position at{};
      vantrel_get_position(player, &at);
      showProgress(ended ? 1.0 : double(written) / double(limit), double(written) / rate, at);
    }
    if (ended) break;
  }
  if (progress) std::fputc('\n', stderr);
  vantrel_free(player);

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
               endless ? " (stopped at the 30-minute limit)" : "");
  return 0;
}
