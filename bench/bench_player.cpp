// Render cost of the whole player (ticks, effects, voice updates, mixing, PCM conversion) per
// second of 44 100 Hz output: the intro's own module, and a worst case with all 32 channels busy.
// The time per iteration is the time to render one second; the "realtime" counter says how many
// seconds of music one second of CPU renders.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/median_report.h"
#include "player/builtin/resource_source.h"
#include "player/loader.h"
#include "player/player.h"
#include "tests/player/test_rows_song.h"

using namespace vantrel;

namespace {

constexpr int32_t rate = 44100;

void renderSeconds(benchmark::State& state, Song* song, MixKernel kernel = nullptr) {
  auto player = std::make_unique<Player>();
  player->mixer.kernel = kernel;
  if (song == nullptr || !player->begin(song, rate)) {
    state.SkipWithError("cannot start the render");
    return;
  }
  std::vector<int16_t> second(static_cast<size_t>(rate) * 2);
  for (auto _ : state) {
    player->render(second.data(), rate);
    benchmark::DoNotOptimize(second.data());
    benchmark::ClobberMemory();
  }
  player->end();
  state.counters["realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_IntroModule(benchmark::State& state) {
  ModuleStream* stream = streamOpen(resourceSource(), "wexa#02x.xm");
  std::string why;
  Song* song = loadSongFrom(stream, &why);
  streamClose(stream);
  if (song == nullptr) {
    state.SkipWithError(why.c_str());
    return;
  }
  renderSeconds(state, song);
  releaseSong(song);
}
BENCHMARK(BM_IntroModule)->Unit(benchmark::kMillisecond);

void thirtyTwoChannels(benchmark::State& state, MixKernel kernel) {
  // Every channel holds a looped note with vibrato and an auto-vibrato instrument, so every
  // voice mixes, and every channel recomputes its increment, on every tick.
  rowtest::CodeSong s(32, 64);
  Instrument& in = s.addInstrument(20000, 4000, 1000, 15000);
  in.vibratoType = 0;
  in.vibratoDepth = 4;
  in.vibratoRate = 16;
  for (int row = 0; row < 64; row += 16) {
    for (int c = 0; c < 32; ++c) {
      s.cell(row, c) = {static_cast<uint8_t>(25 + c + row / 16), 1, 0x30, 4, 0x48};
    }
  }
  for (int row = 1; row < 64; ++row) {
    if (row % 16 == 0) continue;
    for (int c = 0; c < 32; ++c) s.cell(row, c) = {0, 0, 0, 4, 0};
  }
  renderSeconds(state, s.song(), kernel);
}

void BM_ThirtyTwoChannels(benchmark::State& state) { thirtyTwoChannels(state, nullptr); }
BENCHMARK(BM_ThirtyTwoChannels)->Unit(benchmark::kMillisecond);

// The same with the mixer's plain kernel, one frame after another, as the player mixed before its
// vector kernels (the same output to the bit).
void BM_ThirtyTwoChannelsPlainKernel(benchmark::State& state) { thirtyTwoChannels(state, mixFramesPlain); }
BENCHMARK(BM_ThirtyTwoChannelsPlainKernel)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // All 32 channels busy: at most half the time of mixing frame by frame.
  return bench::RunWithGoals(argc, argv, {{"BM_ThirtyTwoChannels", "BM_ThirtyTwoChannelsPlainKernel", 0.5}});
}
