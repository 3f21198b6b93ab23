// The row work under the blits and clears, and the damage record that lets a clear fill only what
// changed: each form of the keyed copy against the plain loop, and long runs of random surface
// operations on tracked surfaces against the same operations on surfaces without a record.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "display/pixel_span.h"
#include "display/surface.h"
#include "platform/headless/headless_presenter.h"

namespace {

// --- Keyed copies ---------------------------------------------------------------------------------

struct KeyedForm {
  const char* name;
  pixelspan::Span (*copy)(uint16_t*, const uint16_t*, std::size_t, uint16_t);
  bool available;
};

std::vector<KeyedForm> KeyedForms() {
  return {
      {"words", pixelspan::CopyKeyedWords, true},
      {"AVX2", pixelspan::CopyKeyedAvx2, pixelspan::HaveAvx2()},
      {"AVX-512", pixelspan::CopyKeyedAvx512, pixelspan::HaveAvx512()},
      {"chosen", pixelspan::CopyKeyed, true},
  };
}

// Every length from 0 to past two 64-pixel blocks, every offset within a vector, sources that are
// all key, without key, or mixed in runs and singles; keys 0 and other values. Each form must
// leave the destination exactly as the plain loop does, and report a range that holds every
// non-key source pixel and lies within the span.
TEST(KeyedCopy, EveryFormMatchesThePlainLoop) {
  std::mt19937 random(99);
  for (const KeyedForm& form : KeyedForms()) {
    if (!form.available) continue;
    for (uint16_t key : {uint16_t{0}, uint16_t{0x1234}, uint16_t{0xFFFF}}) {
      for (std::size_t count = 0; count <= 150; ++count) {
        for (int pattern = 0; pattern < 5; ++pattern) {
          const std::size_t offset = random() % 17;
          std::vector<uint16_t> from(count + offset + 32);
          for (std::size_t i = 0; i < from.size(); ++i) {
            const uint32_t r = random();
            switch (pattern) {
              case 0: from[i] = key; break;                                            // all key
              case 1: from[i] = static_cast<uint16_t>(key ^ (1 + r % 0xFFFE)); break;  // no key
              case 2: from[i] = r % 3 == 0 ? key : static_cast<uint16_t>(r); break;    // singles
              case 3: from[i] = (i / 23) % 2 == 0 ? key : static_cast<uint16_t>(r | 1); break;  // runs
              default: from[i] = r % 97 == 0 ? static_cast<uint16_t>(key ^ 0x0100) : key; break;  // sparse
            }
          }
          std::vector<uint16_t> to(from.size());
          for (uint16_t& p : to) p = static_cast<uint16_t>(random());
          std::vector<uint16_t> expected = to;
          for (std::size_t i = 0; i < count; ++i) {
            if (from[offset + i] != key) expected[offset + i] = from[offset + i];
          }
          const pixelspan::Span span = form.copy(to.data() + offset, from.data() + offset, count, key);
          ASSERT_EQ(to, expected) << form.name << ", key " << key << ", count " << count << ", pattern " << pattern;
          for (std::size_t i = 0; i < count; ++i) {
            if (from[offset + i] == key) continue;
            ASSERT_TRUE(i >= span.begin && i < span.end)
                << form.name << ": pixel " << i << " outside [" << span.begin << ", " << span.end << ")";
          }
          if (!span.Empty()) {
            ASSERT_LE(span.end, count) << form.name;
          }
          if (pattern == 0) {
            ASSERT_TRUE(span.Empty()) << form.name << ", count " << count;
          }
        }
      }
    }
  }
}

TEST(KeyedCopy, FillSetsEveryPixelWhateverTheColour) {
  for (uint16_t colour : {uint16_t{0}, uint16_t{0x4242}, uint16_t{0x1234}, uint16_t{0xFFFF}}) {
    std::vector<uint16_t> pixels(1001, 7);
    pixelspan::Fill(pixels.data() + 1, 999, colour);
    EXPECT_EQ(pixels.front(), 7);
    EXPECT_EQ(pixels.back(), 7);
    for (std::size_t i = 1; i < 1000; ++i) ASSERT_EQ(pixels[i], colour) << i;
  }
}

// --- The damage record ---------------------------------------------------------------------------

// A display and three offscreen surfaces, twice over: the first set keeps its damage records, the
// second has them taken away, so that every clear fills whole surfaces and every blit reads whole
// rows, as without any record. The same operations must leave the same pixels in both.
struct SurfaceSet {
  explicit SurfaceSet(bool tracked) {
    EXPECT_EQ(display.Create(&view, 96, 64, 16, 0), 1);
    const Rect clip{0, 0, 96, 64};
    display.SetClipRects(1, &clip);
    const int sizes[3][2] = {{96, 64}, {40, 30}, {17, 9}};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(surfaces[i].Create(display.device, sizes[i][0], sizes[i][1], DDSCAPS_VIDEOMEMORY), 1);
    }
    if (!tracked) {
      for (Surface* s : All()) {
        s->ddSurface->damageLeft.clear();
        s->ddSurface->damageRight.clear();
      }
    }
  }
  ~SurfaceSet() {
    for (OffscreenSurface& s : surfaces) s.Release();
    display.Destroy();
  }
  std::vector<Surface*> All() { return {&display, &surfaces[0], &surfaces[1], &surfaces[2]}; }

  platform::HeadlessPresenter view;
  Display display;
  OffscreenSurface surfaces[3];
};

// One random operation, drawn from `random` and applied to a set.
struct Operation {
  int kind;
  int target;
  int source;
  uint16_t colour;
  int32_t x, y, w, h, srcX, srcY;
  bool mirror;
  bool unlockWithArea;
  std::vector<std::pair<int, uint16_t>> writes;  // (pixel index, value) written through a lock

  std::string Describe() const {
    static const char* const kinds[] = {"clear", "blit", "lock and write"};
    return std::string(kinds[kind]) + " target " + std::to_string(target) + " source " + std::to_string(source) +
           " at (" + std::to_string(x) + ", " + std::to_string(y) + ") " + std::to_string(w) + "x" +
           std::to_string(h) + " from (" + std::to_string(srcX) + ", " + std::to_string(srcY) + ")" +
           (mirror ? " mirrored" : "") + " colour " + std::to_string(colour);
  }
};

Operation Draw(std::mt19937& random, SurfaceSet& shape) {
  Operation op{};
  const uint32_t r = random() % 10;
  op.kind = r < 3 ? 0 : r < 7 ? 1 : 2;
  op.target = static_cast<int>(random() % 4);
  op.source = 1 + static_cast<int>(random() % 3);
  // Clears mostly to black, the colour the surfaces start with and the key.
  op.colour = random() % 4 == 0 ? static_cast<uint16_t>(random() % 3) : 0;
  Surface* target = shape.All()[static_cast<std::size_t>(op.target)];
  Surface* source = shape.All()[static_cast<std::size_t>(op.source)];
  // Whole rows now and then, and rows short of a whole one by a pixel at either end: a blit that
  // reads all of a row's damage narrows the record, one that misses a pixel of it must not.
  const uint32_t rows = random() % 4;
  op.w = rows == 0 ? source->width : rows == 1 ? source->width - 1 : 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(source->width));
  op.h = 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(source->height));
  op.srcX = static_cast<int32_t>(random() % static_cast<uint32_t>(source->width - op.w + 1));
  op.srcY = static_cast<int32_t>(random() % static_cast<uint32_t>(source->height - op.h + 1));
  // Destinations reach past every edge now and then; the display cuts them to its clip list, the
  // others refuse them.
  op.x = static_cast<int32_t>(random() % static_cast<uint32_t>(target->width + op.w)) - op.w / 2;
  op.y = static_cast<int32_t>(random() % static_cast<uint32_t>(target->height + op.h)) - op.h / 2;
  op.mirror = random() % 3 == 0;
  op.unlockWithArea = random() % 2 == 0;
  // Writes through a lock: a small patch (inside x, y, w, h of the target when the lock is given
  // back with that area) of values that are black now and then.
  const int32_t left = std::max(op.x, 0);
  const int32_t top = std::max(op.y, 0);
  const int32_t right = std::min(op.x + op.w, target->width);
  const int32_t bottom = std::min(op.y + op.h, target->height);
  if (left < right && top < bottom && random() % 2 == 0) {
    // The whole area, so that pixels sit right on the edges of the damage.
    for (int32_t py = top; py < bottom; ++py)
      for (int32_t px = left; px < right; ++px)
        op.writes.emplace_back(py * target->width + px, random() % 3 == 0 ? 0 : static_cast<uint16_t>(random()));
  } else if (left < right && top < bottom) {
    const int n = static_cast<int>(random() % 40);
    for (int i = 0; i < n; ++i) {
      const int32_t px = left + static_cast<int32_t>(random() % static_cast<uint32_t>(right - left));
      const int32_t py = top + static_cast<int32_t>(random() % static_cast<uint32_t>(bottom - top));
      op.writes.emplace_back(py * target->width + px, random() % 5 == 0 ? 0 : static_cast<uint16_t>(random()));
    }
  }
  return op;
}

void Apply(const Operation& op, SurfaceSet& set) {
  Surface* target = set.All()[static_cast<std::size_t>(op.target)];
  Surface* source = set.All()[static_cast<std::size_t>(op.source)];
  switch (op.kind) {
    case 0:
      target->Clear(op.colour);
      break;
    case 1: {
      BlitEffects fx{100, op.mirror ? DDBLTFX_MIRRORUPDOWN : 0u, 0};
      source->BlitFx(target, op.x, op.y, op.w, op.h, op.srcX, op.srcY, &fx);
      break;
    }
    default: {
      uint16_t* p = target->Lock();
      ASSERT_NE(p, nullptr);
      for (const auto& [index, value] : op.writes) p[index] = value;
      if (op.unlockWithArea) {
        target->Unlock(Rect{op.x, op.y, op.x + op.w, op.y + op.h});
      } else {
        target->Unlock();
      }
      break;
    }
  }
}

TEST(DamageRecord, RandomOperationsLeaveThePixelsOfSurfacesWithoutOne) {
  std::mt19937 random(4711);
  for (int run = 0; run < 40; ++run) {
    SurfaceSet tracked(true);
    SurfaceSet plain(false);
    ASSERT_TRUE(tracked.display.ddSurface->Tracked());
    ASSERT_FALSE(plain.display.ddSurface->Tracked());
    for (int step = 0; step < 300; ++step) {
      const Operation op = Draw(random, tracked);
      Apply(op, tracked);
      Apply(op, plain);
      for (std::size_t s = 0; s < 4; ++s) {
        ASSERT_EQ(tracked.All()[s]->ddSurface->pixels, plain.All()[s]->ddSurface->pixels)
            << "run " << run << ", step " << step << ": " << op.Describe() << "; surface " << s << " differs";
      }
    }
  }
}

// The frame's own pattern, step by step: a surface cleared, drawn into through a lock given back
// with the drawn area, blitted; cleared again and drawn elsewhere. What the first frame drew must
// be gone from both the surface and the screen once the next frame's clear has run.
TEST(DamageRecord, AClearRemovesWhatTheLastFrameDrewThroughItsLock) {
  platform::HeadlessPresenter view;
  Display display;
  ASSERT_EQ(display.Create(&view, 64, 48, 16, 0), 1);
  const Rect clip{0, 0, 64, 48};
  display.SetClipRects(1, &clip);
  OffscreenSurface picture;
  ASSERT_EQ(picture.Create(display.device, 64, 48, DDSCAPS_VIDEOMEMORY), 1);
  auto drawSquare = [&](int32_t left, int32_t top) {
    uint16_t* p = picture.Lock();
    ASSERT_NE(p, nullptr);
    for (int32_t y = top; y < top + 5; ++y)
      for (int32_t x = left; x < left + 5; ++x) p[y * 64 + x] = 0x7E0;
    picture.Unlock(Rect{left, top, left + 5, top + 5});
  };
  for (int frame = 0; frame < 4; ++frame) {
    display.Clear(0);
    picture.Clear(0);
    drawSquare(3 + 13 * frame, 4 + 9 * frame);
    picture.Blit(&display, 0, 0, 64, 48, 0, 0);
    int lit = 0;
    for (uint16_t p : display.ddSurface->pixels) lit += p != 0 ? 1 : 0;
    EXPECT_EQ(lit, 25) << "frame " << frame;  // this frame's square only
    EXPECT_EQ(display.ddSurface->pixels[static_cast<std::size_t>((4 + 9 * frame) * 64 + 3 + 13 * frame)], 0x7E0);
  }
  // The blit has narrowed the picture's record to the square; a write through a lock given back
  // whole still shows at the next blit.
  uint16_t* p = picture.Lock();
  p[47 * 64 + 63] = 0x1F;
  picture.Unlock();
  picture.Blit(&display, 0, 0, 64, 48, 0, 0);
  EXPECT_EQ(display.ddSurface->pixels[47 * 64 + 63], 0x1F);
  picture.Release();
  display.Destroy();
}

}  // namespace
