// The mixer's cost per voice-frame (one voice adding one stereo output frame), for a forward
// loop, a ping-pong loop and a volume ramp, beside a plain loop that only sums the same sample
// frames into the same buffer at a fixed gain: the floor any mixer pays for touching the data.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "bench/median_report.h"
#include "player/loader.h"
#include "player/mixer.h"

using namespace vantrel;

namespace {

constexpr int kVoices = 8;
constexpr int kBlock = 884;  // one 20 ms block at 44.1 kHz
constexpr uint32_t kFrames = 10000;

struct Fixture {
  // With `single`, the voices have float gains and mix in single precision (the tracker profile),
  // reading their sample as `interpolation` says.
  explicit Fixture(uint8_t loopMode, bool single = false, Interpolation interpolation = Interpolation::kLinear) {
    data = allocateSampleData(kFrames);
    for (uint32_t i = 0; i < kFrames; ++i) data[i] = static_cast<int16_t>(20000 * std::sin(i * 0.05));
    sample.data = data;
    sample.length = kFrames;
    sample.loopStart = 1000;
    sample.loopLength = kFrames - 1000;
    sample.loopMode = loopMode;
    data[kFrames] = loopMode == kLoopPingPong ? data[kFrames - 1] : data[sample.loopStart];
    setMixerRate(mixer, 44100);
    resetVoices(mixer);
    mixer.floatGains = single;
    mixer.interpolation = interpolation;
    for (int v = 0; v < kVoices; ++v) {
      Voice& voice = mixer.voices[v];
      voice.sample = &sample;
      voice.position = 100 * v;
      voice.direction = 1;
      // Middle-C-ish increments, slightly different per voice (0.19 .. 1.5 frames per frame).
      const double increment = 0.19 + 0.19 * v;
      voice.increment = static_cast<int32_t>(increment);
      voice.incrementFraction = static_cast<uint32_t>((increment - std::floor(increment)) * 4294967296.0);
      voice.targetLeft = voice.currentLeft = voice.lastTargetLeft = 200;
      voice.targetRight = voice.currentRight = voice.lastTargetRight = 100;
      voice.gainLeft = voice.targetGainLeft = voice.lastGainLeft = 0.78f;
      voice.gainRight = voice.targetGainRight = voice.lastGainRight = 0.39f;
    }
  }
  ~Fixture() { releaseSampleData(data); }
  Mixer mixer;
  int16_t* data;
  Sample sample{};
  std::vector<float> buffer = std::vector<float>(2 * kBlock, 0.0f);
};

void report(benchmark::State& state, int64_t voiceFrames) {
  // Voice-frames per second, inverted: the time per voice-frame (shown with its SI prefix, "ns").
  state.counters["per_voice_frame"] = benchmark::Counter(
      static_cast<double>(voiceFrames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void steadyLoop(benchmark::State& state, uint8_t loopMode, bool single = false,
                Interpolation interpolation = Interpolation::kLinear) {
  Fixture f(loopMode, single, interpolation);
  int64_t voiceFrames = 0;
  for (auto _ : state) {
    mixVoices(f.mixer, f.buffer.data(), kBlock);
    benchmark::DoNotOptimize(f.buffer.data());
    voiceFrames += int64_t{kVoices} * kBlock;
  }
  report(state, voiceFrames);
}

void BM_MixForwardLoop(benchmark::State& state) { steadyLoop(state, kLoopForward); }
void BM_MixPingPongLoop(benchmark::State& state) { steadyLoop(state, kLoopPingPong); }
void BM_MixForwardLoopSingle(benchmark::State& state) { steadyLoop(state, kLoopForward, true); }
void BM_MixPingPongLoopSingle(benchmark::State& state) { steadyLoop(state, kLoopPingPong, true); }
// The tracker profile's other interpolations, on the same voices.
void BM_MixForwardLoopNearest(benchmark::State& state) {
  steadyLoop(state, kLoopForward, true, Interpolation::kNearest);
}
void BM_MixForwardLoopCubic(benchmark::State& state) { steadyLoop(state, kLoopForward, true, Interpolation::kCubic); }
void BM_MixPingPongLoopCubic(benchmark::State& state) { steadyLoop(state, kLoopPingPong, true, Interpolation::kCubic); }
void BM_MixForwardLoopSinc(benchmark::State& state) { steadyLoop(state, kLoopForward, true, Interpolation::kSinc); }
void BM_MixPingPongLoopSinc(benchmark::State& state) { steadyLoop(state, kLoopPingPong, true, Interpolation::kSinc); }

// Every call changes the targets, so every frame is mixed inside a ramp. With float gains the
// ramps are as long as the intro's (128 frames) both ways, to compare like with like.
void ramps(benchmark::State& state, bool single) {
  Fixture f(kLoopForward, single);
  int64_t voiceFrames = 0;
  uint8_t target = 0;
  for (auto _ : state) {
    target = static_cast<uint8_t>(target + 37);
    for (Voice& v : f.mixer.voices) {
      v.targetLeft = v.targetRight = target;
      v.targetGainLeft = v.targetGainRight = target / 255.0f;
    }
    mixVoices(f.mixer, f.buffer.data(), f.mixer.rampUpLength);
    benchmark::DoNotOptimize(f.buffer.data());
    voiceFrames += int64_t{kVoices} * f.mixer.rampUpLength;
  }
  report(state, voiceFrames);
}

void BM_MixRamp(benchmark::State& state) { ramps(state, false); }
void BM_MixRampSingle(benchmark::State& state) { ramps(state, true); }

// The floor: each voice adds its frames (whole steps, no interpolation, no loop logic) times a
// fixed gain into the same buffer; over a block, and over a ramp's length (the ramp's baseline).
void plainSum(benchmark::State& state, int frames) {
  Fixture f(kLoopForward);
  int64_t voiceFrames = 0;
  uint32_t start = 0;
  for (auto _ : state) {
    for (int v = 0; v < kVoices; ++v) {
      const int16_t* s = f.data + (start + 100 * v) % (kFrames - kBlock);
      float* out = f.buffer.data();
      const float gL = 0.78f, gR = 0.39f;
      for (int k = 0; k < frames; ++k) {
        out[2 * k] += s[k] * gL;
        out[2 * k + 1] += s[k] * gR;
      }
    }
    start += 97;
    benchmark::DoNotOptimize(f.buffer.data());
    voiceFrames += int64_t{kVoices} * frames;
  }
  report(state, voiceFrames);
}

void BM_PlainSum(benchmark::State& state) { plainSum(state, kBlock); }
void BM_PlainSumRampLength(benchmark::State& state) { plainSum(state, 128); }

BENCHMARK(BM_MixForwardLoop);
BENCHMARK(BM_MixPingPongLoop);
BENCHMARK(BM_MixRamp);
BENCHMARK(BM_MixForwardLoopSingle);
BENCHMARK(BM_MixPingPongLoopSingle);
BENCHMARK(BM_MixRampSingle);
BENCHMARK(BM_MixForwardLoopNearest);
BENCHMARK(BM_MixForwardLoopCubic);
BENCHMARK(BM_MixPingPongLoopCubic);
BENCHMARK(BM_MixForwardLoopSinc);
BENCHMARK(BM_MixPingPongLoopSinc);
BENCHMARK(BM_PlainSum);
BENCHMARK(BM_PlainSumRampLength);

}  // namespace

int main(int argc, char** argv) {
  // Per voice and frame, against summing the same frames plainly: at most twice for a forward loop,
  // two and a half times for ping-pong loops and ramps (a ramp at 44.1 kHz lasts 128 frames); for
  // the intro's double-precision mixer and for the tracker profile's single-precision one.
  return bench::RunWithGoals(argc, argv,
                             {
                                 {"BM_MixForwardLoop", "BM_PlainSum", 2.0},
                                 {"BM_MixPingPongLoop", "BM_PlainSum", 2.5},
                                 {"BM_MixRamp", "BM_PlainSumRampLength", 2.5},
                                 {"BM_MixForwardLoopSingle", "BM_PlainSum", 2.0},
                                 {"BM_MixPingPongLoopSingle", "BM_PlainSum", 2.5},
                                 {"BM_MixRampSingle", "BM_PlainSumRampLength", 2.5},
                                 // The other interpolations against linear, shown only: their goals are
                                 // set on whole renders of real modules (bench/interpolation.py).
                                 {"BM_MixForwardLoopNearest", "BM_MixForwardLoopSingle"},
                                 {"BM_MixForwardLoopCubic", "BM_MixForwardLoopSingle"},
                                 {"BM_MixPingPongLoopCubic", "BM_MixPingPongLoopSingle"},
                                 {"BM_MixForwardLoopSinc", "BM_MixForwardLoopSingle"},
                                 {"BM_MixPingPongLoopSinc", "BM_MixPingPongLoopSingle"},
                             });
}
