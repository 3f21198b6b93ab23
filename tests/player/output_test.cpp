// Playback through a device: opening the output, the ring rendered before the device starts, the
// feeder's choice of blocks from the device's play position (driven poll by poll with feedOnce,
// no sleeping), the byte counter's wrap, and the feeder thread's start and stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio.h"
#include "player/loader.h"
#include "player/playback.h"
#include "player/player.h"
#include "tests/support/xm_writer.h"

using namespace vantrel;

namespace {

// A device that plays nothing: the test sets its byte counter, and it notes every call (in a log
// such as "Open(44100) PlayLoop Reset Close") together with what the player had ready at PlayLoop.
class FakeDevice : public platform::AudioDevice {
 public:
  bool Open(int rate, std::string* error) override {
    log += "Open(" + std::to_string(rate) + ") ";
    if (!opens) *error = "no sound card here";
    return opens;
  }
  void PlayLoop(const int16_t* frames, uint32_t frameCount) override {
    log += "PlayLoop ";
    writeBlockAtStart = player != nullptr ? player->writeBlock : -1;
    ringAtStart.assign(frames, frames + static_cast<size_t>(frameCount) * 2);
    position = 0;
  }
  uint32_t BytesPlayed() override {
    ++positionReadings;
    return position;
  }
  void Reset() override { log += "Reset "; }
  void Close() override { log += "Close "; }
  uint32_t Dropouts() override { return dropouts; }

  bool opens = true;
  uint32_t dropouts = 0;  // what the device says it has seen
  const Player* player = nullptr;  // whose ring it plays
  std::string log;
  int32_t writeBlockAtStart = -1;
  std::vector<int16_t> ringAtStart;
  std::atomic<uint32_t> position{0};
  std::atomic<int> positionReadings{0};
};

// Notes every row it hears of, with the block the player was rendering at that moment.
class RowLog : public PlaybackObserver {
 public:
  explicit RowLog(const Player& player) : player_(player) {}
  void rowPlayed(const RowEvent& row) override {
    rows.push_back(row);
    blocks.push_back(player_.writeBlock);
  }
  std::vector<RowEvent> rows;
  std::vector<int32_t> blocks;

 private:
  const Player& player_;
};

// (The fixture's name hides the playback class inside this file; `vantrel::Playback` is the class.)
class Playback : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes = xmtest::writeXm(xmtest::simpleModule());
    std::string why;
    song = loadSongFromMemory(bytes.data(), bytes.size(), &why);
    ASSERT_NE(song, nullptr) << why;
    device.player = &player;
    playback.setOutputDevice(&device);
    playback.setFeederThread(false);
  }
  void TearDown() override {
    playback.closeOutput();
    releaseSong(song);
  }

  // Bytes at the middle of block `block` on lap `lap` of the ring.
  uint32_t positionIn(int32_t block, uint32_t lap = 0) const {
    return (lap * static_cast<uint32_t>(player.ringFrames) +
            static_cast<uint32_t>(block * player.blockFrames + player.blockFrames / 2)) * 4;
  }

  std::vector<uint8_t> bytes;
  Song* song = nullptr;
  FakeDevice device;
  Player player;
  vantrel::Playback playback{player};
};

TEST_F(Playback, OpeningTheOutput) {
  EXPECT_FALSE(playback.openOutput(100)) << "a rate the block sizes cannot be made from";
  EXPECT_EQ(device.log, "");
  EXPECT_STRNE(playback.outputError(), "");

  device.opens = false;
  EXPECT_FALSE(playback.openOutput(44100));
  EXPECT_STREQ(playback.outputError(), "no sound card here") << "the device's own reason is passed on";

  device.opens = true;
  device.log.clear();
  ASSERT_TRUE(playback.openOutput(22050));
  EXPECT_EQ(player.blockFrames, 444);
  ASSERT_TRUE(playback.openOutput(44100));
  EXPECT_EQ(device.log, "Open(22050) Reset Close Open(44100) ") << "an open device is closed first";
  EXPECT_STREQ(playback.outputError(), "");

  vantrel::Playback deviceless(player);
  EXPECT_FALSE(deviceless.openOutput(44100));
  EXPECT_STREQ(deviceless.outputError(), "no audio device is installed");
}

TEST_F(Playback, StartRendersTheWholeRingBeforeTheDeviceStarts) {
  ASSERT_TRUE(playback.openOutput(44100));
  RowLog log(player);
  player.setObserver(&log);
  ASSERT_TRUE(player.resetPlayback(song));
  ASSERT_TRUE(player.allocateRing());
  ASSERT_TRUE(player.allocateMixBuffer());
  player.fillRing();
  player.setObserver(nullptr);
  // The first tick comes at frame 0 of block 0 (nothing left of an earlier tick) and reads row 0
  // of order position 0.
  ASSERT_FALSE(log.rows.empty());
  EXPECT_EQ(log.blocks[0], 0);
  EXPECT_EQ(log.rows[0].frame, 0);
  EXPECT_EQ(log.rows[0].orderPosition, 0);
  EXPECT_EQ(log.rows[0].row, 0);

  ASSERT_TRUE(playback.startPlayback(song));
  // 100 blocks of 884 frames, all rendered, and block 0 next in line when the device starts.
  EXPECT_EQ(device.log, "Open(44100) PlayLoop ");
  ASSERT_EQ(device.ringAtStart.size(), 88400u * 2);
  EXPECT_EQ(device.writeBlockAtStart, 0);

  // The same two seconds from the offline render, which is the block render run straight through.
  playback.stopPlayback(song);
  playback.closeOutput();
  std::vector<int16_t> offline(88400 * 2);
  Player offlinePlayer;
  ASSERT_TRUE(offlinePlayer.begin(song, 44100));
  offlinePlayer.render(offline.data(), 88400);
  offlinePlayer.end();
  EXPECT_EQ(device.ringAtStart, offline);
  int peak = 0;
  for (int16_t v : offline) peak = std::max(peak, std::abs(static_cast<int>(v)));
  EXPECT_GT(peak, 1000) << "the fixture is audible, so the comparison means something";
}

TEST_F(Playback, FeederRendersTheBlocksTheDeviceHasPlayed) {
  // The device's position, poll by poll, decides which blocks are rendered: each block the device
  // has left is rendered again for its next lap, and never the one it plays.
  struct Position {
    int32_t block;
    uint32_t lap;
  };
  struct Case {
    std::vector<Position> before;  // polls that lead up to the case
    Position now;
    std::vector<int32_t> rendered;
    const char* why;
  } cases[] = {
      {{}, {1, 0}, {0}, "block 0 has been played: render it and stop in front of block 1"},
      {{{38, 0}}, {40, 0}, {38, 39}, "up to the block before the one being played"},
      {{{50, 0}}, {0, 1}, {}, "back in block 0: the end of the ring"},
      {{{95, 0}}, {1, 1}, {95, 96, 97, 98, 99, 0}, "in block 1: the end of the ring, then block 0"},
      {{{95, 0}}, {4, 1}, {95, 96, 97, 98, 99, 0, 1, 2, 3}, "a feeder held up across the wrap catches up"},
      {{{10, 0}}, {20, 1}, {}, "the device plays a block not rendered for it: all the others are rendered"},
  };
  for (int32_t b = 50; b < 100; ++b) cases[2].rendered.push_back(b);
  for (int32_t b = 0; b < 100; ++b) {
    if (b != 20) cases[5].rendered.push_back(b);
  }

  ASSERT_TRUE(playback.openOutput(44100));
  for (const Case& c : cases) {
    ASSERT_TRUE(playback.startPlayback(song));
    ASSERT_EQ(player.blockCount(), 100);
    for (const Position& p : c.before) {
      device.position = positionIn(p.block, p.lap);
      playback.feedOnce();
    }
    // Mark every block, so the rendered ones show.
    for (int32_t i = 0; i < player.ringFrames * 2; ++i) player.ring[i] = 12345;
    device.position = positionIn(c.now.block, c.now.lap);
    EXPECT_EQ(playback.feedOnce(), static_cast<int32_t>(c.rendered.size())) << c.why;
    std::vector<int32_t> changed;
    for (int32_t b = 0; b < 100; ++b) {
      for (int32_t i = 0; i < player.blockFrames * 2; ++i) {
        if (player.ring[b * player.blockFrames * 2 + i] != 12345) {
          changed.push_back(b);
          break;
        }
      }
    }
    std::vector<int32_t> expected = c.rendered;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(changed, expected) << c.why;
    EXPECT_EQ(player.writeBlock, c.now.block) << c.why << ": the feeder stops in front of the device";
    EXPECT_EQ(playback.feedOnce(), 0) << c.why << ": a second poll at the same position finds nothing to do";
  }
}

void noteBlock(void* context, int32_t block) { static_cast<std::vector<int32_t>*>(context)->push_back(block); }

TEST_F(Playback, BlockHookSeesEachBlockAsItIsFinished) {
  ASSERT_TRUE(playback.openOutput(44100));
  std::vector<int32_t> observedBlocks;
  player.setBlockHook(noteBlock, &observedBlocks);
  ASSERT_TRUE(playback.startPlayback(song));
  std::vector<int32_t> expected;
  for (int32_t b = 0; b < 100; ++b) expected.push_back(b);
  EXPECT_EQ(observedBlocks, expected) << "the first fill, block by block";

  observedBlocks.clear();
  device.position = positionIn(3);
  EXPECT_EQ(playback.feedOnce(), 3);
  EXPECT_EQ(observedBlocks, (std::vector<int32_t>{0, 1, 2})) << "each refill";
  player.setBlockHook(nullptr, nullptr);
  device.position = positionIn(5);
  EXPECT_EQ(playback.feedOnce(), 2);
  EXPECT_EQ(observedBlocks.size(), 3u) << "removed again";
}

// A seek by time can take a good part of a block (a loaded machine longer) while the device plays
// on: the feeder must go on after where the device is once the seek is done, not after where it was
// before, or the first blocks after the seek land in blocks the device has just passed (heard a lap
// later) while the device plays on into the others.
struct SlowSeek : PlaybackObserver {
  FakeDevice* device = nullptr;
  uint32_t seekTakes = 0;  // bytes the device plays while the seek works
  void rowPlayed(const RowEvent& row) override {
    if (row.skipped && seekTakes > 0) {
      device->position += seekTakes;
      seekTakes = 0;
    }
  }
  void channelLevels(int64_t, const float*, int) override {}
};

TEST_F(Playback, AfterASlowSeekTheFeederGoesOnAfterWhereTheDeviceIsNow) {
  SlowSeek slow;
  slow.device = &device;
  playback.setObserver(&slow, false);
  ASSERT_TRUE(playback.openOutput(44100));
  ASSERT_TRUE(playback.startPlayback(song));
  std::vector<int32_t> written;
  player.setBlockHook(noteBlock, &written);
  device.position = positionIn(10);
  slow.seekTakes = static_cast<uint32_t>(player.blockFrames) * 4 * 5;  // five blocks
  playback.requestSeekFrame(44100);
  EXPECT_EQ(playback.feedOnce(), 99);
  player.setBlockHook(nullptr, nullptr);
  ASSERT_EQ(written.size(), 99u);
  EXPECT_EQ(written.front(), 16) << "the device is in block 15 once the seek is done";
  EXPECT_EQ(written.back(), 14) << "the whole ring ahead of it, round to the block before it";
  EXPECT_EQ(std::count(written.begin(), written.end(), 15), 0) << "never the block the device reads";
}

TEST_F(Playback, ObserverHearsOfRowsWhenTheDeviceReachesThem) {
  // The ring is rendered two seconds ahead; rows reach the observer only as the device plays the
  // block that holds them, in order, each once, with their levels.
  struct Levels : RowLog {
    using RowLog::RowLog;
    void channelLevels(int64_t end, const float* peaks, int channels) override {
      ends.push_back(end);
      loudest = std::max(loudest, peaks[0]);
      channelCount = channels;
    }
    std::vector<int64_t> ends;
    float loudest = 0.0f;
    int channelCount = 0;
  } heard(player);
  ASSERT_TRUE(playback.openOutput(44100));
  playback.setObserver(&heard, true);
  ASSERT_TRUE(playback.startPlayback(song));
  EXPECT_TRUE(heard.rows.empty()) << "nothing is heard before the device plays";

  device.position = positionIn(0);
  playback.feedOnce();
  ASSERT_EQ(heard.rows.size(), 1u) << "block 0 holds row 0 (speed 6 at 125 BPM: a row every 5292 frames)";
  EXPECT_EQ(heard.rows[0].frame, 0);
  EXPECT_EQ(heard.ends, (std::vector<int64_t>{884}));

  device.position = positionIn(30);
  playback.feedOnce();
  // Blocks 1..30 end at frame 31 × 884 = 27 404: rows 1..5 start before that, at 5292 × r.
  ASSERT_EQ(heard.rows.size(), 6u);
  for (size_t r = 0; r < heard.rows.size(); ++r) {
    EXPECT_EQ(heard.rows[r].frame, static_cast<int64_t>(r) * 5292);
    EXPECT_EQ(heard.rows[r].row, static_cast<int32_t>(r) % 4) << "the fixture's pattern has 4 rows";
  }
  EXPECT_EQ(heard.ends.size(), 31u);
  EXPECT_EQ(heard.channelCount, 2);
  EXPECT_GT(heard.loudest, 1000.0f) << "the fixture's note sounds on channel 0";
}

TEST_F(Playback, ByteCounterWrapDoesNotMakeTheFeederJump) {
  ASSERT_TRUE(playback.openOutput(44100));
  ASSERT_TRUE(playback.startPlayback(song));
  // Whole laps of the ring leave the device in block 0; 12 000 laps are 4 243 200 000 bytes.
  const uint32_t laps = 12000u * 353600u;
  device.position = laps;
  EXPECT_EQ(playback.feedOnce(), 99) << "every block but the one being played is due";
  // The next reading is as many laps and one block (and a frame) further on, past 2^32: the counter
  // has wrapped to 4 191 436 244. Read on its own it lies 2^30 frames short, 35 424 frames (2^30 mod
  // 88 400) off the true place in the ring: in block 60, where the feeder would stop.
  const uint32_t wrapped = laps * 2 + 884u * 4 + 4;
  ASSERT_EQ(wrapped, 4191436244u) << "the counter wraps";
  ASSERT_EQ(static_cast<int32_t>(wrapped / 4 % 88400 / 884), 60);
  device.position = wrapped;
  EXPECT_EQ(playback.feedOnce(), 99) << "laps on again: every block but the one being played";
  EXPECT_EQ(player.writeBlock, 1) << "the device is in block 1, and the feeder stops in front of it";
  EXPECT_EQ(playback.outputFramesPlayed(), 2ull * 12000 * 88400 + 884 + 1);
}

TEST_F(Playback, CountsTheDropoutsTheListenerHears) {
  // With a lead of 3 blocks the feeder keeps blocks up to 3 past the device's rendered; a device
  // that gets further than that between two polls plays a block left from the ring's last lap.
  ASSERT_TRUE(playback.openOutput(44100));
  playback.setLead(3);
  ASSERT_TRUE(playback.startPlayback(song));
  struct Step {
    int32_t block;
    uint32_t late;  // blocks found late so far
    const char* why;
  } steps[] = {
      {1, 0, "within the lead"},
      {4, 0, "at the edge of the lead: block 4 was rendered at the previous poll"},
      {9, 1, "blocks 8 and 9 were never rendered: one dropout, however many blocks it spans"},
      {10, 1, "the feeder is ahead again"},
      {11, 1, "and stays ahead"},
  };
  for (const Step& step : steps) {
    device.position = positionIn(step.block);
    playback.feedOnce();
    EXPECT_EQ(playback.lateBlocks(), step.late) << step.why;
  }
  device.dropouts = 2;
  EXPECT_EQ(playback.deviceDropouts(), 2u) << "the device's own count is passed on";
  EXPECT_EQ(playback.dropouts(), 3u);
  playback.closeOutput();
  device.dropouts = 0;
  EXPECT_EQ(playback.dropouts(), 3u) << "still to be read at the end of a run, once the output is closed";
  ASSERT_TRUE(playback.openOutput(44100));
  EXPECT_EQ(playback.dropouts(), 0u) << "counted afresh for a new output";
}

TEST_F(Playback, WithALeadAMixChangeRemakesTheBlocksAheadOfTheDevice) {
  // Two channels that change as they go (a volume slide, a vibrato), the second panned right.
  xmtest::XmModule m = xmtest::simpleModule();
  m.speed = 3;
  m.patterns[0].rows = 16;
  m.patterns[0].notes.assign(32, xmtest::XmNote{});
  m.patterns[0].notes[0] = xmtest::XmNote{49, 1, 0x40, 0xA, 0x02};
  m.patterns[0].notes[1] = xmtest::XmNote{56, 1, 0x30, 0x4, 0x46};
  m.patterns[0].notes[3] = xmtest::XmNote{0, 0, 0, 0x8, 0xE0};
  for (int row = 1; row < 16; ++row) m.patterns[0].notes[static_cast<size_t>(row) * 2] = xmtest::XmNote{0, 0, 0, 0xA, 0x01};
  const std::vector<uint8_t> changing = xmtest::writeXm(m);
  struct Case {
    uint64_t muted;
    float gain;
    int32_t separation;
    const char* what;
  } cases[] = {
      {1, 1.0f, 100, "channel 1 muted"},
      {0, 0.5f, 100, "half the volume"},
      {0, 1.0f, 30, "a narrower stereo"},
  };
  std::string why;
  ASSERT_TRUE(playback.openOutput(44100));
  constexpr int32_t kPlaying = 2;
  constexpr int32_t kLead = 6;
  for (const Case& c : cases) {
    Song* played = loadSongFromMemory(changing.data(), changing.size(), &why);
    Song* expectedSong = loadSongFromMemory(changing.data(), changing.size(), &why);
    ASSERT_NE(played, nullptr) << why;
    ASSERT_NE(expectedSong, nullptr) << why;
    // What the blocks should hold: made as before up to the block being played, then with the change.
    Player expected;
    ASSERT_TRUE(expected.configureOutput(44100));
    ASSERT_TRUE(expected.resetPlayback(expectedSong));
    ASSERT_TRUE(expected.allocateRing());
    ASSERT_TRUE(expected.allocateMixBuffer());
    for (int32_t b = 0; b < 12; ++b) {
      if (b == kPlaying + 1) {
        expected.setMutedChannels(c.muted);
        expected.setGain(c.gain);
        expected.setStereoSeparation(c.separation);
      }
      expected.renderBlock();
    }
    const auto blockOf = [](const Player& p, int32_t b) {
      const int16_t* first = p.ring + static_cast<size_t>(b) * p.blockFrames * 2;
      return std::vector<int16_t>(first, first + static_cast<size_t>(p.blockFrames) * 2);
    };

    for (int32_t lead : {kLead, 0}) {
      playback.setLead(lead);
      ASSERT_TRUE(playback.startPlayback(played));
      device.position = positionIn(kPlaying);
      playback.feedOnce();
      const std::vector<int16_t> before = blockOf(player, kPlaying + 1);
      playback.setMutedChannels(c.muted);
      playback.setGain(c.gain);
      playback.setStereoSeparation(c.separation);
      if (lead == 0) {
        // The whole ring ahead, as the intro plays: what was made stays until the device has played it.
        EXPECT_EQ(playback.feedOnce(), 0) << c.what;
        EXPECT_EQ(blockOf(player, kPlaying + 1), before) << c.what << ": without a lead nothing is made again";
      } else {
        EXPECT_EQ(playback.feedOnce(), kLead) << c.what << ": the lead made again";
        device.position = positionIn(5);
        playback.feedOnce();
        for (int32_t b = 0; b < 12; ++b) {
          EXPECT_EQ(blockOf(player, b), blockOf(expected, b)) << c.what << ": block " << b;
        }
        EXPECT_NE(blockOf(player, kPlaying + 1), before) << c.what << ": the change is in the sound";
      }
      playback.stopPlayback(played);
      playback.setMutedChannels(0);
      playback.setGain(1.0f);
      playback.setStereoSeparation(100);
      releaseSong(played);
      played = loadSongFromMemory(changing.data(), changing.size(), &why);
      ASSERT_NE(played, nullptr) << why;
    }
    releaseSong(played);
    expected.end();
    releaseSong(expectedSong);
  }
}

TEST_F(Playback, SecondStartStopsTheDeviceFirst) {
  ASSERT_TRUE(playback.openOutput(44100));
  ASSERT_TRUE(playback.startPlayback(song));
  ASSERT_TRUE(playback.stopPlayback(song));
  EXPECT_EQ(player.mixBuffer, nullptr) << "stopping releases the float buffer";
  EXPECT_EQ(player.currentSong, nullptr);
  EXPECT_NE(player.ring, nullptr) << "the device still loops the player.ring";
  ASSERT_TRUE(playback.startPlayback(song));
  // The device is reset before the old player.ring is let go and a new one handed over.
  EXPECT_EQ(device.log, "Open(44100) PlayLoop Reset PlayLoop ");
  playback.closeOutput();
  EXPECT_EQ(device.log, "Open(44100) PlayLoop Reset PlayLoop Reset Close ");
  EXPECT_EQ(player.ring, nullptr);
  EXPECT_EQ(player.mixBuffer, nullptr);
}

TEST_F(Playback, NullSongAndNoOutput) {
  EXPECT_FALSE(playback.startPlayback(nullptr));
  EXPECT_FALSE(playback.stopPlayback(nullptr));
  EXPECT_FALSE(playback.startPlayback(song)) << "the output is not open";
  EXPECT_EQ(device.log, "");
  ASSERT_TRUE(playback.openOutput(44100));
  EXPECT_FALSE(playback.startPlayback(nullptr));
  EXPECT_EQ(device.log, "Open(44100) ") << "a null song touches nothing";
  EXPECT_EQ(player.ring, nullptr);
  EXPECT_EQ(playback.feedOnce(), 0) << "nothing plays";
}

TEST_F(Playback, StopEndsTheFeederThread) {
  playback.setFeederThread(true);
  ASSERT_TRUE(playback.openOutput(44100));
  // No thread yet: stopping returns at once.
  EXPECT_TRUE(playback.stopPlayback(song));
  EXPECT_TRUE(playback.feederFinished);

  ASSERT_TRUE(playback.startPlayback(song));
  EXPECT_TRUE(playback.feederThreadRunning());
  EXPECT_EQ(playback.feedOnce(), 0) << "the thread does the polling";
  // Let the thread see the device in block 10 and catch up: it renders blocks 0..9.
  device.position = positionIn(10);
  const int readings = device.positionReadings;
  while (device.positionReadings < readings + 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(playback.stopPlayback(song));
  EXPECT_FALSE(playback.feederThreadRunning()) << "joined";
  EXPECT_TRUE(playback.feederFinished);
  EXPECT_FALSE(playback.feederBusy);
  EXPECT_EQ(player.writeBlock, 10);

  // Closing the output ends a running feeder as well.
  ASSERT_TRUE(playback.startPlayback(song));
  EXPECT_TRUE(playback.feederThreadRunning());
  playback.closeOutput();
  EXPECT_FALSE(playback.feederThreadRunning());
  EXPECT_EQ(player.currentSong, nullptr);
  EXPECT_EQ(player.mixBuffer, nullptr);
}

}  // namespace
