// The C interface's probe, clip count and versions: the probe held to what the two readings do
// with the same bytes (every length a module can be cut to), the 16-bit render held to the player's
// own, to the bit, with what it clipped counted from the floats it was converted from.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "player/loader.h"
#include "player/player.h"
#include "tests/support/loading_modules.h"
#include "tests/support/xm_writer.h"
#include "vantrel/vantrel.h"

using namespace vantrel;

namespace {

constexpr int rate = 44100;

bool Opens(const std::vector<uint8_t>& bytes, size_t size, int profile) {
  vantrel_player* player = vantrel_open_memory_as(bytes.data(), size, rate, profile, nullptr, 0);
  vantrel_free(player);
  return player != nullptr;
}

std::string Named(int probe) {
  switch (probe) {
    case VANTREL_PROBE_NOT_XM: return "not XM";
    case VANTREL_PROBE_XM: return "XM";
    case VANTREL_PROBE_XM_TRACKER: return "XM, tracker only";
    default: return "?" + std::to_string(probe);
  }
}

// Whatever the bytes, the probe's word agrees with the readings': "not XM" exactly when the
// trackers' reading fails too (it reads whatever the intro's does, and more), "tracker only" only
// when the intro's reading fails, and a whole module the probe calls XM is one both read.
void ExpectProbeAgreesWithTheReadings(const std::vector<uint8_t>& bytes, size_t size, bool wholeModuleReadsForBoth,
                                      const std::string& what) {
  const int probe = vantrel_probe(bytes.data(), size);
  const bool tracker = Opens(bytes, size, VANTREL_PROFILE_TRACKER);
  const bool intro = Opens(bytes, size, VANTREL_PROFILE_INTRO);
  const std::string context = what + ", " + std::to_string(size) + " of " + std::to_string(bytes.size()) +
                              " bytes: probe says " + Named(probe) + ", tracker " + (tracker ? "reads" : "fails") +
                              ", intro " + (intro ? "reads" : "fails");
  EXPECT_EQ(probe == VANTREL_PROBE_NOT_XM, !tracker) << context;
  if (probe == VANTREL_PROBE_XM_TRACKER) {
    EXPECT_FALSE(intro) << context;
  }
  if (probe == VANTREL_PROBE_XM && size == bytes.size() && wholeModuleReadsForBoth) {
    EXPECT_TRUE(intro) << context;
  }
  // The probe reads no further than its first VANTREL_PROBE_SIZE bytes.
  if (size >= VANTREL_PROBE_SIZE) {
    EXPECT_EQ(vantrel_probe(bytes.data(), VANTREL_PROBE_SIZE), probe) << context;
  }
}

TEST(Probe, AgreesWithBothReadingsAtEveryLengthAModuleIsCutTo) {
  struct Case {
    std::string what;
    xmtest::XmModule module;
    bool readsForBoth;  // the whole module is one the intro's reading takes too
  };
  std::vector<Case> cases;
  cases.push_back({"the simple module", xmtest::simpleModule(), true});
  xmtest::XmModule twoOrders = xmtest::simpleModule();
  twoOrders.orders = {0, 0, 0};
  twoOrders.name = "three orders";
  cases.push_back({"three orders", twoOrders, true});
  for (const xmtest::LoadingModule& m : xmtest::loadingModules()) cases.push_back({m.file, m.module, false});
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = xmtest::writeXm(c.module);
    for (size_t size = 0; size <= bytes.size(); ++size) ExpectProbeAgreesWithTheReadings(bytes, size, c.readsForBoth, c.what);
  }
}

TEST(Probe, SaysWhatTheFirstBytesTell) {
  struct Case {
    const char* what;
    xmtest::XmModule module;
    int expected;
  } cases[] = {
      {"a 1.04 module", xmtest::simpleModule(), VANTREL_PROBE_XM},
      {"the 1.02 layout", xmtest::loadingModules()[0].module, VANTREL_PROBE_XM_TRACKER},
      {"the 1.03 layout", xmtest::loadingModules()[1].module, VANTREL_PROBE_XM_TRACKER},
      // Further on than the header: only opening it tells.
      {"23 samples to an instrument", xmtest::loadingModules()[2].module, VANTREL_PROBE_XM},
      {"a damaged sample count", xmtest::loadingModules()[3].module, VANTREL_PROBE_XM},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = xmtest::writeXm(c.module);
    EXPECT_EQ(Named(vantrel_probe(bytes.data(), bytes.size())), Named(c.expected)) << c.what;
  }
  xmtest::XmModule other = xmtest::simpleModule();
  other.badMagic = true;
  xmtest::XmModule wide = xmtest::simpleModule();
  wide.channels = 33;
  wide.patterns[0].notes.resize(4 * 33);
  for (const xmtest::XmModule& refused : {other, wide}) {
    const std::vector<uint8_t> bytes = xmtest::writeXm(refused);
    EXPECT_EQ(vantrel_probe(bytes.data(), bytes.size()), VANTREL_PROBE_NOT_XM);
    EXPECT_FALSE(Opens(bytes, bytes.size(), VANTREL_PROFILE_TRACKER));
  }
  EXPECT_EQ(vantrel_probe(nullptr, 0), VANTREL_PROBE_NOT_XM);
  EXPECT_EQ(vantrel_probe(nullptr, 1000), VANTREL_PROBE_NOT_XM);
  const char text[] = "Extended Module: but nothing more";
  EXPECT_EQ(vantrel_probe(text, sizeof text), VANTREL_PROBE_NOT_XM) << "the header ends inside its fixed fields";
}

// Loud enough to clip at +24 dB: the fixture's square wave at full volume peaks near -9 dB of full
// scale on its own, so values clip for most of each wave.
TEST(ClippedValues, CountsWhatTheSixteenBitRenderClipsAndKeepsItToTheBit) {
  const std::vector<uint8_t> bytes = xmtest::writeXm(xmtest::simpleModule());
  constexpr size_t frames = 22050;
  for (const int millibels : {0, 2400}) {
    vantrel_player* pcm = vantrel_open_memory(bytes.data(), bytes.size(), rate, nullptr, 0);
    vantrel_player* floats = vantrel_open_memory(bytes.data(), bytes.size(), rate, nullptr, 0);
    ASSERT_NE(pcm, nullptr);
    ASSERT_NE(floats, nullptr);
    // Half a second, past the song's once through (0.48 s), as the player plays on.
    for (vantrel_player* p : {pcm, floats}) {
      vantrel_set_option(p, VANTREL_OPTION_GAIN_MILLIBEL, millibels);
      vantrel_set_option(p, VANTREL_OPTION_LOOPS, 0);
    }
    // In uneven pieces, as a caller might ask for them.
    std::vector<int16_t> got(2 * frames);
    size_t done = 0;
    for (size_t piece = 1, n = 1; done < frames && n > 0; piece = piece * 3 + 1) {
      n = vantrel_render_s16(pcm, got.data() + 2 * done, std::min(piece, frames - done));
      done += n;
    }
    ASSERT_EQ(done, frames);
    std::vector<float> mix(2 * frames);
    ASSERT_EQ(vantrel_render_float(floats, mix.data(), frames), frames);
    // The player's own 16-bit render of the same song at the same gain: the same values.
    Song* song = loadSongFromMemory(bytes.data(), bytes.size(), nullptr, loadOptionsFor(trackerProfile));
    ASSERT_NE(song, nullptr);
    Player player;
    player.setProfile(trackerProfile);
    ASSERT_TRUE(player.begin(song, rate));
    player.setGain(millibels == 0 ? 1.0f : static_cast<float>(std::pow(10.0, millibels / 2000.0)));
    std::vector<int16_t> expected(2 * frames);
    player.render(expected.data(), frames);
    player.end();
    releaseSong(song);
    EXPECT_EQ(got, expected) << millibels << " mB: counting changes nothing";
    // Clipped: the values whose float, on the 16-bit scale and rounded, lies outside it.
    int64_t clipped = 0;
    double peak = 0.0;
    for (const float v : mix) {
      const double scaled = std::nearbyint(static_cast<double>(v) * 32768.0);
      if (scaled > 32767.0 || scaled < -32768.0) ++clipped;
      peak = std::max(peak, std::fabs(static_cast<double>(v)));
    }
    double reported = -1.0;
    EXPECT_EQ(vantrel_clipped_values(pcm, &reported), clipped) << millibels << " mB";
    EXPECT_DOUBLE_EQ(reported, peak) << millibels << " mB";
    if (millibels == 0) {
      EXPECT_EQ(clipped, 0);
      EXPECT_LT(peak, 1.0);
    } else {
      EXPECT_GT(clipped, static_cast<int64_t>(frames)) << "most of each wave clips at +24 dB";
      EXPECT_GT(peak, 1.0);
    }
    EXPECT_EQ(vantrel_clipped_values(floats, nullptr), 0) << "floats are not clipped";
    vantrel_free(pcm);
    vantrel_free(floats);
  }
  double peak = -1.0;
  EXPECT_EQ(vantrel_clipped_values(nullptr, &peak), -1);
  EXPECT_EQ(peak, 0.0);
}

// One number for the whole project: ABI.API.PATCH, the API being the header's.
TEST(Versions, TheLibrarysVersionCarriesTheApiVersionItWasBuiltWith) {
  EXPECT_EQ(vantrel_api_version(), VANTREL_API_VERSION);
  int abi = -1, api = -1, patch = -1;
  char extra = 0;
  ASSERT_EQ(std::sscanf(vantrel_version(), "%d.%d.%d%c", &abi, &api, &patch, &extra), 3) << vantrel_version();
  EXPECT_EQ(api, VANTREL_API_VERSION) << vantrel_version();
  EXPECT_GE(abi, 1);
  EXPECT_GE(patch, 0);
}

}  // namespace
