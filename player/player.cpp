#include "player/player.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vantrel {

void setMixerFor(Mixer& mixer, const PlaybackProfile& profile, int32_t rate) {
  setMixerRate(mixer, rate, profile.rampUpFrames, profile.rampDownFrames);
  mixer.floatGains = profile.voiceGains == VoiceGains::kFloat;
  mixer.sampleEndsDyingAway = profile.unloopedSampleEndsDyingAway;
}

Player::Player() { configureOutput(44100); }

Player::~Player() {
  releaseMixBuffer();
  releaseRing();
}

bool Player::configureOutput(int32_t rate) {
  if (rate < kMinimumOutputRate || rate > kMaximumOutputRate) return false;
  outputRate = rate;
  blockFrames = (rate * 20 / 1000 + 3) / 4 * 4;
  ringFrames = ringMilliseconds / 20 * blockFrames * 2;
  setMixerFor(mixer, *replayer.profile, rate);
  resetVoices(mixer);
  return true;
}

bool Player::resetPlayback(Song* song) {
  if (song == nullptr) return false;
  // Voices left sounding by an earlier song would go on reading its samples, which may be gone.
  resetVoices(mixer);
  setMixerFor(mixer, *replayer.profile, outputRate);
  replayer.fading = replayer.profile->cutNotesFadeOut ? mixer.fading : nullptr;
  startSong(replayer, mixer.voices, outputRate, song);
  currentSong = song;
  songFrame_ = 0;
  seeked_ = false;
  return true;
}

bool Player::allocateRing() {
  releaseRing();
  ring = static_cast<int16_t*>(std::calloc(static_cast<size_t>(ringFrames) * 2, sizeof(int16_t)));
  return ring != nullptr;
}

bool Player::allocateMixBuffer() {
  releaseMixBuffer();
  const size_t bytes = static_cast<size_t>(ringFrames) * 8 + 256;
  mixBufferAllocation_ = std::calloc(bytes, 1);
  scratch_ = static_cast<float*>(std::calloc(static_cast<size_t>(blockFrames) * 2, sizeof(float)));
  if (mixBufferAllocation_ == nullptr || scratch_ == nullptr) {
    releaseMixBuffer();
    return false;
  }
  const auto address = reinterpret_cast<uintptr_t>(mixBufferAllocation_);
  mixBuffer = reinterpret_cast<float*>((address + 15) & ~static_cast<uintptr_t>(15));
  mixer.scratch = scratch_;
  return true;
}

void Player::releaseRing() {
  std::free(ring);
  ring = nullptr;
}

void Player::releaseMixBuffer() {
  std::free(mixBufferAllocation_);
  mixBufferAllocation_ = nullptr;
  mixBuffer = nullptr;
  std::free(scratch_);
  scratch_ = nullptr;
  mixer.scratch = nullptr;
}

bool Player::seekOrder(int32_t orderPosition) {
  Song* song = currentSong;
  if (song == nullptr) return false;
  const int32_t last = playedLength(song) - 1;
  const int32_t order = orderPosition < 0 || last < 0 ? 0 : orderPosition > last ? last : orderPosition;
  // What a pattern break to row 0 of that position would do, taking effect on the next tick,
  // which is made to fall due at once.
  song->nextOrder = order;
  song->nextRow = 0;
  song->tick = 0;
  song->samplesToTick = 0;
  seeked_ = true;
  return true;
}

// Stereo separation and gain, on the float mix: mid and side are taken apart, the side scaled by
// the separation, and both sides by the gain.
void Player::shapeOutput(float* block, int32_t frames) const {
  const double side = separation_ / 100.0;
  const double gain = gain_;
  for (int32_t i = 0; i < frames; ++i) {
    const double left = block[2 * i];
    const double right = block[2 * i + 1];
    const double mid = 0.5 * (left + right);
    const double difference = 0.5 * (left - right) * side;
    block[2 * i] = static_cast<float>((mid + difference) * gain);
    block[2 * i + 1] = static_cast<float>((mid - difference) * gain);
  }
}

void Player::fillRing() {
  writeBlock = 0;
  do {
    renderBlock();
  } while (writeBlock != 0);
}

void Player::setBlockHook(BlockHook hook, void* context) {
  blockHook_ = hook;
  blockHookContext_ = context;
}

void Player::renderBlock() {
  const int32_t blocks = blockCount();
  if (blocks <= 0 || ring == nullptr || mixBuffer == nullptr || currentSong == nullptr) return;
  if (writeBlock < 0 || writeBlock >= blocks) writeBlock = 0;

  const int32_t b = writeBlock;
  float* block = mixBuffer + static_cast<size_t>(b) * blockFrames * 2;
  std::memset(block, 0, sizeof(float) * 2 * static_cast<size_t>(blockFrames));
  const bool metering = metering_ && observer_ != nullptr;
  if (metering) std::fill(std::begin(peaks_), std::end(peaks_), 0.0f);
  mixer.peaks = metering ? peaks_ : nullptr;

  Song* song = currentSong;
  int32_t done = 0;
  int32_t untilTick = song->samplesToTick;
  while (done < blockFrames) {
    if (untilTick <= 0) {
      // A row repeated by a pattern delay is the same row going on, not a new one.
      const bool readsRow = song->tick == 0 && !song->repeatingRow;
      if (song->tickHandler != nullptr) song->tickHandler(song);
      if (readsRow && observer_ != nullptr) {
        const int32_t order = std::clamp<int32_t>(song->orderPosition, 0, 255);
        const RowEvent event{songFrame_ + done,
                             song->orderPosition,
                             song->orders[order],
                             song->row,
                             orderRowCount(song, song->orderPosition),
                             song->speed,
                             song->bpm,
                             patternLoopState(song),
                             seeked_};
        observer_->rowPlayed(event);
      }
      if (readsRow) seeked_ = false;
      // Read after the tick, so a tempo set on this tick already governs it. Never 0: the loop
      // has to move on even if a song was left without a tempo.
      untilTick = song->samplesPerTick > 0 ? song->samplesPerTick : 1;
    }
    int32_t n = untilTick;
    if (n > blockFrames - done) n = blockFrames - done;
    mixVoices(mixer, block + static_cast<size_t>(done) * 2, n);
    done += n;
    untilTick -= n;
  }
  song->samplesToTick = untilTick;
  songFrame_ += blockFrames;
  mixer.peaks = nullptr;
  // Only when asked for: at the defaults the block stays exactly as mixed.
  if (gain_ != 1.0f || separation_ != 100) shapeOutput(block, blockFrames);

  convertToPcm16(ring + static_cast<size_t>(b) * blockFrames * 2, block, blockFrames);
  // Observers still see writeBlock naming the block that was rendered.
  if (metering) observer_->channelLevels(songFrame_, peaks_, activeChannelCount(song));
  writeBlock = b + 1 < blocks ? b + 1 : 0;
  if (blockHook_ != nullptr) blockHook_(blockHookContext_, b);
}

// --- Offline rendering ---------------------------------------------------------------------------

bool Player::begin(Song* song, int32_t rate) {
  end();
  if (song == nullptr || !configureOutput(rate)) return false;
  // Rendering for a caller needs one block at a time, not a device's two seconds of them: a ring of
  // one block keeps the buffers in the cache. Blocks are rendered exactly as in a longer ring.
  ringFrames = blockFrames;
  if (!allocateRing() || !allocateMixBuffer()) {
    end();
    return false;
  }
  resetPlayback(song);
  writeBlock = 0;
  framesHandedOut_ = 0;
  lastBlockUsed_ = blockFrames;  // nothing rendered yet
  return true;
}

namespace {

void copyFrames(int16_t* out, const Player& player, int32_t block, int32_t from, int64_t n) {
  const int16_t* pcm = player.ring + (static_cast<size_t>(block) * player.blockFrames + from) * 2;
  std::memcpy(out, pcm, sizeof(int16_t) * 2 * static_cast<size_t>(n));
}

void copyFrames(float* out, const Player& player, int32_t block, int32_t from, int64_t n) {
  const float* mix = player.mixBuffer + (static_cast<size_t>(block) * player.blockFrames + from) * 2;
  for (int64_t i = 0; i < 2 * n; ++i) out[i] = mix[i] * (1.0f / 32768.0f);
}

}  // namespace

template <typename Sample>
void Player::renderInto(Sample* out, int64_t frames) {
  if (currentSong == nullptr || ring == nullptr) {
    std::fill(out, out + 2 * std::max<int64_t>(frames, 0), Sample{});
    return;
  }
  while (frames > 0) {
    if (lastBlockUsed_ == blockFrames) {
      lastBlock_ = writeBlock;
      renderBlock();
      lastBlockUsed_ = 0;
    }
    const int64_t n = std::min<int64_t>(frames, blockFrames - lastBlockUsed_);
    copyFrames(out, *this, lastBlock_, lastBlockUsed_, n);
    out += n * 2;
    frames -= n;
    lastBlockUsed_ += static_cast<int32_t>(n);
    framesHandedOut_ += n;
  }
}

void Player::render(int16_t* out, int64_t frames) { renderInto(out, frames); }

void Player::renderFloat(float* out, int64_t frames) { renderInto(out, frames); }

void Player::end() {
  if (currentSong != nullptr && currentSong->replayer == &replayer) currentSong->replayer = nullptr;
  currentSong = nullptr;
  releaseMixBuffer();
  releaseRing();
}

}  // namespace vantrel
