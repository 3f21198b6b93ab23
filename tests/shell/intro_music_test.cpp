// The intro's music calls, each a thin call on its one player: the installed module source (all
// five callbacks or none), the linked module served whatever the name, opening the output only
// with a complete source, and freeSong stopping playback before it releases the song.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "player/builtin/resource_source.h"
#include "resources/resources.h"
#include "shell/globals.h"
#include "shell/music.h"

using namespace vantrel;

namespace {

int sourceCalls = 0;
void* countingOpen(const char*) { ++sourceCalls; return &sourceCalls; }
void countingClose(void*) { ++sourceCalls; }
int32_t countingRead(void*, int32_t, void*) { ++sourceCalls; return 0; }
void countingSeek(void*, int32_t, uint8_t) { ++sourceCalls; }
int32_t countingTell(void*) { ++sourceCalls; return 0; }

// Notes every call the player makes on it; plays nothing.
class LoggingDevice : public platform::AudioDevice {
 public:
  bool Open(int, std::string*) override { log += "Open "; return true; }
  void PlayLoop(const int16_t*, uint32_t) override { log += "PlayLoop "; }
  uint32_t BytesPlayed() override { return 0; }
  void Reset() override { log += "Reset "; }
  void Close() override { log += "Close "; }
  std::string log;
};

class IntroMusic : public ::testing::Test {
 protected:
  void SetUp() override {
    setOutputDevice(&device);
    setFeederThread(false);
  }
  void TearDown() override {
    closeOutput();
    setOutputDevice(nullptr);
    setFeederThread(true);
    setModuleSource(nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  LoggingDevice device;
};

TEST_F(IntroMusic, IncompleteSourceEmptiesAllSlotsAndOpensNothing) {
  setModuleSource(countingOpen, countingClose, countingRead, countingSeek, countingTell);
  EXPECT_TRUE(moduleSourceComplete());
  setModuleSource(countingOpen, countingClose, nullptr, countingSeek, countingTell);
  EXPECT_FALSE(moduleSourceComplete());
  EXPECT_EQ(moduleSource.open, nullptr);
  EXPECT_EQ(moduleSource.tell, nullptr);
  sourceCalls = 0;
  EXPECT_EQ(loadSong("x"), nullptr);
  EXPECT_EQ(sourceCalls, 0);
  EXPECT_STREQ(loadSongError(), "cannot open module \"x\"");
  // Opening the output needs the whole set, and fails before the device is asked.
  EXPECT_FALSE(openOutput(44100));
  EXPECT_STREQ(outputError(), "no module source is installed");
  EXPECT_EQ(device.log, "");
}

TEST_F(IntroMusic, AnyNameServesTheLinkedModule) {
  resources::Resource linked;
  ASSERT_TRUE(resources::FindNamed("TRACK", "XM", &linked));
  setModuleSource(resourceOpen, resourceClose, resourceRead, resourceSeek, resourceTell);
  for (const char* name : {"wexa#02x.xm", ""}) {
    ModuleStream* s = streamOpen(moduleSource, name);
    ASSERT_NE(s, nullptr);
    std::vector<uint8_t> got(static_cast<size_t>(linked.size) + 16);
    EXPECT_EQ(streamRead(got.data(), static_cast<int32_t>(got.size()), s), linked.size);
    EXPECT_EQ(std::memcmp(got.data(), linked.data, static_cast<size_t>(linked.size)), 0);
    streamClose(s);
  }
}

TEST_F(IntroMusic, FreeSongStopsPlaybackFirst) {
  setModuleSource(resourceOpen, resourceClose, resourceRead, resourceSeek, resourceTell);
  ASSERT_TRUE(openOutput(44100)) << outputError();
  Song* track = loadSong("wexa#02x.xm");
  ASSERT_NE(track, nullptr) << loadSongError();
  EXPECT_STREQ(loadSongError(), "");
  ASSERT_TRUE(startPlayback(track));
  EXPECT_EQ(introPlayer.currentSong, track);
  EXPECT_TRUE(freeSong(track));
  EXPECT_EQ(introPlayer.currentSong, nullptr) << "playback stopped before the song went";
  EXPECT_EQ(introPlayer.mixBuffer, nullptr);
  EXPECT_FALSE(freeSong(nullptr));
  EXPECT_EQ(device.log, "Open PlayLoop ") << "the device goes on looping the ring until closed";
}

}  // namespace
