// Per-frame costs of the two software effects, each beside a plain memcpy of the bytes it writes,
// measured in the same run: the fire update (rows 1 … 107 of a 640 × 108 surface) and one fill of
// the shipped object into a 640 × 480 target.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "display/surface.h"
#include "effects/fire.h"
#include "effects/object.h"
#include "effects/transform.h"

namespace {

// The update rewrites rows 1 … 104 and seeds rows 104 … 107: 107 rows of 640 pixels.
constexpr std::size_t kFireBytes = 107 * 640 * 2;

void BM_FireUpdate(benchmark::State& state) {
  auto device = std::make_shared<DrawDevice>();
  auto fire = std::make_unique<FireEffect>();
  fire->Init(device.get(), 640, 0.6f);
  for (int i = 0; i < 100; ++i) fire->Update();  // a burning fire, not a black one
  for (auto _ : state) {
    fire->Update();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFireBytes));
}
BENCHMARK(BM_FireUpdate);

void BM_FireUpdateCopy(benchmark::State& state) {
  std::vector<uint8_t> from(kFireBytes, 1);
  std::vector<uint8_t> to(kFireBytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kFireBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFireBytes));
}
BENCHMARK(BM_FireUpdateCopy);

// The shipped object at rest, turned a little so that several faces show.
struct ShippedObject {
  ShippedObject() {
    BuildSinCosTables();
    objectSet.Load("OBJ_DAT", "DAT");
    objectApproach = 0;
    for (int i = 0; i < 3; ++i) rotationAngle[i] = 0;
    for (int i = 0; i < 25; ++i) AnimateObject();
    std::vector<uint8_t> probe(640 * 480 * 2, 0);
    objectSet.Draw(probe.data(), 640, 480);
    for (uint8_t b : probe) written += b != 0 ? 1 : 0;
  }
  std::size_t written = 0;  // bytes one draw writes
};

const ShippedObject& Shipped() {
  static const ShippedObject object;
  return object;
}

void BM_ObjectDraw(benchmark::State& state) {
  const std::size_t written = Shipped().written;
  std::vector<uint8_t> target(640 * 480 * 2, 0);
  for (auto _ : state) {
    objectSet.Draw(target.data(), 640, 480);
    benchmark::ClobberMemory();
  }
  state.counters["bytes_written"] = static_cast<double>(written);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
}
BENCHMARK(BM_ObjectDraw);

void BM_ObjectDrawCopy(benchmark::State& state) {
  const std::size_t written = Shipped().written;
  std::vector<uint8_t> from(written, 1);
  std::vector<uint8_t> to(written);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), written);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
}
BENCHMARK(BM_ObjectDrawCopy);

}  // namespace

BENCHMARK_MAIN();
