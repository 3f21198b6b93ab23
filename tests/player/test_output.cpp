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
#include "player/output.h"
#include "player/render.h"
#include "player/source.h"
#include "tests/support/xm_writer.h"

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
    writeBlockAtStart = writeBlock;
    ringAtStart.assign(frames, frames + static_cast<size_t>(frameCount) * 2);
    position = 0;
  }
  uint32_t BytesPlayed() override {
    ++positionReadings;
    return position;
  }
  void Reset() override { log += "Reset "; }
  void Close() override { log += "Close "; }

  bool opens = true;
  std::string log;
  int32_t writeBlockAtStart = -1;
  std::vector<int16_t> ringAtStart;
  std::atomic<uint32_t> position{0};
  std::atomic<int> positionReadings{0};
};

// The first tick handled: where it happened and what it read.
struct FirstTick {
  int calls = 0;
  int32_t writeBlock = -1, samplesToTick = -1, orderPosition = -1, row = -1, tick = -1;
};
FirstTick firstTick;
TickHandler songTick = nullptr;

void recordingTick(Song* song) {
  if (firstTick.calls++ == 0) {
    firstTick.writeBlock = writeBlock;
    firstTick.samplesToTick = song->samplesToTick;
    firstTick.orderPosition = song->orderPosition;
    firstTick.row = song->row;
    firstTick.tick = song->tick;
  }
  songTick(song);
}

class Playback : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes = xmtest::writeXm(xmtest::simpleModule());
    useMemorySource(bytes.data(), bytes.size());
    song = loadSong("fixture");
    ASSERT_NE(song, nullptr) << loadSongError();
    setOutputDevice(&device);
    setFeederThread(false);
  }
  void TearDown() override {
    closeOutput();
    freeSong(song);
    setOutputDevice(nullptr);
    setFeederThread(true);
  }

  // Bytes at the middle of block `block` on lap `lap` of the ring.
  static uint32_t positionIn(int32_t block, uint32_t lap = 0) {
    return (lap * static_cast<uint32_t>(ringFrames) + static_cast<uint32_t>(block * blockFrames + blockFrames / 2)) * 4;
  }

  std::vector<uint8_t> bytes;
  Song* song = nullptr;
  FakeDevice device;
};

TEST_F(Playback, OpenOutputNeedsEveryModuleSourceCallback) {
  // With one slot missing the whole set is emptied, and opening fails before the device is asked.
  setModuleSource(memoryOpen, memoryClose, memoryRead, nullptr, memoryTell);
  EXPECT_FALSE(openOutput(44100));
  EXPECT_EQ(device.log, "");
  EXPECT_STRNE(outputError(), "");

  useMemorySource(bytes.data(), bytes.size());
  EXPECT_FALSE(openOutput(100)) << "a rate the block sizes cannot be made from";
  EXPECT_EQ(device.log, "");

  device.opens = false;
  EXPECT_FALSE(openOutput(44100));
  EXPECT_STREQ(outputError(), "no sound card here") << "the device's own reason is passed on";

  device.opens = true;
  device.log.clear();
  ASSERT_TRUE(openOutput(22050));
  EXPECT_EQ(blockFrames, 444);
  ASSERT_TRUE(openOutput(44100));
  EXPECT_EQ(device.log, "Open(22050) Reset Close Open(44100) ") << "an open device is closed first";
  EXPECT_STREQ(outputError(), "");
}

TEST_F(Playback, StartRendersTheWholeRingBeforeTheDeviceStarts) {
  ASSERT_TRUE(openOutput(44100));
  firstTick = FirstTick{};
  songTick = song->tickHandler;
  song->tickHandler = recordingTick;
  ASSERT_TRUE(startPlayback(song));
  song->tickHandler = songTick;

  // 100 blocks of 884 frames, all rendered, and block 0 next in line when the device starts.
  EXPECT_EQ(device.log, "Open(44100) PlayLoop ");
  ASSERT_EQ(device.ringAtStart.size(), 88400u * 2);
  EXPECT_EQ(device.writeBlockAtStart, 0);
  // The first tick comes at frame 0 of block 0 (nothing left of an earlier tick) and reads row 0
  // of order position 0.
  EXPECT_EQ(firstTick.writeBlock, 0);
  EXPECT_EQ(firstTick.samplesToTick, 0);
  EXPECT_EQ(firstTick.orderPosition, 0);
  EXPECT_EQ(firstTick.row, 0);
  EXPECT_EQ(firstTick.tick, 0);

  // The same two seconds from the offline render, which is the block render run straight through.
  stopPlayback(song);
  closeOutput();
  std::vector<int16_t> offline(88400 * 2);
  ASSERT_TRUE(beginOfflineRender(song, 44100));
  renderOffline(offline.data(), 88400);
  endOfflineRender();
  EXPECT_EQ(device.ringAtStart, offline);
  int peak = 0;
  for (int16_t v : offline) peak = std::max(peak, std::abs(static_cast<int>(v)));
  EXPECT_GT(peak, 1000) << "the fixture is audible, so the comparison means something";
}

TEST_F(Playback, FeederRendersTheBlocksTheDeviceHasPlayed) {
  // The device's position and where the feeder stands decide which blocks are rendered.
  struct Case {
    int32_t writeBlock;
    int32_t deviceBlock;
    uint32_t lap;
    std::vector<int32_t> rendered;
    const char* why;
    bool goesOn = false;  // the device moves on from the previous case; the feeder stays as it was
  } cases[] = {
      {0, 1, 0, {0}, "block 0 has been played: render it and stop in front of block 1"},
      {50, 0, 1, {}, "filled below"},
      {38, 40, 0, {38, 39}, "up to the block before the one being played"},
      {60, 40, 0, {}, "the device has not come round to block 60 yet"},
      {60, 61, 0, {60}, "now it has", true},
      {95, 1, 1, {}, "filled below"},
  };
  // Blocks 50..99 for the device back in block 0; 95..99 and then 0 for the device in block 1.
  cases[1].rendered.clear();
  for (int32_t b = 50; b < 100; ++b) cases[1].rendered.push_back(b);
  cases[5].rendered = {95, 96, 97, 98, 99, 0};

  ASSERT_TRUE(openOutput(44100));
  for (const Case& c : cases) {
    if (!c.goesOn) {
      ASSERT_TRUE(startPlayback(song));
      writeBlock = c.writeBlock;
    }
    ASSERT_EQ(blockCount(), 100);
    ASSERT_EQ(writeBlock, c.writeBlock);
    // Mark every block, so the rendered ones show.
    for (int32_t i = 0; i < ringFrames * 2; ++i) ring[i] = 12345;
    device.position = positionIn(c.deviceBlock, c.lap);
    EXPECT_EQ(feedOnce(), static_cast<int32_t>(c.rendered.size())) << c.why;
    std::vector<int32_t> changed;
    for (int32_t b = 0; b < 100; ++b) {
      for (int32_t i = 0; i < blockFrames * 2; ++i) {
        if (ring[b * blockFrames * 2 + i] != 12345) {
          changed.push_back(b);
          break;
        }
      }
    }
    std::vector<int32_t> expected = c.rendered;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(changed, expected) << c.why;
    EXPECT_EQ(feedOnce(), 0) << c.why << ": a second poll at the same position finds nothing to do";
  }
}

std::vector<int32_t> observedBlocks;
void noteBlock(int32_t block) { observedBlocks.push_back(block); }

TEST_F(Playback, BlockObserverSeesEachBlockAsItIsFinished) {
  ASSERT_TRUE(openOutput(44100));
  observedBlocks.clear();
  setBlockObserver(noteBlock);
  ASSERT_TRUE(startPlayback(song));
  std::vector<int32_t> expected;
  for (int32_t b = 0; b < 100; ++b) expected.push_back(b);
  EXPECT_EQ(observedBlocks, expected) << "the first fill, block by block";

  observedBlocks.clear();
  device.position = positionIn(3);
  EXPECT_EQ(feedOnce(), 3);
  EXPECT_EQ(observedBlocks, (std::vector<int32_t>{0, 1, 2})) << "each refill";
  setBlockObserver(nullptr);
  device.position = positionIn(5);
  EXPECT_EQ(feedOnce(), 2);
  EXPECT_EQ(observedBlocks.size(), 3u) << "removed again";
}

TEST_F(Playback, ByteCounterWrapDoesNotMakeTheFeederJump) {
  ASSERT_TRUE(openOutput(44100));
  ASSERT_TRUE(startPlayback(song));
  // Whole laps of the ring leave the device in block 0; 12 000 laps are 4 243 200 000 bytes.
  const uint32_t laps = 12000u * 353600u;
  device.position = laps;
  EXPECT_EQ(feedOnce(), 0);
  // The next reading is one block (and a frame) further on, past 2^32: the counter has wrapped to
  // 4 191 436 244. Read on its own it lies 2^30 frames short, 35 424 frames (2^30 mod 88 400) off
  // the true place in the ring: in block 60, which would have the feeder render blocks 0..59.
  const uint32_t wrapped = laps * 2 + 884u * 4 + 4;
  ASSERT_EQ(wrapped, 4191436244u) << "the counter wraps";
  ASSERT_EQ(static_cast<int32_t>(wrapped / 4 % 88400 / 884), 60);
  device.position = wrapped;
  EXPECT_EQ(feedOnce(), 1) << "the device is in block 1: block 0 is rendered and nothing else";
  EXPECT_EQ(writeBlock, 1);
  EXPECT_EQ(outputFramesPlayed(), 2ull * 12000 * 88400 + 884 + 1);
}

TEST_F(Playback, SecondStartStopsTheDeviceFirst) {
  ASSERT_TRUE(openOutput(44100));
  ASSERT_TRUE(startPlayback(song));
  ASSERT_TRUE(stopPlayback(song));
  EXPECT_EQ(mixBuffer, nullptr) << "stopping releases the float buffer";
  EXPECT_EQ(currentSong, nullptr);
  EXPECT_NE(ring, nullptr) << "the device still loops the ring";
  ASSERT_TRUE(startPlayback(song));
  // The device is reset before the old ring is let go and a new one handed over.
  EXPECT_EQ(device.log, "Open(44100) PlayLoop Reset PlayLoop ");
  closeOutput();
  EXPECT_EQ(device.log, "Open(44100) PlayLoop Reset PlayLoop Reset Close ");
  EXPECT_EQ(ring, nullptr);
  EXPECT_EQ(mixBuffer, nullptr);
}

TEST_F(Playback, NullSongAndNoOutput) {
  EXPECT_FALSE(startPlayback(nullptr));
  EXPECT_FALSE(stopPlayback(nullptr));
  EXPECT_FALSE(startPlayback(song)) << "the output is not open";
  EXPECT_EQ(device.log, "");
  ASSERT_TRUE(openOutput(44100));
  EXPECT_FALSE(startPlayback(nullptr));
  EXPECT_EQ(device.log, "Open(44100) ") << "a null song touches nothing";
  EXPECT_EQ(ring, nullptr);
  EXPECT_EQ(feedOnce(), 0) << "nothing plays";
}

TEST_F(Playback, StopEndsTheFeederThread) {
  setFeederThread(true);
  ASSERT_TRUE(openOutput(44100));
  // No thread yet: stopping returns at once.
  EXPECT_TRUE(stopPlayback(song));
  EXPECT_TRUE(feederFinished);

  ASSERT_TRUE(startPlayback(song));
  EXPECT_TRUE(feederThreadRunning());
  EXPECT_EQ(feedOnce(), 0) << "the thread does the polling";
  // Let the thread see the device in block 10 and catch up: it renders blocks 0..9.
  device.position = positionIn(10);
  const int readings = device.positionReadings;
  while (device.positionReadings < readings + 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(stopPlayback(song));
  EXPECT_FALSE(feederThreadRunning()) << "joined";
  EXPECT_TRUE(feederFinished);
  EXPECT_FALSE(feederBusy);
  EXPECT_EQ(writeBlock, 10);

  // freeSong stops playback the same way before it releases the song.
  ASSERT_TRUE(startPlayback(song));
  EXPECT_TRUE(feederThreadRunning());
  EXPECT_TRUE(freeSong(song));
  song = nullptr;
  EXPECT_FALSE(feederThreadRunning());
  EXPECT_EQ(currentSong, nullptr);
  EXPECT_EQ(mixBuffer, nullptr);
}

}  // namespace
