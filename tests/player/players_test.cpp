// Players share nothing: two songs rendered at once on two threads, or several players taken in
// turn on one thread, come out exactly as each does rendered alone, through the embedding
// interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/xm_writer.h"
#include "vantrel/vantrel.h"

namespace {

// Two different songs: the writer's simple module, and one with vibrato, a slide and a second
// note on the other channel, at another tempo.
std::vector<uint8_t> moduleA() { return xmtest::writeXm(xmtest::simpleModule()); }

std::vector<uint8_t> moduleB() {
  xmtest::XmModule m = xmtest::simpleModule();
  m.speed = 3;
  m.bpm = 150;
  m.patterns[0].notes[0] = {61, 1, 0x40, 4, 0x48};
  m.patterns[0].notes[1] = {37, 1, 0x30, 1, 0x04};
  return xmtest::writeXm(m);
}

constexpr size_t renderFrames = 5 * 44100;

std::vector<int16_t> renderAlone(const std::vector<uint8_t>& module) {
  vantrel_player* p = vantrel_open_memory(module.data(), module.size(), 44100, nullptr, 0);
  std::vector<int16_t> pcm(renderFrames * 2);
  if (p == nullptr) return {};
  vantrel_set_option(p, VANTREL_OPTION_LOOPS, 0);
  // In odd pieces, as a caller would: the pieces must join seamlessly.
  size_t done = 0;
  for (size_t n = 1; done < renderFrames; n = n * 2 + 3) {
    const size_t take = std::min(n, renderFrames - done);
    vantrel_render_s16(p, pcm.data() + 2 * done, take);
    done += take;
  }
  vantrel_free(p);
  return pcm;
}

TEST(Players, TwoSongsOnTwoThreadsRenderAsAlone) {
  const std::vector<uint8_t> a = moduleA();
  const std::vector<uint8_t> b = moduleB();
  const std::vector<int16_t> aloneA = renderAlone(a);
  const std::vector<int16_t> aloneB = renderAlone(b);
  ASSERT_FALSE(aloneA.empty());
  ASSERT_FALSE(aloneB.empty());
  ASSERT_NE(aloneA, aloneB) << "two different songs, or the comparison means nothing";

  std::vector<int16_t> togetherA, togetherB;
  std::thread first([&] { togetherA = renderAlone(a); });
  std::thread second([&] { togetherB = renderAlone(b); });
  first.join();
  second.join();
  EXPECT_EQ(togetherA, aloneA);
  EXPECT_EQ(togetherB, aloneB);
}

// Players taken in turn on one thread, a piece of each at a time: the same notes at two rates,
// under both profiles and with both frequency tables, so that any pitch worked out for one player
// and taken up by another (the same period, but another rate, profile or table) would show.
TEST(PlayersOnOneThread, TakenInTurnRenderAsAlone) {
  xmtest::XmModule amigaTable = xmtest::simpleModule();
  amigaTable.flags = 0;
  amigaTable.patterns[0].notes[0] = {61, 1, 0x40, 4, 0x48};
  struct Way {
    std::vector<uint8_t> module;
    int rate;
    int profile;
    const char* what;
  } ways[] = {
      {moduleB(), 44100, VANTREL_PROFILE_TRACKER, "tracker, 44100 Hz"},
      {moduleB(), 48000, VANTREL_PROFILE_TRACKER, "tracker, 48000 Hz"},
      {moduleB(), 44100, VANTREL_PROFILE_INTRO, "intro, 44100 Hz"},
      {moduleB(), 48000, VANTREL_PROFILE_INTRO, "intro, 48000 Hz"},
      {xmtest::writeXm(amigaTable), 44100, VANTREL_PROFILE_TRACKER, "Amiga table, tracker"},
      {xmtest::writeXm(amigaTable), 44100, VANTREL_PROFILE_INTRO, "Amiga table, intro"},
  };
  constexpr size_t kFrames = 3 * 44100;
  constexpr size_t kPiece = 441;  // 10 ms: each player's ticks fall between the others'
  const auto open = [](const Way& way) {
    vantrel_player* p = vantrel_open_memory_as(way.module.data(), way.module.size(), way.rate, way.profile, nullptr, 0);
    if (p != nullptr) vantrel_set_option(p, VANTREL_OPTION_LOOPS, 0);
    return p;
  };
  std::vector<std::vector<int16_t>> alone, inTurn;
  std::vector<vantrel_player*> players;
  for (const Way& way : ways) {
    vantrel_player* p = open(way);
    ASSERT_NE(p, nullptr) << way.what;
    alone.emplace_back(kFrames * 2);
    vantrel_render_s16(p, alone.back().data(), kFrames);
    vantrel_free(p);
    players.push_back(open(way));
    inTurn.emplace_back(kFrames * 2);
  }
  for (size_t done = 0; done < kFrames; done += kPiece) {
    for (size_t i = 0; i < players.size(); ++i) {
      vantrel_render_s16(players[i], inTurn[i].data() + 2 * done, std::min(kPiece, kFrames - done));
    }
  }
  for (size_t i = 0; i < players.size(); ++i) {
    vantrel_free(players[i]);
    EXPECT_EQ(inTurn[i], alone[i]) << ways[i].what;
    for (size_t j = 0; j < i; ++j) EXPECT_NE(alone[i], alone[j]) << ways[i].what << " against " << ways[j].what;
  }
}

TEST(Players, LoadingOnTwoThreadsKeepsEachReason) {
  // Each load's reason for failing is its own, even while another load fails on another thread.
  std::vector<uint8_t> shortHeader = moduleA();
  shortHeader.resize(50);
  const std::string junk = "not a module at all";
  std::string whyA, whyB;
  auto fail = [](const void* data, size_t size, std::string* why) {
    for (int i = 0; i < 200; ++i) {
      char text[128];
      if (vantrel_open_memory(data, size, 44100, text, sizeof text) != nullptr) return;
      if (i == 0) *why = text;
      if (*why != text) *why = "changed to: " + std::string(text);
    }
  };
  std::thread first([&] { fail(shortHeader.data(), shortHeader.size(), &whyA); });
  std::thread second([&] { fail(junk.data(), junk.size(), &whyB); });
  first.join();
  second.join();
  EXPECT_EQ(whyA, "file ends inside its header (50 bytes)");
  EXPECT_EQ(whyB, "not an XM module");
}

}  // namespace
