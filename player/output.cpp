#include "player/output.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "player/channel.h"
#include "player/mixer.h"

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
}
