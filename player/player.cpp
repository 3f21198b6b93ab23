#include "player/player.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "player/song_end.h"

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
  mixer.voicesInUse = std::clamp<int32_t>(song->channelCount, 0, kVoiceCount);
  startSong(replayer, mixer.voices, outputRate, song);
  currentSong = song;
  songFrame_ = 0;
  seeked_ = false;
  fromStart_ = true;
  rowFrame_ = 0;
  rowSongFrame_ = 0;
  lastRow_ = RowEvent{};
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
  fromStart_ = false;
  return true;
}

int64_t Player::rowClock(const RowEvent& row, int64_t frame, bool seeked) const {
  const SongTiming* timing = timing_.get();
  if (timing != nullptr && timing->song == currentSong && timing->rate == outputRate &&
      timing->profile == replayer.profile && timing->startOrder == 0) {
    const int64_t first = timing->rowFrame(row);
    if (first >= 0) return first;
    // Moved to where the song never goes from its start: as far as time goes, it starts there.
    if (seeked) return 0;
  }
  return songClockAt(frame);
}

bool Player::onSongTimeline() const {
  // Played from the start with nothing moved, and not yet come round (which sets the clock back).
  return currentSong != nullptr && fromStart_ && songClockAt(songFrame_) == songFrame_;
}

bool Player::reachesForward(int64_t songFrame) const { return onSongTimeline() && songFrame >= songFrame_; }

namespace {

// Checkpoints: the first after this much of the song, at most this many (then every other one goes
// and they are spaced twice as far apart).
constexpr int64_t kCheckpointSeconds = 2;
constexpr size_t kMostCheckpoints = 64;

}  // namespace

void Player::setCheckpoints(bool on) {
  checkpointsOn_ = on;
  if (!on) forgetCheckpoints();
}

void Player::forgetCheckpoints() {
  checkpoints_.clear();
  checkpointSong_ = nullptr;
}

void Player::noteCheckpoint() {
  Song* song = currentSong;
  if (!checkpointsOn_ || song == nullptr || blockFrames <= 0 || !onSongTimeline()) return;
  if (checkpointSong_ != song || checkpointProfile_ != replayer.profile || checkpointBlockFrames_ != blockFrames) {
    checkpoints_.clear();
    checkpointSong_ = song;
    checkpointProfile_ = replayer.profile;
    checkpointBlockFrames_ = blockFrames;
    checkpointSpacing_ = (kCheckpointSeconds * outputRate + blockFrames - 1) / blockFrames * blockFrames;
  }
  const int64_t last = checkpoints_.empty() ? 0 : checkpoints_.back().frame;
  if (songFrame_ < last + checkpointSpacing_) return;
  if (checkpoints_.size() >= kMostCheckpoints) {
    size_t kept = 0;
    for (size_t i = 1; i < checkpoints_.size(); i += 2) checkpoints_[kept++] = std::move(checkpoints_[i]);
    checkpoints_.resize(kept);
    checkpointSpacing_ *= 2;
    if (songFrame_ < checkpoints_.back().frame + checkpointSpacing_) return;
  }
  checkpoints_.emplace_back();
  keepState(checkpoints_.back());
}

void Player::keepState(Checkpoint& c) {
  Song* song = currentSong;
  // What advanceVoices left owing is worked out first: the copy holds the tails as they stand.
  if (mixer.tailsOwed) settleTails(mixer);
  const auto n = static_cast<size_t>(activeChannelCount(song));
  c.frame = songFrame_;
  c.song = *song;
  c.channels.assign(replayer.channels, replayer.channels + n);
  c.voices.assign(mixer.voices, mixer.voices + n);
  c.fading.assign(mixer.fading, mixer.fading + n);
  c.tails.resize(2 * n);
  for (size_t i = 0; i < n; ++i) {
    c.tails[2 * i] = mixer.tailLeft[i];
    c.tails[2 * i + 1] = mixer.tailRight[i];
  }
  c.lastRow = lastRow_;
  c.rowFrame = rowFrame_;
  c.rowSongFrame = rowSongFrame_;
  c.seeked = seeked_;
}

void Player::returnToState(const Checkpoint& c) {
  // The song's data is the same song's: only its playback fields change.
  *currentSong = c.song;
  const size_t n = c.channels.size();
  for (size_t i = 0; i < n; ++i) {
    replayer.channels[i] = c.channels[i];
    mixer.voices[i] = c.voices[i];
    mixer.fading[i] = c.fading[i];
    mixer.tailLeft[i] = c.tails[2 * i];
    mixer.tailRight[i] = c.tails[2 * i + 1];
    mixer.tailOwed[i] = 0;
  }
  mixer.tailsOwed = false;
  songFrame_ = c.frame;
  rowFrame_ = c.rowFrame;
  rowSongFrame_ = c.rowSongFrame;
  lastRow_ = c.lastRow;
  seeked_ = c.seeked;
}

void Player::restoreCheckpoint(const Checkpoint& c) {
  resetVoices(mixer);
  returnToState(c);
  fromStart_ = true;
  seeked_ = false;
  // Whoever watches hears of the row playing there, as the first after a move.
  if (observer_ != nullptr) {
    RowEvent row = c.lastRow;
    row.seeked = true;
    row.skipped = true;
    observer_->rowPlayed(row);
  }
}

int64_t Player::seekSongFrame(int64_t songFrame) {
  Song* song = currentSong;
  if (song == nullptr || blockFrames <= 0) return -1;
  const int64_t target = songFrame > 0 ? songFrame : 0;
  // Blocks fall where they fall when the song plays from its start: a voice's ramps and tails are
  // cut where the blocks are, so only the same blocks leave it where it would be.
  const int64_t blockStart = target - target % blockFrames;
  const bool goesOn = reachesForward(target);
  // The last checkpoint at or before the block, if it is further on than where playback is.
  const Checkpoint* from = nullptr;
  if (checkpointSong_ == song && checkpointProfile_ == replayer.profile && checkpointBlockFrames_ == blockFrames) {
    for (const Checkpoint& c : checkpoints_) {
      if (c.frame <= blockStart) from = &c;
    }
    if (from != nullptr && goesOn && from->frame <= songFrame_) from = nullptr;
  }
  if (from != nullptr) {
    restoreCheckpoint(*from);
  } else if (!goesOn) {
    resetPlayback(song);
    seeked_ = true;
  }
  while (songFrame_ < blockStart) skipBlock();
  lastBlockUsed_ = blockFrames;
  framesHandedOut_ = songFrame_;
  return songFrame_;
}

bool Player::seekGoesOn(int64_t songFrame) const { return onSongTimeline() && songFrame >= framesHandedOut_; }

void Player::setChannelVolume(int32_t channel, float volume) {
  if (channel < 0 || channel >= kVoiceCount) return;
  const float kept = volume >= 0.0f ? (volume <= 1.0f ? volume : 1.0f) : 0.0f;
  // The voices glide to their targets as the volumes scale them: checkpoints made with other
  // volumes hold voices no longer where they would be.
  if (kept != mixer.channelGain[channel]) forgetCheckpoints();
  mixer.channelGain[channel] = kept;
}

float Player::channelVolume(int32_t channel) const {
  return channel >= 0 && channel < kVoiceCount ? mixer.channelGain[channel] : 0.0f;
}

bool Player::seekExactly(int64_t songFrame) {
  if (currentSong == nullptr || ring == nullptr || mixBuffer == nullptr) return false;
  const int64_t target = songFrame > 0 ? songFrame : 0;
  if (onSongTimeline() && target >= framesHandedOut_ && target < songFrame_) {
    // Within the block rendered already.
    lastBlockUsed_ += static_cast<int32_t>(target - framesHandedOut_);
    framesHandedOut_ = target;
    return true;
  }
  seekSongFrame(target);
  lastBlock_ = writeBlock;
  renderBlock();
  lastBlockUsed_ = static_cast<int32_t>(target - (songFrame_ - blockFrames));
  framesHandedOut_ = target;
  return true;
}

void Player::dropRenderedAhead() {
  const int32_t ahead = blockFrames - lastBlockUsed_;
  if (ahead <= 0) return;
  songFrame_ -= ahead;
  lastBlockUsed_ = blockFrames;
  // Blocks no longer fall where they would from the song's start.
  fromStart_ = false;
}

RowEvent Player::upcomingRow(bool* found) const {
  *found = false;
  const Song* song = currentSong;
  if (song == nullptr || song->tickHandler == nullptr || lastBlockUsed_ != blockFrames || song->samplesToTick > 0 ||
      song->tick != 0 || song->repeatingRow != 0) {
    return RowEvent{};
  }
  // The tick runs on copies: the song's playback fields, the channels and the voices they drive.
  auto copy = std::make_unique<Player>();
  copy->configureOutput(outputRate);
  copy->mixer = mixer;
  copy->mixer.peaks = nullptr;
  copy->mixer.scratch = nullptr;
  copy->replayer = replayer;
  copy->replayer.voices = copy->mixer.voices;
  copy->replayer.fading = replayer.fading != nullptr ? copy->mixer.fading : nullptr;
  for (int i = 0; i < kChannelTableSize; ++i) copy->replayer.channels[i].voice = &copy->mixer.voices[i];
  Song next = *song;
  next.replayer = &copy->replayer;
  next.tickHandler(&next);
  const int32_t order = std::clamp<int32_t>(next.orderPosition, 0, 255);
  RowEvent event{songFrame_,
                 next.orderPosition,
                 next.orders[order],
                 next.row,
                 orderRowCount(&next, next.orderPosition),
                 next.speed,
                 next.bpm,
                 patternLoopState(&next),
                 seeked_};
  event.songFrame = rowClock(event, songFrame_, seeked_);
  *found = true;
  return event;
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

  noteCheckpoint();
  const int32_t b = writeBlock;
  float* block = mixBuffer + static_cast<size_t>(b) * blockFrames * 2;
  std::memset(block, 0, sizeof(float) * 2 * static_cast<size_t>(blockFrames));
  const bool metering = metering_ && observer_ != nullptr;
  if (metering) std::fill(std::begin(peaks_), std::end(peaks_), 0.0f);
  mixer.peaks = metering ? peaks_ : nullptr;

  Song* song = currentSong;
  tickThroughBlock(false, [&](int32_t done, int32_t n) { mixVoices(mixer, block + static_cast<size_t>(done) * 2, n); });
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

void Player::runTick(int32_t at, bool skipped) {
  Song* song = currentSong;
  // A row repeated by a pattern delay is the same row going on, not a new one.
  const bool readsRow = song->tick == 0 && !song->repeatingRow;
  if (song->tickHandler != nullptr) song->tickHandler(song);
  if (!readsRow) return;
  const int64_t frame = songFrame_ + at;
  const int32_t order = std::clamp<int32_t>(song->orderPosition, 0, 255);
  RowEvent event{frame,
                 song->orderPosition,
                 song->orders[order],
                 song->row,
                 orderRowCount(song, song->orderPosition),
                 song->speed,
                 song->bpm,
                 patternLoopState(song),
                 seeked_};
  event.songFrame = rowClock(event, frame, seeked_);
  event.skipped = skipped;
  rowFrame_ = frame;
  rowSongFrame_ = event.songFrame;
  lastRow_ = event;
  seeked_ = false;
  if (observer_ != nullptr) observer_->rowPlayed(event);
}

void Player::skipBlock() {
  noteCheckpoint();
  // Ticks and voices go exactly as renderBlock takes them; only nothing is mixed.
  tickThroughBlock(true, [&](int32_t, int32_t n) { advanceVoices(mixer, n); });
  songFrame_ += blockFrames;
}

template <typename Between>
void Player::tickThroughBlock(bool skipped, Between between) {
  Song* song = currentSong;
  int32_t done = 0;
  int32_t untilTick = song->samplesToTick;
  while (done < blockFrames) {
    if (untilTick <= 0) {
      runTick(done, skipped);
      // Read after the tick, so a tempo set on this tick already governs it. Never 0: the loop
      // has to move on even if a song was left without a tempo.
      untilTick = song->samplesPerTick > 0 ? song->samplesPerTick : 1;
    }
    int32_t n = untilTick;
    if (n > blockFrames - done) n = blockFrames - done;
    between(done, n);
    done += n;
    untilTick -= n;
  }
  song->samplesToTick = untilTick;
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
