// The wave-out device (under Wine, through a PulseAudio null sink): a ring handed over plays in an
// endless loop, the byte count starts again at every hand-over and stops on reset, and the device
// opens again after it was closed.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio.h"
#include "platform/win32/win32.h"

namespace {

using namespace std::chrono_literals;

// Waits until the device has played at least `bytes`, for at most `limit`; the count reached.
uint32_t WaitForBytes(platform::AudioDevice& device, uint32_t bytes, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  uint32_t played = device.BytesPlayed();
  while (played < bytes && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(10ms);
    played = device.BytesPlayed();
  }
  return played;
}

TEST(WaveOut, PlaysTheRingInALoopAndCountsFromEachHandOver) {
  auto device = platform::CreateWaveOutAudioDevice();
  std::string error;
  ASSERT_TRUE(device->Open(44100, &error)) << error;
  EXPECT_EQ(device->BytesPlayed(), 0u);  // nothing handed over yet

  // A tenth of a second of ring: played three times over means the device loops it.
  constexpr uint32_t kFrames = 4410;
  std::vector<int16_t> ring(2 * kFrames);
  for (std::size_t i = 0; i < ring.size(); ++i) ring[i] = static_cast<int16_t>((i % 200) * 100 - 10000);
  device->PlayLoop(ring.data(), kFrames);
  const uint32_t threeRounds = 3 * kFrames * 4;
  EXPECT_GE(WaitForBytes(*device, threeRounds, 5000ms), threeRounds);

  device->Reset();
  EXPECT_EQ(device->BytesPlayed(), 0u);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(device->BytesPlayed(), 0u);  // and stays stopped

  device->PlayLoop(ring.data(), kFrames);
  EXPECT_LT(device->BytesPlayed(), threeRounds);  // counted from this hand-over, not the last
  EXPECT_GT(WaitForBytes(*device, 4, 5000ms), 0u);
  device->Close();
  EXPECT_EQ(device->BytesPlayed(), 0u);

  ASSERT_TRUE(device->Open(22050, &error)) << error;
  device->Close();
}

TEST(WaveOut, ARateThatIsNoRateIsRefusedWithItsReason) {
  auto device = platform::CreateWaveOutAudioDevice();
  std::string error;
  EXPECT_FALSE(device->Open(0, &error));
  EXPECT_NE(error.find("not a sound rate"), std::string::npos) << error;
  device->PlayLoop(nullptr, 0);  // nothing open: nothing happens
  EXPECT_EQ(device->BytesPlayed(), 0u);
  device->Close();
}

}  // namespace
