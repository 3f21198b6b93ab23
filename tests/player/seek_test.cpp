// Seeking by time, the position and the song clock, the pattern data and the channel volumes, through
// the C interface: a seek lands where rendering from the start would be, to the bit, in both
// profiles, through a pattern loop, a pattern delay and a position jump; the position is right
// straight after opening, restarting and every seek; and the pattern data reads back as written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "player/loader.h"
#include "player/mixer.h"
#include "player/player.h"
#include "tests/support/xm_writer.h"
#include "vantrel/vantrel.h"

using namespace vantrel;

namespace {

constexpr int rate = 44100;
// Speed 3 at 125 BPM: 3 ticks of 882 frames a row.
constexpr int64_t rowFrames = 3 * 882;

// Four channels, three instruments (a forward loop with a volume envelope, a ping-pong loop, a
// sample that ends), and the order list 0 1 2 1:
//   pattern 0 (16 rows): F03 on row 0; a pattern loop over rows 0..3 played three times (E60,
//     E62); a pattern delay on row 10 (EE2: the row twice more); a jump on row 15 to order 2, so
//     order 1 is never reached from the start;
//   pattern 2 (8 rows), then pattern 1 (8 rows) at order 3; then the song comes round to order 0.
// Notes, volume slides, vibrato, a portamento and a key-off keep the voices ramping, sliding,
// turning at loop edges, ending and fading.
xmtest::XmModule seekModule() {
  xmtest::XmModule m;
  m.name = "seek fixture";
  m.channels = 4;
  m.speed = 6;
  m.bpm = 125;
  m.orders = {0, 1, 2, 1};

  xmtest::XmInstrument looped;
  looped.name = "looped";
  xmtest::XmSample saw;
  saw.sixteenBit = true;
  for (int i = 0; i < 61; ++i) saw.pcm.push_back(-12000 + 400 * i);
  saw.loopType = 1;
  saw.loopStart = 5;
  saw.loopLength = 56;
  looped.samples.push_back(saw);
  looped.volumeEnvelope.points = {{0, 64}, {8, 40}, {20, 48}, {40, 0}};
  looped.volumeEnvelope.sustainPoint = 2;
  looped.volumeEnvelope.type = 3;
  looped.fadeout = 800;
  m.instruments.push_back(looped);

  xmtest::XmInstrument pingPong;
  pingPong.name = "ping-pong";
  xmtest::XmSample tri;
  for (int i = 0; i < 24; ++i) tri.pcm.push_back(i < 12 ? -100 + 16 * i : 92 - 16 * (i - 12));
  tri.loopType = 2;
  tri.loopStart = 3;
  tri.loopLength = 17;
  pingPong.samples.push_back(tri);
  m.instruments.push_back(pingPong);

  xmtest::XmInstrument once;
  once.name = "once";
  xmtest::XmSample hit;
  hit.sixteenBit = true;
  // Short and two octaves up, so its notes end within a row; it ends on a loud frame, which the
  // trackers let die away (a tail) rather than cut.
  for (int i = 0; i < 300; ++i) hit.pcm.push_back(static_cast<int32_t>(20000.0 * std::sin(i * 0.21 + 0.5)));
  hit.relativeNote = 24;
  once.samples.push_back(hit);
  m.instruments.push_back(once);

  auto pattern = [&m](int rows) -> xmtest::XmPattern& {
    xmtest::XmPattern p;
    p.rows = rows;
    p.notes.resize(static_cast<size_t>(rows) * m.channels);
    m.patterns.push_back(p);
    return m.patterns.back();
  };
  const auto at = [&m](xmtest::XmPattern& p, int row, int channel) -> xmtest::XmNote& {
    return p.notes[static_cast<size_t>(row) * m.channels + static_cast<size_t>(channel)];
  };

  xmtest::XmPattern& p0 = pattern(16);
  at(p0, 0, 0) = {49, 1, 0, 0xF, 0x03};
  at(p0, 0, 1) = {61, 2, 0x30, 0, 0};
  at(p0, 1, 2) = {37, 3, 0, 0, 0};
  at(p0, 2, 1) = {0, 0, 0, 0xA, 0x04};
  at(p0, 3, 0) = {56, 1, 0, 4, 0x46};
  at(p0, 0, 3) = {0, 0, 0, 0xE, 0x60};
  at(p0, 4, 2) = {44, 3, 0x28, 0, 0};
  at(p0, 5, 1) = {66, 2, 0, 0, 0};
  at(p0, 6, 0) = {0, 0, 0, 0xA, 0x20};
  at(p0, 3, 3) = {0, 0, 0, 0xE, 0x62};
  at(p0, 7, 2) = {51, 3, 0, 0, 0};
  at(p0, 8, 0) = {97, 0, 0, 0, 0};
  at(p0, 9, 1) = {54, 2, 0, 3, 0x08};
  at(p0, 10, 3) = {0, 0, 0, 0xE, 0xE2};
  at(p0, 10, 2) = {40, 3, 0, 0, 0};
  at(p0, 12, 0) = {52, 1, 0x20, 0, 0};
  at(p0, 14, 1) = {0, 0, 0, 0xA, 0x30};
  at(p0, 15, 3) = {0, 0, 0, 0xB, 0x02};

  xmtest::XmPattern& p1 = pattern(8);
  at(p1, 0, 0) = {60, 1, 0, 0, 0};
  at(p1, 2, 2) = {48, 3, 0, 0, 0};
  at(p1, 4, 1) = {57, 2, 0x40, 0, 0};
  at(p1, 6, 0) = {97, 0, 0, 0, 0};

  xmtest::XmPattern& p2 = pattern(8);
  at(p2, 0, 1) = {49, 2, 0, 0, 0};
  at(p2, 1, 2) = {45, 3, 0, 0, 0};
  at(p2, 3, 0) = {64, 1, 0, 1, 0x10};
  at(p2, 5, 2) = {33, 3, 0, 0, 0};
  at(p2, 6, 1) = {0, 0, 0, 0xA, 0x08};
  return m;
}

// Rows played once through: the trackers play pattern 0's 16 rows, the loop's two repeats of rows
// 0..3 and the delay's two repeats of row 10 (26), then patterns 2 and 1 (8 each); the intro's
// player carries out no E sub-command, so it plays 16 + 8 + 8.
int64_t songRows(int profile) { return profile == VANTREL_PROFILE_TRACKER ? 42 : 32; }

// Where the tracker profile plays what: the loop's second time through rows 0..3 starts with the
// 5th row played, the delay's first repeat of row 10 is the 20th, order 2 the 27th.
constexpr int64_t loopSecondPass = 4 * rowFrames;
constexpr int64_t delayRepeat = 19 * rowFrames;
constexpr int64_t afterJump = 26 * rowFrames;

struct Handle {
  explicit Handle(int profile, const std::vector<uint8_t>& bytes = xmtest::writeXm(seekModule())) {
    char why[256] = "";
    p = vantrel_open_memory_as(bytes.data(), bytes.size(), rate, profile, why, sizeof why);
    EXPECT_NE(p, nullptr) << why;
  }
  ~Handle() { vantrel_free(p); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  vantrel_player* p = nullptr;
};

std::vector<int16_t> renderAll(vantrel_player* p) {
  std::vector<int16_t> pcm;
  std::vector<int16_t> chunk(2 * 1000);
  size_t got;
  while ((got = vantrel_render_s16(p, chunk.data(), 1000)) > 0) pcm.insert(pcm.end(), chunk.begin(), chunk.begin() + 2 * got);
  return pcm;
}

std::vector<float> renderAllFloat(vantrel_player* p) {
  std::vector<float> pcm;
  std::vector<float> chunk(2 * 777);
  size_t got;
  while ((got = vantrel_render_float(p, chunk.data(), 777)) > 0) pcm.insert(pcm.end(), chunk.begin(), chunk.begin() + 2 * got);
  return pcm;
}

// The first frame at which two renders differ, or -1.
template <typename T>
int64_t firstDifference(const std::vector<T>& a, const std::vector<T>& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(T)) != 0) return static_cast<int64_t>(i / 2);
  }
  return a.size() == b.size() ? -1 : static_cast<int64_t>(n / 2);
}

template <typename T>
std::vector<T> from(const std::vector<T>& whole, int64_t frame) {
  return std::vector<T>(whole.begin() + 2 * frame, whole.end());
}

vantrel_position positionOf(vantrel_player* p) {
  vantrel_position at{};
  vantrel_get_position(p, &at);
  return at;
}

const char* profileName(int profile) { return profile == VANTREL_PROFILE_TRACKER ? "tracker" : "intro"; }

TEST(SeekSeconds, TheFixturePlaysItsLoopDelayAndJump) {
  for (const int profile : {VANTREL_PROFILE_TRACKER, VANTREL_PROFILE_INTRO}) {
    Handle player(profile);
    EXPECT_EQ(vantrel_song_frames(player.p), songRows(profile) * rowFrames) << profileName(profile);
    EXPECT_EQ(static_cast<int64_t>(renderAll(player.p).size()) / 2, songRows(profile) * rowFrames);
  }
}

// Every seek, fresh or after others, forward from where rendering is or back, lands on what the
// render from the start holds there, in 16-bit and in float output.
TEST(SeekSeconds, LandsWhereRenderingFromTheStartWouldToTheBit) {
  const int64_t blockFrames = 884;  // 20 ms at 44.1 kHz, rounded up to four frames
  for (const int profile : {VANTREL_PROFILE_TRACKER, VANTREL_PROFILE_INTRO}) {
    SCOPED_TRACE(profileName(profile));
    Handle player(profile);
    const std::vector<int16_t> whole = renderAll(player.p);
    vantrel_restart(player.p);
    const std::vector<float> wholeFloat = renderAllFloat(player.p);
    const int64_t end = songRows(profile) * rowFrames;
    ASSERT_EQ(static_cast<int64_t>(whole.size()) / 2, end);
    const int64_t targets[] = {0,           1,           blockFrames - 1, blockFrames, blockFrames + 1, 5000,
                               loopSecondPass + 100, delayRepeat + 1234, afterJump, afterJump + 3 * blockFrames,
                               end - 1};
    for (const int64_t target : targets) {
      SCOPED_TRACE("frame " + std::to_string(target));
      Handle fresh(profile);
      ASSERT_EQ(vantrel_seek_seconds(fresh.p, static_cast<double>(target) / rate), 0);
      EXPECT_EQ(firstDifference(renderAll(fresh.p), from(whole, target)), -1);
      ASSERT_EQ(vantrel_seek_seconds(fresh.p, static_cast<double>(target) / rate), 0);
      EXPECT_EQ(firstDifference(renderAllFloat(fresh.p), from(wholeFloat, target)), -1);
    }
    // One player seeking about: back (the song starts again), forward past what was rendered (it
    // goes on), forward within the block rendered, and back into the loop and the delay.
    const int64_t path[] = {5000, blockFrames, afterJump, afterJump + 100, loopSecondPass + 7, delayRepeat, 3, end - 500};
    std::vector<int16_t> chunk(2 * 1500);
    for (const int64_t target : path) {
      SCOPED_TRACE("path frame " + std::to_string(target));
      ASSERT_EQ(vantrel_seek_seconds(player.p, static_cast<double>(target) / rate), 0);
      const size_t got = vantrel_render_s16(player.p, chunk.data(), 1500);
      ASSERT_EQ(static_cast<int64_t>(got), std::min<int64_t>(1500, end - target));
      EXPECT_EQ(std::memcmp(chunk.data(), whole.data() + 2 * target, got * 4), 0);
    }
  }
}

// Mutes and channel volumes are kept by a seek: it lands where a render with the same settings
// from the start would.
TEST(SeekSeconds, KeepsMutesAndChannelVolumes) {
  for (const int profile : {VANTREL_PROFILE_TRACKER, VANTREL_PROFILE_INTRO}) {
    SCOPED_TRACE(profileName(profile));
    Handle player(profile);
    ASSERT_EQ(vantrel_set_channel_mute(player.p, 1, 1), 0);
    ASSERT_EQ(vantrel_set_channel_volume(player.p, 2, 0.4f), 0);
    const std::vector<int16_t> whole = renderAll(player.p);
    for (const int64_t target : {int64_t{3000}, delayRepeat + 10, afterJump + 999}) {
      ASSERT_EQ(vantrel_seek_seconds(player.p, static_cast<double>(target) / rate), 0);
      EXPECT_EQ(firstDifference(renderAll(player.p), from(whole, target)), -1) << "frame " << target;
    }
  }
}

TEST(SeekSeconds, RefusesTimesOutsideTheSongAndChangesNothing) {
  Handle player(VANTREL_PROFILE_TRACKER);
  const int64_t end = songRows(VANTREL_PROFILE_TRACKER) * rowFrames;
  std::vector<int16_t> chunk(2 * 1000);
  ASSERT_EQ(vantrel_render_s16(player.p, chunk.data(), 1000), 1000u);
  const vantrel_position before = positionOf(player.p);
  for (const double bad : {-0.001, static_cast<double>(end + 1) / rate, std::nan(""),
                           std::numeric_limits<double>::infinity(), 1e300}) {
    EXPECT_EQ(vantrel_seek_seconds(player.p, bad), -1) << bad;
  }
  EXPECT_EQ(vantrel_seek_seconds(nullptr, 1.0), -1);
  const vantrel_position after = positionOf(player.p);
  EXPECT_EQ(after.frame, before.frame);
  EXPECT_EQ(after.seconds, before.seconds);
  // Rendering goes on from where it was.
  Handle again(VANTREL_PROFILE_TRACKER);
  std::vector<int16_t> expected(2 * 2000);
  ASSERT_EQ(vantrel_render_s16(again.p, expected.data(), 2000), 2000u);
  ASSERT_EQ(vantrel_render_s16(player.p, chunk.data(), 1000), 1000u);
  EXPECT_EQ(std::memcmp(chunk.data(), expected.data() + 2000, 4000), 0);

  // The end itself: nothing is left to render, and the time is the song's length.
  ASSERT_EQ(vantrel_seek_seconds(player.p, static_cast<double>(end) / rate), 0);
  EXPECT_EQ(vantrel_render_s16(player.p, chunk.data(), 1000), 0u);
  EXPECT_DOUBLE_EQ(positionOf(player.p).seconds, static_cast<double>(end) / rate);
  // Times are those of the song once through, however often it is to be played: with two times
  // asked for, a seek to its end plays it through once more, and nothing lies past its end.
  ASSERT_EQ(vantrel_set_option(player.p, VANTREL_OPTION_LOOPS, 2), 0);
  EXPECT_EQ(vantrel_seek_seconds(player.p, static_cast<double>(end + 1) / rate), -1);
  ASSERT_EQ(vantrel_seek_seconds(player.p, static_cast<double>(end) / rate), 0);
  EXPECT_EQ(static_cast<int64_t>(renderAll(player.p).size()) / 2, end);
  ASSERT_EQ(vantrel_set_option(player.p, VANTREL_OPTION_LOOPS, 0), 0);
  EXPECT_EQ(vantrel_seek_seconds(player.p, static_cast<double>(end + 1) / rate), -1);
}

// Played on (the fixture with patterns 2 and 1 taking turns up to order 19, some 10 s), the player
// keeps its state every 2 s; seeks go on from those, back and forth, and still land on the render
// from the start, to the bit. A changed channel volume makes the kept states useless (the voices
// glide to other targets): a seek after it lands where a render with that volume from the start
// would.
TEST(SeekSeconds, GoesOnFromTheStatesKeptAlongTheWayToTheBit) {
  xmtest::XmModule longer = seekModule();
  longer.orders = {0, 1};
  for (int i = 0; i < 9; ++i) longer.orders.insert(longer.orders.end(), {2, 1});
  const std::vector<uint8_t> bytes = xmtest::writeXm(longer);
  for (const int profile : {VANTREL_PROFILE_TRACKER, VANTREL_PROFILE_INTRO}) {
    SCOPED_TRACE(profileName(profile));
    Handle reference(profile, bytes);
    const std::vector<int16_t> whole = renderAll(reference.p);
    const auto length = static_cast<int64_t>(whole.size()) / 2;
    ASSERT_GT(length, 4 * rate) << "long enough for a few kept states";

    Handle player(profile, bytes);
    ASSERT_EQ(firstDifference(renderAll(player.p), whole), -1);
    std::vector<int16_t> chunk(2 * 3000);
    for (const int64_t target : {length - 10, int64_t{3 * rate + 17}, int64_t{2 * rate}, int64_t{5}, length / 2,
                                 int64_t{rate + 883}, int64_t{4 * rate}}) {
      ASSERT_EQ(vantrel_seek_seconds(player.p, static_cast<double>(target) / rate), 0) << target;
      const size_t got = vantrel_render_s16(player.p, chunk.data(), 3000);
      ASSERT_EQ(static_cast<int64_t>(got), std::min<int64_t>(3000, length - target)) << target;
      EXPECT_EQ(std::memcmp(chunk.data(), whole.data() + 2 * target, got * 4), 0) << "frame " << target;
    }

    ASSERT_EQ(vantrel_set_channel_volume(player.p, 0, 0.25f), 0);
    ASSERT_EQ(vantrel_set_channel_volume(reference.p, 0, 0.25f), 0);
    vantrel_restart(reference.p);
    const std::vector<int16_t> quieter = renderAll(reference.p);
    const int64_t target = 3 * rate + 100;
    ASSERT_EQ(vantrel_seek_seconds(player.p, static_cast<double>(target) / rate), 0);
    ASSERT_EQ(vantrel_render_s16(player.p, chunk.data(), 3000), 3000u);
    EXPECT_EQ(std::memcmp(chunk.data(), quieter.data() + 2 * target, 3000 * 4), 0);
  }
}

// A kept state holding a note cut off by the next and still fading out, and the tail of a sample
// that has ended still dying away: at 126 BPM and speed 1 a row lasts 875 frames, so the row that
// starts at frame 88 375 (the 102nd) has cut its channel's note off 25 frames before the state kept
// at 2 s (88 400 frames, 100 blocks), and the 42-frame fade is on; the short sample on the other
// channel, retriggered every row, leaves a tail that lasts longer than a row.
TEST(SeekSeconds, AKeptStateHoldsFadingNotesAndDyingTails) {
  xmtest::XmModule m = seekModule();
  m.channels = 2;
  m.bpm = 126;
  m.speed = 1;
  m.orders.assign(8, 0);
  m.patterns.resize(1);
  xmtest::XmPattern& p = m.patterns[0];
  p.rows = 64;
  p.notes.assign(64 * 2, xmtest::XmNote{});
  for (int row = 0; row < 64; ++row) {
    p.notes[2 * static_cast<size_t>(row)] = {static_cast<uint8_t>(row % 2 == 0 ? 49 : 53), 1, 0, 0, 0};
    p.notes[2 * static_cast<size_t>(row) + 1] = {static_cast<uint8_t>(37 + row % 5), 3, 0, 0, 0};
  }
  const std::vector<uint8_t> bytes = xmtest::writeXm(m);
  Handle reference(VANTREL_PROFILE_TRACKER, bytes);
  const std::vector<int16_t> whole = renderAll(reference.p);
  ASSERT_EQ(static_cast<int64_t>(whole.size()) / 2, 8 * 64 * 875);
  Handle player(VANTREL_PROFILE_TRACKER, bytes);
  ASSERT_EQ(firstDifference(renderAll(player.p), whole), -1);
  std::vector<int16_t> chunk(2 * 4000);
  for (const int64_t target : {int64_t{88400}, int64_t{88401}, int64_t{100000}}) {
    ASSERT_EQ(vantrel_seek_seconds(player.p, static_cast<double>(target) / rate), 0);
    ASSERT_EQ(vantrel_render_s16(player.p, chunk.data(), 4000), 4000u);
    EXPECT_EQ(std::memcmp(chunk.data(), whole.data() + 2 * target, 4000 * 4), 0) << "frame " << target;
  }
}

// The kept states: one every 2 s of the song played from its start (in whole blocks), at most 64,
// then every other one goes; a channel volume changed or a new song forgets them.
TEST(Checkpoints, AreKeptEveryTwoSecondsUpToSixtyFour) {
  const std::vector<uint8_t> bytes = xmtest::writeXm(seekModule());
  std::string why;
  Song* song = loadSongFromMemory(bytes.data(), bytes.size(), &why, loadOptionsFor(trackerProfile));
  ASSERT_NE(song, nullptr) << why;
  auto player = std::make_unique<::Player>();
  player->setProfile(trackerProfile);
  player->setCheckpoints(true);
  ASSERT_TRUE(player->begin(song, rate));
  std::vector<int16_t> second(2 * rate);
  for (int i = 0; i < 10; ++i) player->render(second.data(), rate);
  // 2 s are 100 blocks of 884 frames (88 400 frames): after 10 s, states at 2, 4, 6 and 8 s.
  EXPECT_EQ(player->checkpointCount(), 4);
  for (int i = 0; i < 128; ++i) player->render(second.data(), rate);
  // 138 s: 69 states at 2 s apart would be too many; at 64 every other one went (32 left, 4 s
  // apart, up to 128 s), and one more came at 132 s and 136 s.
  EXPECT_EQ(player->checkpointCount(), 34);
  player->setChannelVolume(1, 0.5f);
  EXPECT_EQ(player->checkpointCount(), 0);
  player->render(second.data(), rate);
  player->end();
  releaseSong(song);
}

// Each field, straight after each kind of move and once rendering goes on.
TEST(Position, RightStraightAfterOpenRestartAndEverySeek) {
  struct Expected {
    int order, pattern, row, rows, speed;
    int64_t songFrame;
  };
  const auto check = [](vantrel_player* p, const Expected& e, int64_t frame, const std::string& what) {
    const vantrel_position at = positionOf(p);
    EXPECT_EQ(at.order, e.order) << what;
    EXPECT_EQ(at.pattern, e.pattern) << what;
    EXPECT_EQ(at.row, e.row) << what;
    EXPECT_EQ(at.rows, e.rows) << what;
    EXPECT_EQ(at.speed, e.speed) << what;
    EXPECT_EQ(at.bpm, 125) << what;
    EXPECT_EQ(at.frame, frame) << what;
    EXPECT_DOUBLE_EQ(at.seconds, static_cast<double>(e.songFrame) / rate) << what;
  };
  Handle player(VANTREL_PROFILE_TRACKER);
  vantrel_player* p = player.p;
  // Row 0 sets speed 3 over the header's 6: the position says how the row will play.
  check(p, {0, 0, 0, 16, 3, 0}, 0, "opened");
  std::vector<int16_t> chunk(2 * 10000);
  ASSERT_EQ(vantrel_render_s16(p, chunk.data(), 10000), 10000u);
  check(p, {0, 0, 3, 16, 3, 10000}, 10000, "10 000 frames in: row 3 (rows of 2646 frames)");
  vantrel_restart(p);
  check(p, {0, 0, 0, 16, 3, 0}, 0, "restarted");

  ASSERT_EQ(vantrel_render_s16(p, chunk.data(), 1000), 1000u);
  ASSERT_EQ(vantrel_seek_order(p, 2), 0);
  check(p, {2, 2, 0, 8, 3, afterJump}, 1000, "order 2: where the jump first reaches it");
  ASSERT_EQ(vantrel_render_s16(p, chunk.data(), 3000), 3000u);
  check(p, {2, 2, 1, 8, 3, afterJump + 3000}, 4000, "3000 frames on from order 2");
  ASSERT_EQ(vantrel_seek_order(p, 3), 0);
  check(p, {3, 1, 0, 8, 3, afterJump + 8 * rowFrames}, 4000, "order 3");
  ASSERT_EQ(vantrel_seek_order(p, 1), 0);
  check(p, {1, 1, 0, 8, 3, 0}, 4000, "order 1, never reached from the start: the time starts there");
  ASSERT_EQ(vantrel_render_s16(p, chunk.data(), 2 * rowFrames + 5), 2 * rowFrames + 5);
  check(p, {1, 1, 2, 8, 3, 2 * rowFrames + 5}, 4000 + 2 * rowFrames + 5, "and counts on from 0");

  ASSERT_EQ(vantrel_seek_seconds(p, static_cast<double>(loopSecondPass + 100) / rate), 0);
  check(p, {0, 0, 0, 16, 3, loopSecondPass + 100}, 4000 + 2 * rowFrames + 5, "in the loop's second pass");
  ASSERT_EQ(vantrel_seek_seconds(p, static_cast<double>(delayRepeat) / rate), 0);
  check(p, {0, 0, 10, 16, 3, delayRepeat}, 4000 + 2 * rowFrames + 5, "on the delay's first repeat of row 10");
  ASSERT_EQ(vantrel_seek_seconds(p, 0.0), 0);
  check(p, {0, 0, 0, 16, 3, 0}, 4000 + 2 * rowFrames + 5, "back at the start");
}

// Twice through: when the song comes round, its time goes back to that of the row it comes back
// to; the frames rendered count on.
TEST(Position, TheTimeGoesBackWhenTheSongComesRound) {
  for (const int profile : {VANTREL_PROFILE_TRACKER, VANTREL_PROFILE_INTRO}) {
    Handle player(profile);
    ASSERT_EQ(vantrel_set_option(player.p, VANTREL_OPTION_LOOPS, 2), 0);
    const int64_t end = songRows(profile) * rowFrames;
    std::vector<int16_t> chunk(2 * 1000);
    int64_t rendered = 0;
    while (rendered < end + 1000) rendered += static_cast<int64_t>(vantrel_render_s16(player.p, chunk.data(), 1000));
    const vantrel_position at = positionOf(player.p);
    EXPECT_EQ(at.frame, rendered) << profileName(profile);
    EXPECT_EQ(at.order, 0);
    EXPECT_DOUBLE_EQ(at.seconds, static_cast<double>(rendered - end) / rate) << profileName(profile);
  }
}

// The pattern data reads back cell by cell as the fixture wrote it, and everything outside the
// song is -1.
TEST(PatternData, ReadsBackCellByCellAsWritten) {
  xmtest::XmModule m = seekModule();
  // Order 4 names pattern 5, which the file does not hold: it plays 64 empty rows, and pattern 3,
  // below it, too (the module's patterns are numbered up to the highest an order names).
  m.orders.push_back(5);
  Handle player(VANTREL_PROFILE_TRACKER, xmtest::writeXm(m));
  vantrel_player* p = player.p;
  ASSERT_EQ(vantrel_count(p, VANTREL_COUNT_PATTERNS), 6);
  for (int order = 0; order < 5; ++order) EXPECT_EQ(vantrel_order_pattern(p, order), m.orders[static_cast<size_t>(order)]);
  for (size_t pattern = 0; pattern < m.patterns.size(); ++pattern) {
    const xmtest::XmPattern& written = m.patterns[pattern];
    ASSERT_EQ(vantrel_pattern_rows(p, static_cast<int>(pattern)), written.rows);
    for (int row = 0; row < written.rows; ++row) {
      for (int channel = 0; channel < m.channels; ++channel) {
        const xmtest::XmNote& note = written.notes[static_cast<size_t>(row) * m.channels + static_cast<size_t>(channel)];
        vantrel_cell cell{0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        ASSERT_EQ(vantrel_get_cell(p, static_cast<int>(pattern), row, channel, &cell), 0);
        EXPECT_EQ(cell.note, note.note) << pattern << "/" << row << "/" << channel;
        EXPECT_EQ(cell.instrument, note.instrument) << pattern << "/" << row << "/" << channel;
        EXPECT_EQ(cell.volume, note.volume) << pattern << "/" << row << "/" << channel;
        EXPECT_EQ(cell.effect, note.effect) << pattern << "/" << row << "/" << channel;
        EXPECT_EQ(cell.parameter, note.parameter) << pattern << "/" << row << "/" << channel;
      }
    }
  }
  vantrel_cell cell{};
  EXPECT_EQ(vantrel_get_cell(p, 0, 8, 0, &cell), 0);
  EXPECT_EQ(cell.note, 97) << "key-off as the module holds it";
  for (const int pattern : {3, 5}) {
    EXPECT_EQ(vantrel_pattern_rows(p, pattern), 64) << pattern;
    cell = vantrel_cell{1, 1, 1, 1, 1};
    EXPECT_EQ(vantrel_get_cell(p, pattern, 63, 3, &cell), 0);
    EXPECT_EQ(cell.note + cell.instrument + cell.volume + cell.effect + cell.parameter, 0) << pattern;
  }
  struct Outside {
    int pattern, row, channel;
  } outside[] = {{-1, 0, 0}, {6, 0, 0}, {256, 0, 0}, {0, -1, 0}, {0, 16, 0}, {1, 8, 0}, {0, 0, -1}, {0, 0, 4}, {5, 64, 0}};
  for (const Outside& o : outside) {
    EXPECT_EQ(vantrel_get_cell(p, o.pattern, o.row, o.channel, &cell), -1) << o.pattern << "/" << o.row << "/" << o.channel;
  }
  EXPECT_EQ(vantrel_get_cell(p, 0, 0, 0, nullptr), -1);
  EXPECT_EQ(vantrel_get_cell(nullptr, 0, 0, 0, &cell), -1);
  for (const int order : {-1, 5, 256}) EXPECT_EQ(vantrel_order_pattern(p, order), -1) << order;
  for (const int pattern : {-1, 6, 256}) EXPECT_EQ(vantrel_pattern_rows(p, pattern), -1) << pattern;
  EXPECT_EQ(vantrel_order_pattern(nullptr, 0), -1);
  EXPECT_EQ(vantrel_pattern_rows(nullptr, 0), -1);
}

// A channel's volume scales what it plays and takes nothing from the others; 1.0 leaves the output
// exactly as it was.
TEST(ChannelVolume, ScalesOneChannelAndFullLeavesTheOutputAsItWas) {
  for (const int profile : {VANTREL_PROFILE_TRACKER, VANTREL_PROFILE_INTRO}) {
    SCOPED_TRACE(profileName(profile));
    xmtest::XmModule m = xmtest::simpleModule();
    m.channels = 2;
    m.patterns[0].notes[1] = xmtest::XmNote{61, 1, 0x40, 0, 0};  // channel 1 plays too
    const std::vector<uint8_t> bytes = xmtest::writeXm(m);
    Handle plain(profile, bytes);
    const std::vector<int16_t> both = renderAll(plain.p);
    ASSERT_EQ(vantrel_set_channel_mute(plain.p, 1, 1), 0);
    vantrel_restart(plain.p);
    const std::vector<int16_t> first = renderAll(plain.p);

    Handle scaled(profile, bytes);
    ASSERT_EQ(vantrel_set_channel_volume(scaled.p, 1, 1.0f), 0);
    EXPECT_EQ(firstDifference(renderAll(scaled.p), both), -1) << "1.0 is the output as mixed";
    ASSERT_EQ(vantrel_set_channel_volume(scaled.p, 1, 0.0f), 0);
    vantrel_restart(scaled.p);
    const std::vector<int16_t> silenced = renderAll(scaled.p);
    // Past the ramp at the start, channel 1 at volume 0 is channel 1 muted.
    EXPECT_EQ(firstDifference(from(silenced, 256), from(first, 256)), -1);
    ASSERT_EQ(vantrel_set_channel_volume(scaled.p, 1, 0.5f), 0);
    vantrel_restart(scaled.p);
    const std::vector<int16_t> half = renderAll(scaled.p);
    // Channel 1's part of the sum at half volume is half of it at full: to the output's rounding
    // with the trackers' float gains; the intro's 8-bit targets (up to 127 a side) halved round by
    // up to half a step, about 1 % of the level at the targets this note has.
    int worst = 0;
    int loudest = 0;
    for (size_t i = 2 * 256; i < half.size(); ++i) {
      const int part = both[i] - first[i];
      loudest = std::max(loudest, std::abs(part));
      worst = std::max(worst, std::abs(half[i] - (first[i] + part / 2)));
    }
    EXPECT_GT(loudest, 1000);
    EXPECT_LE(worst, profile == VANTREL_PROFILE_TRACKER ? 2 : loudest / 50 + 2);
  }
  Handle player(VANTREL_PROFILE_TRACKER);
  for (const float bad : {-0.01f, 1.01f, std::nanf("")}) EXPECT_EQ(vantrel_set_channel_volume(player.p, 0, bad), -1) << bad;
  EXPECT_EQ(vantrel_set_channel_volume(player.p, 4, 0.5f), -1) << "the fixture has 4 channels";
  EXPECT_EQ(vantrel_set_channel_volume(player.p, -1, 0.5f), -1);
  EXPECT_EQ(vantrel_set_channel_volume(nullptr, 0, 0.5f), -1);
}

// Moving the voices on without mixing leaves them exactly as mixing does: positions, loop
// directions, ramps, fading notes and dying tails, in both kinds of gain.
TEST(AdvanceVoices, LeavesEveryVoiceAsMixingWould) {
  std::vector<int16_t> data(2000 + 9, 0);
  for (size_t i = 1; i < data.size(); ++i) data[i] = static_cast<int16_t>((i * 37) % 20000 - 10000);
  Sample forward{};
  forward.data = data.data() + 1;
  forward.length = 2000;
  forward.loopStart = 100;
  forward.loopLength = 37;
  forward.loopMode = kLoopForward;
  Sample pingPong = forward;
  pingPong.loopMode = kLoopPingPong;
  Sample once = forward;
  once.loopMode = kLoopNone;
  once.loopStart = 0;
  once.loopLength = 900;
  // Float gains with every interpolation: the wide ones mix a forward loop they have gone round
  // through several passes at once, which must leave the voice where the runs from edge to edge do.
  const struct {
    bool floatGains;
    Interpolation interpolation;
    const char* name;
  } kinds[] = {{false, Interpolation::kLinear, "8-bit volumes"},
               {true, Interpolation::kLinear, "float gains"},
               {true, Interpolation::kNearest, "float gains, nearest"},
               {true, Interpolation::kCubic, "float gains, cubic"},
               {true, Interpolation::kSinc, "float gains, sinc"}};
  for (const auto& kind : kinds) {
    const bool floatGains = kind.floatGains;
    SCOPED_TRACE(kind.name);
    ::Mixer mixed;
    setMixerRate(mixed, rate);
    resetVoices(mixed);
    mixed.floatGains = floatGains;
    mixed.interpolation = kind.interpolation;
    Sample* samples[] = {&forward, &pingPong, &once};
    for (int i = 0; i < 6; ++i) {
      Voice& v = mixed.voices[i];
      v.sample = samples[i % 3];
      v.increment = 1 + i / 3;
      v.incrementFraction = 0x9E3779B9u * static_cast<uint32_t>(i + 1);
      v.targetLeft = static_cast<uint8_t>(40 + 30 * i);
      v.targetRight = static_cast<uint8_t>(200 - 25 * i);
      v.targetGainLeft = 0.1f * static_cast<float>(i + 1);
      v.targetGainRight = 0.9f - 0.1f * static_cast<float>(i);
      v.direction = 1;
    }
    mixed.fading[2] = mixed.voices[0];
    mixed.fading[2].gainLeft = mixed.fading[2].gainRight = 0.5f;
    mixed.fading[2].targetGainLeft = mixed.fading[2].targetGainRight = 0.0f;
    mixed.channelGain[4] = 0.3f;
    mixed.muted = 1u << 5;
    std::vector<float> scratch(2 * 1000);
    mixed.scratch = scratch.data();
    ::Mixer skipped;
    std::memcpy(static_cast<void*>(&skipped), &mixed, sizeof mixed);
    std::vector<float> buffer(2 * 1000);
    // Runs of uneven lengths, the targets changed between some, as ticks change them.
    const int32_t runs[] = {1, 127, 3, 500, 882, 17, 999, 640};
    for (size_t r = 0; r < std::size(runs); ++r) {
      if (r % 3 == 2) {
        for (::Mixer* m : {&mixed, &skipped}) {
          m->voices[1].targetLeft = static_cast<uint8_t>(m->voices[1].targetLeft / 2);
          m->voices[1].targetGainLeft *= 0.5f;
        }
      }
      mixVoices(mixed, buffer.data(), runs[r]);
      advanceVoices(skipped, runs[r]);
    }
    settleTails(skipped);
    EXPECT_EQ(std::memcmp(mixed.voices, skipped.voices, sizeof mixed.voices), 0);
    EXPECT_EQ(std::memcmp(mixed.fading, skipped.fading, sizeof mixed.fading), 0);
    EXPECT_EQ(std::memcmp(mixed.tailLeft, skipped.tailLeft, sizeof mixed.tailLeft), 0);
    EXPECT_EQ(std::memcmp(mixed.tailRight, skipped.tailRight, sizeof mixed.tailRight), 0);
    EXPECT_EQ(mixed.voices[2].sample, nullptr) << "the unlooped sample has ended";
  }
}

}  // namespace
