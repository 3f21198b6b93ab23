#include "player/output.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>
#include <thread>

#include "platform/audio.h"
#include "platform/thread.h"
#include "player/channel.h"
#include "player/loader.h"
#include "player/mixer.h"
#include "player/source.h"

int32_t outputRate = 44100;
int32_t blockFrames = 0;
int32_t ringFrames = 0;
int16_t* ring = nullptr;
float* mixBuffer = nullptr;
int32_t writeBlock = 0;
Song* currentSong = nullptr;

namespace {

// The float buffer as allocated; mixBuffer points at its first 16-byte boundary.
void* mixBufferAllocation = nullptr;
BlockObserver blockObserver = nullptr;

}  // namespace

int32_t blockCount() { return blockFrames > 0 ? ringFrames / blockFrames : 0; }

bool configureOutput(int32_t rate) {
  if (rate < minimumOutputRate || rate > maximumOutputRate) return false;
  outputRate = rate;
  blockFrames = (rate * 20 / 1000 + 3) / 4 * 4;
  ringFrames = ringMilliseconds / 20 * blockFrames * 2;
  setMixerRate(rate);
  resetVoices();
  return true;
}

void setTempo(Song* song, int32_t bpm) {
  song->bpm = bpm;
  // A broken file can ask for 0 (or a negative) BPM; a tick must still last at least one frame
  // or the block render would never get past it.
  if (bpm <= 0) {
    song->samplesPerTick = 1;
    return;
  }
  const double fourTenths = static_cast<double>(0.4f);
  const double thousandth = static_cast<double>(0.001f);
  const double frames = 1000.0 / (bpm * fourTenths) * outputRate * thousandth;
  if (frames < 1.0) {
    song->samplesPerTick = 1;
  } else if (frames > std::numeric_limits<int32_t>::max()) {
    song->samplesPerTick = std::numeric_limits<int32_t>::max();
  } else {
    song->samplesPerTick = static_cast<int32_t>(frames);
  }
}

bool resetPlayback(Song* song) {
  if (song == nullptr) return false;
  song->globalVolume = song->defaultGlobalVolume;
  song->nextOrder = -1;
  song->nextRow = -1;
  song->speed = song->defaultSpeed;
  song->row = 0;
  song->orderPosition = 0;
  song->samplesToTick = 0;
  song->tick = 0;
  setTempo(song, song->defaultBpm);
  resetChannels(song->channelCount);
  currentSong = song;
  return true;
}

bool allocateRing() {
  releaseRing();
  ring = static_cast<int16_t*>(std::calloc(static_cast<size_t>(ringFrames) * 2, sizeof(int16_t)));
  return ring != nullptr;
}

bool allocateMixBuffer() {
  releaseMixBuffer();
  const size_t bytes = static_cast<size_t>(ringFrames) * 8 + 256;
  mixBufferAllocation = std::calloc(bytes, 1);
  if (mixBufferAllocation == nullptr) return false;
  const auto address = reinterpret_cast<uintptr_t>(mixBufferAllocation);
  mixBuffer = reinterpret_cast<float*>((address + 15) & ~static_cast<uintptr_t>(15));
  return true;
}

void releaseRing() {
  std::free(ring);
  ring = nullptr;
}

void releaseMixBuffer() {
  std::free(mixBufferAllocation);
  mixBufferAllocation = nullptr;
  mixBuffer = nullptr;
}

void fillRing() {
  writeBlock = 0;
  do {
    renderBlock();
  } while (writeBlock != 0);
}

void renderBlock() {
  const int32_t blocks = blockCount();
  if (blocks <= 0 || ring == nullptr || mixBuffer == nullptr || currentSong == nullptr) return;
  if (writeBlock < 0 || writeBlock >= blocks) writeBlock = 0;

  const int32_t b = writeBlock;
  float* block = mixBuffer + static_cast<size_t>(b) * blockFrames * 2;
  std::memset(block, 0, sizeof(float) * 2 * static_cast<size_t>(blockFrames));

  int32_t done = 0;
  int32_t untilTick = currentSong->samplesToTick;
  while (done < blockFrames) {
    if (untilTick <= 0) {
      if (currentSong->tickHandler != nullptr) currentSong->tickHandler(currentSong);
      // Read after the tick, so a tempo set on this tick already governs it. Never 0: the loop
      // has to move on even if a song was left without a tempo.
      untilTick = currentSong->samplesPerTick > 0 ? currentSong->samplesPerTick : 1;
    }
    int32_t n = untilTick;
    if (n > blockFrames - done) n = blockFrames - done;
    mixVoices(block + static_cast<size_t>(done) * 2, n);
    done += n;
    untilTick -= n;
  }
  currentSong->samplesToTick = untilTick;

  convertToPcm16(ring + static_cast<size_t>(b) * blockFrames * 2, block, blockFrames);
  writeBlock = b + 1 < blocks ? b + 1 : 0;
  if (blockObserver != nullptr) blockObserver(b);
}

void setBlockObserver(BlockObserver observer) { blockObserver = observer; }

// --- Playback through a device ------------------------------------------------------------------

platform::AudioDevice* outputDevice = nullptr;
std::atomic<bool> stopRequested{false};
std::atomic<bool> feederBusy{false};
std::atomic<bool> feederFinished{true};

namespace {

std::string outputErrorText;
bool outputOpen = false;
// True from the moment the device was handed the ring until it is reset or closed.
bool deviceLooping = false;
bool useFeederThread = true;
std::thread feederThread;
// The device's play position: its 32-bit byte counter as last read, and the same count kept in
// 64 bits by adding up the differences between successive readings, so the counter's wrap (after
// 2^32 bytes) does not make the block being played jump.
uint32_t lastDeviceBytes = 0;
// Atomic only so that outputFramesPlayed may be read while the feeder thread runs.
std::atomic<uint64_t> deviceBytes{0};

bool FailOutput(const std::string& why) {
  outputErrorText = why;
  return false;
}

// freeSong calls this before it releases a song: the playing song must not be rendered from while
// it goes away. A song that is not the one playing is nobody's business here.
void stopBeforeFree(Song* song) {
  if (song != nullptr && song == currentSong) stopPlayback(song);
}

// Ends the feeder thread, if any: asks it to stop, lets a block render in progress finish, waits
// until the thread says it is done and joins it.
void endFeederThread() {
  stopRequested = true;
  while (feederBusy) std::this_thread::yield();
  if (!feederThread.joinable()) return;
  while (!feederFinished) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  feederThread.join();
}

int32_t feedPoll() {
  const int32_t blocks = blockCount();
  if (!deviceLooping || outputDevice == nullptr || blocks <= 0 || currentSong == nullptr) return 0;
  const uint32_t bytes = outputDevice->BytesPlayed();
  const uint64_t total = deviceBytes.load(std::memory_order_relaxed) + static_cast<uint32_t>(bytes - lastDeviceBytes);
  deviceBytes.store(total, std::memory_order_relaxed);
  lastDeviceBytes = bytes;
  const uint64_t played = total / 4;
  const int32_t p = static_cast<int32_t>(played % static_cast<uint64_t>(ringFrames));
  const int32_t a = p / blockFrames;  // the block being played
  const int32_t before = a == 0 ? blocks - 1 : a - 1;
  // Below a: render up to a - 1. Beyond a, with a at 0 or 1: render to the end of the ring (and,
  // for a = 1, block 0 after it). Beyond a, with a at 2 or more: the device has not yet come round
  // to the blocks beyond it, so nothing is due.
  int32_t rendered = 0;
  while (writeBlock != a && (writeBlock <= before || before == 0)) {
    feederBusy = true;
    renderBlock();
    feederBusy = false;
    ++rendered;
  }
  return rendered;
}

}  // namespace

void setOutputDevice(platform::AudioDevice* device) {
  if (device != outputDevice && outputOpen) closeOutput();
  outputDevice = device;
}

const char* outputError() { return outputErrorText.c_str(); }

bool openOutput(int32_t rate) {
  outputErrorText.clear();
  if (!moduleSourceComplete()) return FailOutput("no module source is installed");
  if (outputDevice == nullptr) return FailOutput("no audio device is installed");
  if (rate < minimumOutputRate || rate > maximumOutputRate) {
    return FailOutput("the rate " + std::to_string(rate) + " Hz is out of range");
  }
  closeOutput();
  std::string error;
  if (!outputDevice->Open(rate, &error)) return FailOutput(error.empty() ? "the device does not open" : error);
  outputOpen = true;
  configureOutput(rate);
  freeSongStopHook = stopBeforeFree;
  return true;
}

void closeOutput() {
  // The feeder renders into the ring: it has to be gone before the ring is.
  endFeederThread();
  if (outputOpen && outputDevice != nullptr) {
    outputDevice->Reset();
    outputDevice->Close();
  }
  outputOpen = false;
  deviceLooping = false;
  releaseMixBuffer();
  releaseRing();
  currentSong = nullptr;
}

bool startPlayback(Song* song) {
  if (song == nullptr) return false;
  stopPlayback(song);
  if (!outputOpen || outputDevice == nullptr) return false;
  // A device still looping the ring of an earlier playback is stopped before that ring goes.
  if (deviceLooping) {
    outputDevice->Reset();
    deviceLooping = false;
  }
  releaseRing();
  resetPlayback(song);
  if (!allocateRing() || !allocateMixBuffer()) {
    releaseMixBuffer();
    releaseRing();
    currentSong = nullptr;
    return false;
  }
  fillRing();
  outputDevice->PlayLoop(ring, static_cast<uint32_t>(ringFrames));
  deviceLooping = true;
  lastDeviceBytes = 0;
  deviceBytes = 0;
  stopRequested = false;
  if (useFeederThread) {
    // Set here as well as by the thread itself, so a stop that comes before the thread has got
    // going still waits for it.
    feederFinished = false;
    try {
      feederThread = std::thread(feederLoop);
    } catch (const std::system_error&) {
      // No thread to be had: the ring plays once round and then repeats itself.
      feederFinished = true;
    }
  }
  return true;
}

bool stopPlayback(Song* song) {
  if (song == nullptr) return false;
  endFeederThread();
  releaseMixBuffer();
  currentSong = nullptr;
  return true;
}

void setFeederThread(bool enabled) { useFeederThread = enabled; }

int32_t feedOnce() {
  if (feederThread.joinable()) return 0;
  return feedPoll();
}

void feederLoop() {
  feederFinished = false;
  // The feeder has to run as soon as a block is free, ahead of anything else the machine does.
  // Where the system does not let us raise it, two seconds of buffered sound cover the delays an
  // ordinary thread sees.
  platform::RaiseCurrentThreadPriority();
  while (!stopRequested) {
    feedPoll();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  feederFinished = true;
}

bool feederThreadRunning() { return feederThread.joinable(); }

uint64_t outputFramesPlayed() { return deviceBytes.load(std::memory_order_relaxed) / 4; }
