// Seeking by time against rendering: a song of about five minutes (built in code: eight channels of
// looped, ping-pong and one-shot notes with envelopes, slides and vibrato), rendered from its start
// to its end, against a seek from its start to its end. Cold: the first seek of a player just
// opened (its length already asked for), which runs the song's ticks and moves the voices on
// without mixing, keeping states on the way that later seeks go on from. Warm: a seek in a song
// played once through, which goes on from the last state kept before the end. The goal: a seek
// costs at most a twentieth of the render, in each profile. Cold seeks cost at least the song's
// ticks, which are 5 to 8 % of rendering in the tracker profile.
//
// Modules of one's own are measured the same way, cold, in the tracker profile, with
// `--module FILE` (repeatable): the song is passed over to its end, whatever its length.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/median_report.h"
#include "tests/support/xm_writer.h"
#include "vantrel/vantrel.h"

namespace {

constexpr int rate = 44100;

// 40 order positions of 64 rows at speed 6 and 125 BPM: 7.68 s each, 307 s in all. Eight
// patterns, each order position a different one of them in turn, so the song comes round only at
// its end.
std::vector<uint8_t> fiveMinuteSong() {
  xmtest::XmModule m;
  m.name = "five minutes";
  m.channels = 8;
  for (int i = 0; i < 40; ++i) m.orders.push_back(static_cast<uint8_t>(i % 8));
  const auto instrument = [&m](const char* name, int length, uint8_t loopType, double cycle, bool envelope) {
    xmtest::XmInstrument in;
    in.name = name;
    xmtest::XmSample s;
    s.sixteenBit = true;
    for (int i = 0; i < length; ++i) {
      const double t = i / cycle;
      s.pcm.push_back(static_cast<int32_t>(9000.0 * std::sin(6.283185307 * t) + 3000.0 * std::sin(18.84955592 * t)));
    }
    s.loopType = loopType;
    s.loopStart = loopType != 0 ? static_cast<uint32_t>(length / 4) : 0;
    s.loopLength = loopType != 0 ? static_cast<uint32_t>(length - length / 4) : 0;
    in.samples.push_back(s);
    if (envelope) {
      in.volumeEnvelope.points = {{0, 64}, {10, 48}, {40, 32}, {120, 0}};
      in.volumeEnvelope.sustainPoint = 2;
      in.volumeEnvelope.type = 3;
      in.fadeout = 400;
    }
    m.instruments.push_back(in);
  };
  instrument("pad", 8000, 1, 100.0, true);
  instrument("lead", 4000, 2, 50.0, true);
  instrument("bass", 6000, 1, 200.0, false);
  instrument("hit", 3000, 0, 20.0, false);
  const uint8_t effects[][2] = {{0, 0}, {4, 0x36}, {0xA, 0x02}, {0, 0x37}, {1, 0x04}, {0xA, 0x20}, {3, 0x10}, {0, 0}};
  for (int p = 0; p < 8; ++p) {
    xmtest::XmPattern pattern;
    pattern.rows = 64;
    pattern.notes.resize(64 * 8);
    for (int row = 0; row < 64; ++row) {
      for (int c = 0; c < 8; ++c) {
        xmtest::XmNote& note = pattern.notes[static_cast<size_t>(row) * 8 + static_cast<size_t>(c)];
        const int slot = (row + 3 * c + p) % 8;
        if ((row + c) % 4 == 0) {
          note.note = static_cast<uint8_t>(37 + (row * 7 + c * 5 + p * 3) % 36);
          note.instrument = static_cast<uint8_t>(1 + c % 4);
          note.volume = static_cast<uint8_t>(0x20 + (row * 3 + c) % 0x21);
        }
        note.effect = effects[slot][0];
        note.parameter = effects[slot][1];
      }
    }
    m.patterns.push_back(pattern);
  }
  return xmtest::writeXm(m);
}

struct Song {
  std::vector<uint8_t> bytes = fiveMinuteSong();
};
const Song& song() {
  static const Song s;
  return s;
}

vantrel_player* openSong(benchmark::State& state, int profile, const std::vector<uint8_t>& bytes = song().bytes) {
  char why[256] = "";
  vantrel_player* p = vantrel_open_memory_as(bytes.data(), bytes.size(), rate, profile, why, sizeof why);
  if (p == nullptr) state.SkipWithError(why);
  return p;
}

void renderWhole(benchmark::State& state, int profile, const std::vector<uint8_t>& bytes = song().bytes) {
  vantrel_player* p = openSong(state, profile, bytes);
  if (p == nullptr) return;
  std::vector<int16_t> chunk(2 * 16384);
  int64_t frames = 0;
  for (auto _ : state) {
    vantrel_restart(p);
    frames = 0;
    size_t got;
    while ((got = vantrel_render_s16(p, chunk.data(), 16384)) > 0) frames += static_cast<int64_t>(got);
    benchmark::DoNotOptimize(chunk.data());
  }
  state.counters["seconds"] = static_cast<double>(frames) / rate;
  vantrel_free(p);
}

void seekToEndCold(benchmark::State& state, int profile, const std::vector<uint8_t>& bytes = song().bytes) {
  double end = 0.0;
  for (auto _ : state) {
    // A player just opened, whose length (worked out from the song's ticks once through, as a
    // caller asks for it to show) is known: then the seek.
    state.PauseTiming();
    vantrel_player* p = openSong(state, profile, bytes);
    if (p == nullptr) return;
    end = static_cast<double>(vantrel_song_frames(p)) / rate;
    state.ResumeTiming();
    if (vantrel_seek_seconds(p, end) != 0) state.SkipWithError("the seek failed");
    state.PauseTiming();
    vantrel_free(p);
    state.ResumeTiming();
  }
  state.counters["seconds"] = end;
}

void seekToEndWarm(benchmark::State& state, int profile) {
  vantrel_player* p = openSong(state, profile);
  if (p == nullptr) return;
  const double end = static_cast<double>(vantrel_song_frames(p)) / rate;
  std::vector<int16_t> chunk(2 * 16384);
  while (vantrel_render_s16(p, chunk.data(), 16384) > 0) {
  }
  for (auto _ : state) {
    // From the start each time: a restart, then the seek to the end.
    vantrel_restart(p);
    if (vantrel_seek_seconds(p, end) != 0) state.SkipWithError("the seek failed");
  }
  state.counters["seconds"] = end;
  vantrel_free(p);
}

void BM_RenderTracker(benchmark::State& state) { renderWhole(state, VANTREL_PROFILE_TRACKER); }
void BM_SeekColdTracker(benchmark::State& state) { seekToEndCold(state, VANTREL_PROFILE_TRACKER); }
void BM_SeekWarmTracker(benchmark::State& state) { seekToEndWarm(state, VANTREL_PROFILE_TRACKER); }
void BM_RenderIntro(benchmark::State& state) { renderWhole(state, VANTREL_PROFILE_INTRO); }
void BM_SeekColdIntro(benchmark::State& state) { seekToEndCold(state, VANTREL_PROFILE_INTRO); }
void BM_SeekWarmIntro(benchmark::State& state) { seekToEndWarm(state, VANTREL_PROFILE_INTRO); }
BENCHMARK(BM_RenderTracker)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeekColdTracker)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeekWarmTracker)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderIntro)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeekColdIntro)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeekWarmIntro)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // A seek to the end of the song at most a twentieth of rendering it.
  std::vector<bench::Ratio> ratios = {{"BM_SeekColdTracker", "BM_RenderTracker", 0.05},
                                      {"BM_SeekWarmTracker", "BM_RenderTracker", 0.05},
                                      {"BM_SeekColdIntro", "BM_RenderIntro", 0.05},
                                      {"BM_SeekWarmIntro", "BM_RenderIntro", 0.05}};
  // Modules of one's own, taken out of the arguments before the benchmark library reads them.
  static std::vector<std::vector<uint8_t>> modules;
  modules.reserve(static_cast<size_t>(argc));  // the benchmarks hold on to their module's bytes
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--module") == 0 && i + 1 < argc) {
      const std::string path = argv[++i];
      std::ifstream in(path, std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "bench_seek: cannot read %s\n", path.c_str());
        return 2;
      }
      modules.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      const std::string name = path.substr(path.find_last_of('/') + 1);
      const std::vector<uint8_t>& bytes = modules.back();
      benchmark::RegisterBenchmark(("BM_Render/" + name).c_str(), [&bytes](benchmark::State& state) {
        renderWhole(state, VANTREL_PROFILE_TRACKER, bytes);
      })->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("BM_SeekCold/" + name).c_str(), [&bytes](benchmark::State& state) {
        seekToEndCold(state, VANTREL_PROFILE_TRACKER, bytes);
      })->Unit(benchmark::kMillisecond);
      ratios.push_back({"BM_SeekCold/" + name, "BM_Render/" + name, 0.05});
    } else {
      rest.push_back(argv[i]);
    }
  }
  return bench::RunWithGoals(static_cast<int>(rest.size()), rest.data(), ratios);
}
