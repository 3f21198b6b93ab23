#include "player/playback.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <string>
#include <system_error>

#include "platform/audio.h"
#include "platform/thread.h"

namespace vantrel {

Playback::Playback(Player& player) : player_(player) {}

Playback::~Playback() { closeOutput(); }

void Playback::setOutputDevice(platform::AudioDevice* device) {
  if (device != device_ && open_) closeOutput();
  device_ = device;
}

bool Playback::openOutput(int32_t rate) {
  error_.clear();
  if (device_ == nullptr) {
    error_ = "no audio device is installed";
    return false;
  }
  if (rate < Player::kMinimumOutputRate || rate > Player::kMaximumOutputRate) {
    error_ = "the rate " + std::to_string(rate) + " Hz is out of range";
    return false;
  }
  closeOutput();
  lateBlocks_ = 0;
  deviceDropouts_ = 0;
  std::string why;
  if (!device_->Open(rate, &why)) {
    error_ = why.empty() ? "the device does not open" : why;
    return false;
  }
  open_ = true;
  player_.configureOutput(rate);
  return true;
}

void Playback::closeOutput() {
  // The feeder renders into the ring: it has to be gone before the ring is.
  endFeederThread();
  if (open_ && device_ != nullptr) {
    deviceDropouts_ = device_->Dropouts();
    device_->Reset();
    device_->Close();
  }
  open_ = false;
  deviceLooping_ = false;
  player_.releaseMixBuffer();
  player_.releaseRing();
  player_.currentSong = nullptr;
  player_.setObserver(nullptr);
}

uint32_t Playback::deviceDropouts() const {
  if (open_ && device_ != nullptr) deviceDropouts_ = device_->Dropouts();
  return deviceDropouts_;
}

void Playback::setObserver(PlaybackObserver* observer, bool levels) {
  observer_ = observer;
  levels_ = levels;
}

bool Playback::startPlayback(Song* song) {
  if (song == nullptr) return false;
  stopPlayback(song);
  if (!open_ || device_ == nullptr) return false;
  // A device still looping the ring of an earlier playback is stopped before that ring goes.
  if (deviceLooping_) {
    device_->Reset();
    deviceLooping_ = false;
  }
  player_.releaseRing();
  // States kept of an earlier song (which this one may have the address of) are no use.
  player_.forgetCheckpoints();
  player_.resetPlayback(song);
  const int32_t blocks = player_.blockCount();
  try {
    news_.assign(static_cast<size_t>(blocks), BlockNews{});
  } catch (const std::bad_alloc&) {
    news_.clear();
  }
  if (!player_.allocateRing() || !player_.allocateMixBuffer() || news_.size() != static_cast<size_t>(blocks)) {
    player_.releaseMixBuffer();
    player_.releaseRing();
    player_.currentSong = nullptr;
    return false;
  }
  heardBlock_ = blocks - 1;  // nothing heard yet: block 0 comes next
  heardKnown_ = false;
  heardSongFrame_.store(0, std::memory_order_relaxed);
  player_.setObserver(observer_ != nullptr ? &recorder_ : nullptr);
  player_.setLevelMetering(observer_ != nullptr && levels_);
  takeRequests();
  blockStates_.clear();
  if (lead_ > 0) {
    // The states the blocks are made from are kept as they are made, in memory taken now rather
    // than on the feeder thread.
    try {
      blockStates_.resize(static_cast<size_t>(blocks));
      const auto channels = static_cast<size_t>(activeChannelCount(song));
      for (Player::Checkpoint& state : blockStates_) {
        state.channels.reserve(channels);
        state.voices.reserve(channels);
        state.fading.reserve(channels);
        state.tails.reserve(2 * channels);
      }
    } catch (const std::bad_alloc&) {
      blockStates_.clear();  // changes are then heard after the lead, as without states
    }
    // Only the lead is rendered now; the rest of the ring is silence the feeder overwrites
    // before the device reaches it.
    player_.writeBlock = 0;
    renderedBlocks_ = 0;
    const int32_t first = lead_ < blocks - 1 ? lead_ + 1 : blocks;
    for (int32_t i = 0; i < first; ++i) renderOne();
  } else {
    player_.writeBlock = 0;
    for (int32_t i = 0; i < blocks; ++i) renderOne();
    renderedBlocks_ = static_cast<uint64_t>(blocks);
  }
  device_->PlayLoop(player_.ring, static_cast<uint32_t>(player_.ringFrames));
  deviceLooping_ = true;
  devicePaused_ = false;
  if (pauseRequest_.load(std::memory_order_relaxed)) devicePaused_ = device_->Pause(true);
  lastDeviceBytes_ = 0;
  deviceBytes_ = 0;
  stopRequested = false;
  if (useFeederThread_) {
    // Set here as well as by the thread itself, so a stop that comes before the thread has got
    // going still waits for it.
    feederFinished = false;
    try {
      feederThread_ = std::thread([this] { feederLoop(); });
    } catch (const std::system_error&) {
      // No thread to be had: the ring plays once round and then repeats itself.
      feederFinished = true;
    }
  }
  return true;
}

bool Playback::stopPlayback(Song* song) {
  if (song == nullptr) return false;
  endFeederThread();
  player_.releaseMixBuffer();
  player_.currentSong = nullptr;
  return true;
}

void Playback::endFeederThread() {
  stopRequested = true;
  while (feederBusy) std::this_thread::yield();
  if (!feederThread_.joinable()) return;
  while (!feederFinished) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  feederThread_.join();
}

int32_t Playback::feedOnce() {
  if (feederThread_.joinable()) return 0;
  return feedPoll();
}

void Playback::feederLoop() {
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

int32_t Playback::feedPoll() {
  const int32_t blocks = player_.blockCount();
  if (!deviceLooping_ || device_ == nullptr || blocks <= 0 || player_.currentSong == nullptr) return 0;
  const uint64_t played = readDevicePosition();
  const int32_t p = static_cast<int32_t>(played % static_cast<uint64_t>(player_.ringFrames));
  const int32_t a = p / player_.blockFrames;  // the block being played
  deliverUpTo(a);
  updateHeardClock(p - a * player_.blockFrames);
  const bool pause = pauseRequest_.load(std::memory_order_relaxed);
  if (pause != devicePaused_) {
    device_->Pause(pause);
    devicePaused_ = pause;
  }
  // The whole ring ahead without a lead. The feeder counts blocks from the start rather than
  // reading the ring index alone: a feeder held up while the device wraps round the ring (two
  // blocks are enough) would otherwise take the blocks beyond the device's as not yet due and stop
  // until the device came round again, and the block in between would be heard a lap stale.
  const auto whole = static_cast<int32_t>(blocks - 1);
  return feedAhead(played / static_cast<uint64_t>(player_.blockFrames), lead_ > 0 ? lead_ : whole);
}

// The frames the device has taken from the ring since playback started. Asking the device also
// orders every read it made of the ring before whatever the feeder writes next.
uint64_t Playback::readDevicePosition() {
  const uint32_t bytes = device_->BytesPlayed();
  const uint64_t total = deviceBytes_.load(std::memory_order_relaxed) + static_cast<uint32_t>(bytes - lastDeviceBytes_);
  deviceBytes_.store(total, std::memory_order_relaxed);
  lastDeviceBytes_ = bytes;
  return total / 4;
}

// Keeps the blocks after the one being played (the playedBlocks-th since the start) rendered up to
// `aheadBlocks` (at most the ring less the block being played), and no further. The device moves on
// while the feeder renders (a seek by time may take a good part of a block), so where it is gets
// asked again after the seek and after every block: a block is only ever written while the device
// is in another one, having read it last a lap before.
int32_t Playback::feedAhead(uint64_t playedBlocks, int32_t aheadBlocks) {
  const auto blocks = static_cast<uint64_t>(player_.blockCount());
  const uint64_t lead = std::min<uint64_t>(static_cast<uint64_t>(aheadBlocks), blocks - 1);
  const auto blockFrames = static_cast<uint64_t>(player_.blockFrames);
  bool seek = seekRequest_.load(std::memory_order_relaxed) >= 0 ||
              seekFrameRequest_.load(std::memory_order_relaxed) >= 0;
  if (seek) {
    takeRequests();
    playedBlocks = std::max(playedBlocks, readDevicePosition() / blockFrames);
  }
  if (!seek && remakeAsked()) {
    // The blocks after the one being played are made again from the state the first of them was
    // made from, with the mutes, gain and separation asked for now.
    playedBlocks = std::max(playedBlocks, readDevicePosition() / blockFrames);
    const uint64_t first = playedBlocks + 1;
    if (renderedBlocks_ > first) {
      player_.returnToState(blockStates_[static_cast<size_t>(first % blocks)]);
      dropRenderedFrom(first);
    }
  }
  int32_t rendered = 0;
  for (;;) {
    const bool late = renderedBlocks_ <= playedBlocks;
    // Late without a seek asked for: the listener heard a stale block where the music should be.
    if (late && !seek && !devicePaused_) lateBlocks_.fetch_add(1, std::memory_order_relaxed);
    if (late || seek) {
      // The device has reached a block not rendered for it (the feeder was held up), or a seek
      // drops what was rendered ahead: go on from the block after the one it plays. What the
      // dropped blocks held will not be heard.
      dropRenderedFrom(playedBlocks + 1);
      seek = false;
    }
    // A ring's worth at most in one go, so a feeder slower than the device still hears a stop.
    if (renderedBlocks_ > playedBlocks + lead || rendered >= static_cast<int32_t>(blocks) || stopRequested) break;
    renderOne();
    ++rendered;
    playedBlocks = std::max(playedBlocks, readDevicePosition() / blockFrames);
  }
  return rendered;
}

// Forgets the blocks rendered from the `first`-th on (since the start) and their news, which will
// not be heard: the next block rendered is that one.
void Playback::dropRenderedFrom(uint64_t first) {
  const auto blocks = static_cast<uint64_t>(player_.blockCount());
  for (uint64_t b = first; b < renderedBlocks_; ++b) {
    BlockNews& news = news_[static_cast<size_t>(b % blocks)];
    news.rowCount = 0;
    news.hasLevels = false;
  }
  renderedBlocks_ = first;
  player_.writeBlock = static_cast<int32_t>(first % blocks);
}

void Playback::renderOne() {
  feederBusy = true;
  takeRequests();
  const auto block = static_cast<size_t>(player_.writeBlock);
  if (block < blockStates_.size()) player_.keepState(blockStates_[block]);
  if (block < news_.size()) {
    news_[block].firstFrame = player_.renderedFrames();
    news_[block].songFrame = player_.songClockAt(player_.renderedFrames());
  }
  player_.renderBlock();
  ++renderedBlocks_;
  feederBusy = false;
}

// Whether the mutes, gain or separation asked for differ from those the blocks ahead were made
// with, where those blocks can be made again.
bool Playback::remakeAsked() const {
  return !blockStates_.empty() && (mutedRequest_.load(std::memory_order_relaxed) != madeMuted_ ||
                                   gainRequest_.load(std::memory_order_relaxed) != madeGain_ ||
                                   separationRequest_.load(std::memory_order_relaxed) != madeSeparation_);
}

void Playback::takeRequests() {
  madeMuted_ = mutedRequest_.load(std::memory_order_relaxed);
  madeGain_ = gainRequest_.load(std::memory_order_relaxed);
  madeSeparation_ = separationRequest_.load(std::memory_order_relaxed);
  player_.setMutedChannels(madeMuted_);
  player_.setGain(madeGain_);
  player_.setStereoSeparation(madeSeparation_);
  const int64_t songFrame = seekFrameRequest_.exchange(-1, std::memory_order_relaxed);
  if (songFrame >= 0) player_.seekSongFrame(songFrame);
  const int32_t seek = seekRequest_.exchange(-1, std::memory_order_relaxed);
  if (seek >= 0) player_.seekOrder(seek);
}

// Tells the observer everything filed under the blocks after the last one heard, up to and
// including the block the device is playing now.
void Playback::deliverUpTo(int32_t block) {
  const auto blocks = static_cast<int32_t>(news_.size());
  if (blocks == 0 || block < 0 || block >= blocks) return;
  while (heardBlock_ != block) {
    heardBlock_ = heardBlock_ + 1 < blocks ? heardBlock_ + 1 : 0;
    BlockNews& news = news_[static_cast<size_t>(heardBlock_)];
    noteHeardClock(news);
    if (observer_ != nullptr) {
      for (int i = 0; i < news.rowCount; ++i) observer_->rowPlayed(news.rows[i]);
      if (news.hasLevels) observer_->channelLevels(news.levelsEnd, news.peaks, news.channels);
    }
    news.rowCount = 0;
    news.hasLevels = false;
  }
}

// The block the device has just reached: where it starts, and where the song clock goes on from (its
// last row, or its start).
void Playback::noteHeardClock(const BlockNews& news) {
  heardBlockFrame_ = news.firstFrame;
  heardMark_ = news.rowCount > 0 ? ClockMark{news.rows[news.rowCount - 1].frame, news.rows[news.rowCount - 1].songFrame}
                                 : ClockMark{news.firstFrame, news.songFrame};
  heardKnown_ = true;
}

// The song clock `offset` frames into the block being heard. Its rows are told as the device reaches
// the block, so the clock goes on from the last of them as the status does, held at that row's time
// until the device is there.
void Playback::updateHeardClock(int32_t offset) {
  if (!heardKnown_) return;
  const int64_t frame = heardBlockFrame_ + offset;
  const int64_t on = frame > heardMark_.frame ? frame - heardMark_.frame : 0;
  heardSongFrame_.store(heardMark_.songFrame + on, std::memory_order_relaxed);
}

void Playback::Recorder::rowPlayed(const RowEvent& row) {
  // Rows a seek passes over are never heard: whoever watches learns of them at once, in order (the
  // blocks rendered ahead were dropped, and those played have been told).
  if (row.skipped) {
    if (playback_.observer_ != nullptr) playback_.observer_->rowPlayed(row);
    return;
  }
  const auto block = static_cast<size_t>(playback_.player_.writeBlock);
  if (block >= playback_.news_.size()) return;
  BlockNews& news = playback_.news_[block];
  // More rows than fit in one block only come from tempos no song uses; the latest rows win.
  if (news.rowCount == BlockNews::kMaxRows) {
    news.rows[BlockNews::kMaxRows - 1] = row;
  } else {
    news.rows[news.rowCount++] = row;
  }
}

void Playback::Recorder::channelLevels(int64_t end, const float* peaks, int channels) {
  const auto block = static_cast<size_t>(playback_.player_.writeBlock);
  if (block >= playback_.news_.size()) return;
  BlockNews& news = playback_.news_[block];
  news.hasLevels = true;
  news.levelsEnd = end;
  news.channels = channels < kVoiceCount ? channels : kVoiceCount;
  for (int i = 0; i < news.channels; ++i) news.peaks[i] = peaks[i];
}

}  // namespace vantrel
