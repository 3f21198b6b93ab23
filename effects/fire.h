// The fire: a palette-index flame computed in software on a one-screen-wide, 108-row surface.
// Each update reads last frame's pixels back into heats through a reverse palette table, lets the
// heat rise two rows and cool, and seeds fresh random heat along the bottom rows. It is shown
// twice per frame: plainly along the bottom of the screen and mirrored along the top.
#pragma once

#include <cstdint>
#include <vector>

#include "display/surface.h"

class FireEffect : public OffscreenSurface {
 public:
  FireEffect() = default;
  ~FireEffect() override = default;

  // Builds the palette and reverse table and creates the fire surface (width × 108, system
  // memory). 1 on success, 0 when the surface cannot be created or the width is not a positive
  // multiple of 4 (the seed blocks are four pixels wide).
  int Init(DrawDevice* device, int32_t width, float intensity);
  // Advances the fire by one frame.
  void Update();
  // mode 0: the top 100 rows onto the display's back buffer with their top at row y; mode 1: the
  // same, mirrored top to bottom (source row 0 lands on the bottom row). Any other mode draws
  // nothing. 1 when the blit succeeded, else 0.
  int Draw(Display* display, int32_t y, int32_t mode);

  // The pseudo-random source of the seed rows: 0 … 32 767, reproducible from its seed.
  void Seed(uint32_t seed) { randState = seed; }
  int32_t Rand();

  // How Update turns pixels into heats and heats into colours. kTables: through paletteIndex and
  // palette, one entry at a time. kArithmetic: by the arithmetic those two tables follow, as vector
  // code (AVX-512 or AVX2 where the processor has them, see effects/fire_rise.h); Init chooses it
  // only after checking that it agrees with both tables on every one of their entries, so the two
  // give the same flames. The tables are built by Init and not changed afterwards.
  enum class Lookup { kTables, kArithmetic };
  Lookup lookup = Lookup::kTables;

  float intensity = 0.0f;   // heat of the seed rows, 0 … 1
  int32_t state = 0;        // 0 igniting, 1 burning
  int32_t fireWidth = 0;
  int32_t fireHeight = 0;
  uint16_t palette[256] = {};
  uint8_t paletteIndex[65536] = {};  // pixel value → palette index, 0 for non-palette colours
  BlitEffects mirrorFx{};
  uint32_t randState = 1;

 private:
  // Two rows of heats (fireWidth + 2 each, the linear-order neighbours at both ends), the rows the
  // rise step reads; sized by Init so that no frame allocates.
  std::vector<uint16_t> heatRows_;
};
