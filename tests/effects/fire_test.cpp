// The fire: palette and reverse table, the rise-and-cool step with its linear-order neighbours,
// the seed rows, the intensity ramp and the two ways of drawing it.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <vector>

#include "display/surface.h"
#include "display/pixel_span.h"
#include "effects/fire.h"
#include "effects/fire_rise.h"
#include "platform/headless/headless_presenter.h"

namespace {

constexpr int kW = 640;
constexpr int kH = 108;

class FireTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device = std::make_shared<DrawDevice>();
    fire = std::make_unique<FireEffect>();
    ASSERT_EQ(fire->Init(device.get(), kW, 0.6f), 1);
  }

  // Fills the whole fire surface with one colour.
  void FillAll(uint16_t colour) {
    uint16_t* p = fire->Lock();
    ASSERT_NE(p, nullptr);
    std::fill(p, p + kW * kH, colour);
    fire->Unlock();
  }
  void Set(int row, int column, uint16_t colour) {
    uint16_t* p = fire->Lock();
    p[row * kW + column] = colour;
    fire->Unlock();
  }
  uint16_t Get(int row, int column) {
    uint16_t* p = fire->Lock();
    const uint16_t value = p[row * kW + column];
    fire->Unlock();
    return value;
  }

  std::shared_ptr<DrawDevice> device;
  std::unique_ptr<FireEffect> fire;
};

TEST_F(FireTest, InitSetsTheFields) {
  EXPECT_EQ(fire->fireWidth, 640);
  EXPECT_EQ(fire->fireHeight, 108);
  EXPECT_EQ(fire->state, 0);
  EXPECT_EQ(fire->intensity, 0.6f);
  EXPECT_EQ(fire->mirrorFx.size, 100u);
  EXPECT_EQ(fire->mirrorFx.effects, 0u);  // set on the first mirrored draw
  ASSERT_NE(fire->ddSurface, nullptr);
  EXPECT_EQ(fire->ddSurface->caps & DDSCAPS_SYSTEMMEMORY, DDSCAPS_SYSTEMMEMORY);
  EXPECT_EQ(fire->width, 640);
  EXPECT_EQ(fire->height, 108);
}

TEST_F(FireTest, PaletteAndReverseTable) {
  // Palette: black 0–15, red ramp 16–47 (k << 11), red to yellow 48–79 (0xF800 + 64k), yellow to
  // white 80–111 (0xFFE0 + k), white from 112 on.
  EXPECT_EQ(fire->palette[15], 0x0000);
  EXPECT_EQ(fire->palette[17], 0x0800);
  EXPECT_EQ(fire->palette[47], 0xF800);
  EXPECT_EQ(fire->palette[48], 0xF800);
  EXPECT_EQ(fire->palette[79], 0xFFC0);
  EXPECT_EQ(fire->palette[99], 0xFFE0 + 19);
  EXPECT_EQ(fire->palette[111], 0xFFFF);
  EXPECT_EQ(fire->palette[255], 0xFFFF);
  // A colour used several times maps to its highest index; non-palette colours map to 0.
  EXPECT_EQ(fire->paletteIndex[0x0000], 16);
  EXPECT_EQ(fire->paletteIndex[0xF800], 48);
  EXPECT_EQ(fire->paletteIndex[0xFFFF], 255);
  EXPECT_EQ(fire->paletteIndex[0xFFE0], 80);
  EXPECT_EQ(fire->paletteIndex[0x0001], 0);
  EXPECT_EQ(fire->paletteIndex[0x0800], 17);
}

TEST_F(FireTest, IntensityRisesOnceThenBurns) {
  fire->Update();
  // 0.6 + 0.007 exceeds 0.6 at once: burning at 0.607 from the first update on.
  EXPECT_NEAR(fire->intensity, 0.607f, 1e-6);
  EXPECT_EQ(fire->state, 1);
  const float burning = fire->intensity;
  fire->Update();
  fire->Update();
  EXPECT_EQ(fire->intensity, burning);
  EXPECT_EQ(fire->state, 1);
}

TEST_F(FireTest, UniformHeatsCoolByOne) {
  // Four source heats of 100: v = 99, and the row below gets palette[(99 + 100) / 2] = palette[99].
  FillAll(fire->palette[100]);
  fire->Update();
  for (int row = 1; row <= 103; ++row) {
    for (int column : {0, 1, 320, 639}) EXPECT_EQ(Get(row, column), 0xFFE0 + 19) << row << "," << column;
  }
  EXPECT_EQ(Get(0, 5), fire->palette[100]);  // row 0 is never written
}

TEST_F(FireTest, WhiteReadsAsCold) {
  // All-white sources (index 255) count as heat 0: black in row i and in row i + 1.
  FillAll(0xFFFF);
  fire->Update();
  for (int row = 1; row <= 103; ++row) EXPECT_EQ(Get(row, 77), 0x0000) << row;
}

TEST_F(FireTest, RiseUsesTheFourSourcesOfEachColumn) {
  FillAll(0x0000);  // black reads back as 16 and stays black (palette[15])
  // Column 10 of row pair 1/2: a = row 3 col 10, b = row 3 col 9, c = row 3 col 11, d = row 5.
  Set(3, 10, fire->palette[100]);
  Set(3, 9, fire->palette[60]);
  Set(3, 11, fire->palette[40]);
  Set(5, 10, fire->palette[20]);
  fire->Update();
  // v = (100 + 60 + 40 + 20) / 4 − 1 = 54; below it palette[(54 + 20) / 2] = palette[37].
  EXPECT_EQ(Get(1, 10), fire->palette[54]);
  EXPECT_EQ(Get(2, 10), fire->palette[37]);
  EXPECT_EQ(Get(1, 20), 0x0000);
}

TEST_F(FireTest, EdgeNeighboursAreTakenInLinearOrder) {
  FillAll(0x0000);
  // Column 0's left neighbour is the last pixel of row i + 1; the last column's right neighbour
  // is the first pixel of row i + 3.
  Set(2, kW - 1, fire->palette[100]);
  Set(4, 0, fire->palette[100]);
  fire->Update();
  // (100 + 16 + 16 + 16) / 4 − 1 = 36; below: palette[(36 + 16) / 2] = palette[26].
  EXPECT_EQ(Get(1, 0), fire->palette[36]);
  EXPECT_EQ(Get(2, 0), fire->palette[26]);
  EXPECT_EQ(Get(1, kW - 1), fire->palette[36]);
  EXPECT_EQ(Get(2, kW - 1), fire->palette[26]);
}

TEST_F(FireTest, SeedBlocksAreUniformSquaresWithinTheIntensity) {
  std::set<int> indices;
  for (int frame = 0; frame < 50; ++frame) {
    fire->Update();
    for (int block = 0; block < kW / 4; ++block) {
      const uint16_t colour = Get(104, block * 4);
      for (int row = 104; row < 108; ++row) {
        for (int c = 0; c < 4; ++c) ASSERT_EQ(Get(row, block * 4 + c), colour) << "block " << block;
      }
      // Every seed is a palette colour; white stands for every index from 111 up.
      const int index = fire->paletteIndex[colour];
      ASSERT_TRUE(colour == 0 || index != 0) << colour;
      indices.insert(colour == 0 ? 0 : index);
    }
  }
  // At 0.607 the seed index is rand() % 154: black, reds, yellows and white all appear.
  EXPECT_TRUE(indices.count(0));
  EXPECT_TRUE(indices.count(255));
  EXPECT_GT(indices.size(), 60u);
}

TEST_F(FireTest, SeedIndexStaysBelowTheIntensityBound) {
  // Still igniting, 0.08 + 0.007 gives the bound trunc(0.087 × 255) = 22: indices 0 … 21 only,
  // all distinct colours from 16 up (0 … 15 are black). Each round starts afresh, as the
  // intensity keeps rising while the fire ignites.
  std::set<int> indices;
  for (uint32_t round = 0; round < 20; ++round) {
    ASSERT_EQ(fire->Init(device.get(), kW, 0.08f), 1);
    fire->Seed(round + 1);
    fire->Update();
    ASSERT_EQ(fire->state, 0);
    for (int block = 0; block < kW / 4; ++block) indices.insert(fire->paletteIndex[Get(106, block * 4)]);
  }
  EXPECT_EQ(*indices.rbegin(), 21);
  EXPECT_EQ(*indices.begin(), 16);  // black reads back as 16
}

TEST_F(FireTest, OutOfRangeIntensityStillPicksPaletteEntries) {
  // 2.0 would ask for indices up to 510, a tiny intensity for rand() % 0: both stay on the palette.
  for (float intensity : {2.0f, -0.007f}) {
    ASSERT_EQ(fire->Init(device.get(), kW, intensity), 1);
    fire->Update();
    for (int block = 0; block < kW / 4; ++block) {
      const uint16_t colour = Get(105, block * 4);
      EXPECT_TRUE(colour == 0 || fire->paletteIndex[colour] != 0) << intensity;
    }
  }
}

TEST_F(FireTest, SameSeedSameFlames) {
  auto other = std::make_unique<FireEffect>();
  ASSERT_EQ(other->Init(device.get(), kW, 0.6f), 1);
  for (int i = 0; i < 5; ++i) {
    fire->Update();
    other->Update();
  }
  EXPECT_EQ(fire->ddSurface->pixels, other->ddSurface->pixels);
  for (int i = 0; i < 1000; ++i) {
    const int r = fire->Rand();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, 32767);
  }
}

TEST_F(FireTest, WidthMustBeAPositiveMultipleOfFour) {
  for (int width : {0, -4, 642}) {
    FireEffect bad;
    EXPECT_EQ(bad.Init(device.get(), width, 0.6f), 0) << width;
    bad.Update();  // nothing to walk: must not touch memory
  }
  FireEffect noDevice;
  EXPECT_EQ(noDevice.Init(nullptr, kW, 0.6f), 0);
  noDevice.Update();
}

// --- The two ways of reading heats and writing colours -----------------------------------------

TEST_F(FireTest, InitChoosesTheArithmeticOnlyWhenItGivesEveryTableEntry) {
  EXPECT_EQ(fire->lookup, FireEffect::Lookup::kArithmetic);
  const firerise::Tables tables{fire->paletteIndex, fire->palette};
  EXPECT_TRUE(firerise::ArithmeticMatches(tables));
  // One entry off in either table and the arithmetic no longer stands for them.
  std::vector<uint8_t> index(fire->paletteIndex, fire->paletteIndex + 65536);
  index[0x1234] = 7;
  EXPECT_FALSE(firerise::ArithmeticMatches(firerise::Tables{index.data(), fire->palette}));
  std::vector<uint16_t> palette(fire->palette, fire->palette + 256);
  palette[200] = 0xFFFE;
  EXPECT_FALSE(firerise::ArithmeticMatches(firerise::Tables{fire->paletteIndex, palette.data()}));
}

// Every form of the rise step gives the pixels of the table lookups, frame after frame, from a
// surface of arbitrary values (non-palette colours, white, black stretches) and at widths that
// leave a partial vector at the end of each row.
TEST_F(FireTest, EveryFormOfTheRiseGivesThePixelsOfTheTables) {
  const firerise::Tables tables{fire->paletteIndex, fire->palette};
  std::mt19937 random(2024);
  for (int width : {640, 68, 36, 20, 12, 4}) {
    std::vector<uint16_t> start(static_cast<std::size_t>(width) * kH);
    for (std::size_t i = 0; i < start.size(); ++i) {
      const uint32_t pick = random() % 8;
      // Mostly palette colours as the fire leaves them, with black runs and stray values.
      start[i] = pick < 4 ? fire->palette[random() % 256] : pick < 6 ? 0 : static_cast<uint16_t>(random());
    }
    std::vector<uint16_t> expected = start;
    std::vector<uint16_t> heats(static_cast<std::size_t>(firerise::HeatBufferSize(width)));
    struct Form {
      const char* name;
      void (*rise)(uint16_t*, int32_t, int32_t, uint16_t*);
      bool available;
    } forms[] = {
        {"portable", firerise::RiseWithArithmeticPortable, true},
        {"AVX2", firerise::RiseWithArithmeticAvx2, pixelspan::HaveAvx2()},
        {"AVX-512", firerise::RiseWithArithmeticAvx512, pixelspan::HaveAvx512()},
        {"chosen", firerise::RiseWithArithmetic, true},
    };
    std::vector<std::vector<uint16_t>> got(std::size(forms), start);
    for (int frame = 0; frame < 30; ++frame) {
      firerise::RiseWithTables(tables, expected.data(), width, kH, heats.data());
      for (std::size_t f = 0; f < std::size(forms); ++f) {
        if (!forms[f].available) continue;
        forms[f].rise(got[f].data(), width, kH, heats.data());
        ASSERT_EQ(got[f], expected) << forms[f].name << ", width " << width << ", frame " << frame;
      }
    }
  }
}

// The whole update through either lookup: the same flames.
TEST_F(FireTest, UpdateGivesTheSameFlamesEitherWay) {
  auto tables = std::make_unique<FireEffect>();
  ASSERT_EQ(tables->Init(device.get(), kW, 0.6f), 1);
  tables->lookup = FireEffect::Lookup::kTables;
  for (int i = 0; i < 200; ++i) {
    fire->Update();
    tables->Update();
  }
  EXPECT_EQ(fire->ddSurface->pixels, tables->ddSurface->pixels);
}

class FireDrawTest : public FireTest {
 protected:
  void SetUp() override {
    FireTest::SetUp();
    ASSERT_EQ(display.Create(&presenter, 640, 480, 16, 0), 1);
    const Rect screen{0, 0, 640, 480};
    display.SetClipRects(1, &screen);
    // Source row r holds the value r + 1, so every destination row tells which row it came from.
    uint16_t* p = fire->Lock();
    for (int row = 0; row < kH; ++row) std::fill(p + row * kW, p + (row + 1) * kW, static_cast<uint16_t>(row + 1));
    fire->Unlock();
  }
  uint16_t Screen(int x, int y) const { return display.ddSurface->pixels[static_cast<std::size_t>(y * 640 + x)]; }

  platform::HeadlessPresenter presenter;
  Display display;
};

TEST_F(FireDrawTest, PlainCopyCoversTheBottomHundredRows) {
  EXPECT_EQ(fire->Draw(&display, 380, 0), 1);
  EXPECT_EQ(Screen(0, 379), 0);
  EXPECT_EQ(Screen(0, 380), 1);     // source row 0
  EXPECT_EQ(Screen(639, 479), 100); // source row 99; rows 100 … 107 stay hidden
}

TEST_F(FireDrawTest, MirroredCopyCoversTheTopHundredRows) {
  EXPECT_EQ(fire->Draw(&display, 0, 1), 1);
  EXPECT_EQ(fire->mirrorFx.effects, DDBLTFX_MIRRORUPDOWN);
  EXPECT_EQ(Screen(0, 0), 100);  // source row 99 at the top
  EXPECT_EQ(Screen(5, 99), 1);   // source row 0 at destination row 99
  EXPECT_EQ(Screen(5, 100), 0);
}

TEST_F(FireDrawTest, OtherModesDrawNothing) {
  for (int mode : {2, -1}) EXPECT_EQ(fire->Draw(&display, 0, mode), 0);
  for (uint16_t p : display.ddSurface->pixels) ASSERT_EQ(p, 0);
}

}  // namespace
