// The intro's pictures pinned frame by frame: 2000 headless frames through the real start-up and
// frame loop, hashed as they reach the frame sink. The span covers every scene state (the logo
// slide, the object's approach, the scroller, the four captions and the scroller's second run),
// the fire in every frame, and blits clipped at every screen edge. Any change to what a frame
// shows — in the surfaces' clears and blits, the fire, the polygon fill, the scroller or the
// timeline — changes these sums; speed work must leave them as they are.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/headless/headless_presenter.h"
#include "shell/globals.h"
#include "shell/program.h"

namespace {

constexpr int kFrames = 2000;
constexpr int kBlock = 100;  // frames per pinned sum, so a failure says where the pictures changed

// FNV-1a with 64-bit steps over the frame taken as little-endian 64-bit words (640 × 480 × 2
// bytes is a whole number of words): the same constants as the byte-wise FNV-1a, a quarter of
// the multiplications.
constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

uint64_t HashFrame(uint64_t h, const uint16_t* pixels, int width, int height) {
  const std::size_t words = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) / 4;
  for (std::size_t i = 0; i < words; ++i) {
    const uint16_t* p = pixels + 4 * i;
    const uint64_t word = uint64_t{p[0]} | (uint64_t{p[1]} << 16) | (uint64_t{p[2]} << 32) | (uint64_t{p[3]} << 48);
    h = (h ^ word) * kFnvPrime;
  }
  return h;
}

struct Pins {
  std::array<uint64_t, kFrames / kBlock> blocks{};
  int frames = 0;
  bool sizeOk = true;
};

void PinFrame(void* context, int64_t frame, const uint16_t* pixels, int width, int height) {
  auto* pins = static_cast<Pins*>(context);
  if (width != 640 || height != 480) pins->sizeOk = false;
  const std::size_t block = static_cast<std::size_t>((frame - 1) / kBlock);
  if (block >= pins->blocks.size()) return;
  if ((frame - 1) % kBlock == 0) pins->blocks[block] = kFnvOffset;
  pins->blocks[block] = HashFrame(pins->blocks[block], pixels, width, height);
  ++pins->frames;
}

TEST(FramePins, TwoThousandHeadlessFramesKeepTheirChecksums) {
  ResetProgramState();
  platform::HeadlessPresenter view;
  Pins pins;
  RunOptions options;
  options.frameLimit = kFrames;
  options.music.enabled = false;  // the pictures do not depend on the music; the run is quicker without it
  options.frameSink = PinFrame;
  options.frameSinkContext = &pins;
  const RunResult result = RunProgram(&view, options);
  ASSERT_EQ(result.exitCode, 0) << result.failure;
  ASSERT_EQ(pins.frames, kFrames);
  ASSERT_TRUE(pins.sizeOk);

  // Recorded from the frames as they were before the display and fire were made faster (the
  // same figures in the Debug and the Release build). Frames 1–100: the logo slide with the fire
  // igniting; 101–200: the logo comes to rest (114) and the object flies in (114–153); 201–400:
  // the scroller; 401–1200: the scroller's end (445), the four captions (446–1180) and the
  // scroller again from 1181; up to 2000 its second run and the captions once more.
  constexpr std::array<uint64_t, kFrames / kBlock> expected = {
      0x36749eb93d93aa15ull, 0x1afffa514131cac9ull, 0xbadb7b3caa3ed4ebull, 0x70004908010b35c3ull,
      0xd7c66c594beb1c1eull, 0xaa7245f3065940b3ull, 0x44dfeeb5a47b056full, 0x8c6e436d23c14f47ull,
      0xe6b49bba40b0d282ull, 0x8d7c64b4dc734e91ull, 0x9672836074b59caeull, 0x71c17a9295cae054ull,
      0x55558c88de38e64bull, 0x9275a964a24d7e72ull, 0x9a5d3da6fef2ce21ull, 0x479796e9546c7eccull,
      0xfb7becf97cd6cfd9ull, 0x81723bc9bf7da63aull, 0xd708a4dbb829e316ull, 0x9f58661a32a9ca87ull,
  };
  for (std::size_t b = 0; b < expected.size(); ++b) {
    EXPECT_EQ(pins.blocks[b], expected[b]) << "frames " << b * kBlock + 1 << "–" << (b + 1) * kBlock
                                           << ": got 0x" << std::hex << pins.blocks[b];
  }
}

}  // namespace
