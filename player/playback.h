// Real-time playback: a player's ring played through a looping device, refilled block by block by
// a feeder thread as soon as the device has played each block. Above the block render (which it
// drives) and below the platform's devices (which it is given). Rows and levels reach an observer
// when the device reaches the block that holds them, about two seconds after they were rendered,
// so what is shown is what is heard.
//
// Call order:
//   setOutputDevice(device)   the device to play through (owned by the caller);
//   openOutput(rate):         close any output left open, open the device, configure the player;
//   startPlayback(song):      stopPlayback(song); reset a device still looping an old ring; start
//                             the song; render the whole ring on the calling thread; hand the ring
//                             to the device; start the feeder thread;
//   stopPlayback(song):       stop and join the feeder; release the float buffer; forget the song
//                             (the device goes on looping the ring until closeOutput);
//   closeOutput():            reset and close the device; release the ring.
// Without the feeder thread (setFeederThread(false)) the caller polls with feedOnce() instead.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "player/player.h"

namespace platform {
class AudioDevice;
}

namespace vantrel {

class Playback {
 public:
  explicit Playback(Player& player);
  ~Playback();
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  Player& player() { return player_; }

  // The device the output plays through, or null. Installing another device closes an open output.
  void setOutputDevice(platform::AudioDevice* device);
  platform::AudioDevice* outputDevice() const { return device_; }

  // Closes any output left open, opens the device at `rate` and configures the player's sizes.
  // False on any failure; outputError() then says what failed.
  bool openOutput(int32_t rate);
  const char* outputError() const { return error_.c_str(); }
  bool outputOpen() const { return open_; }

  // Stops any feeder, resets and closes the device, and releases the ring. Nothing when closed.
  void closeOutput();

  // Starts `song` from its beginning: renders the whole ring on the calling thread, hands it to the
  // device and starts the feeder. False for a null song (nothing else happens), when the output is
  // not open, or when memory runs out.
  bool startPlayback(Song* song);

  // Ends the feeder thread (returning only after it has ended; at once when none runs), releases the
  // float buffer and forgets the current song. The device goes on looping the ring until
  // closeOutput or the next startPlayback. False for a null song.
  bool stopPlayback(Song* song);

  // Whether startPlayback runs a feeder thread (the default) or leaves the polling to the caller,
  // who then calls feedOnce() often enough that the device never reaches a block not yet rendered.
  void setFeederThread(bool enabled) { useFeederThread_ = enabled; }

  // One poll of the feeder: asks the device how far it has played, tells the observer what the
  // blocks it has reached hold, and renders every block it has finished with, stopping in front of
  // the block being played. Returns the blocks rendered. Does nothing (0) while a feeder thread runs
  // or nothing plays.
  int32_t feedOnce();

  // The feeder thread's body: polls every 5 ms until stopRequested.
  void feederLoop();

  // True while a feeder thread has been started and not yet joined.
  bool feederThreadRunning() const { return feederThread_.joinable(); }

  // Frames the device has played since playback started, counted in 64 bits from its 32-bit byte
  // counter (which wraps after about 6.8 hours at 44 100 Hz).
  uint64_t outputFramesPlayed() const { return deviceBytes_.load(std::memory_order_relaxed) / 4; }

  // Times the sound dropped out since openOutput, in two kinds. lateBlocks: the feeder found the
  // device already playing a block it had not rendered for it (the feeder was held up longer than
  // its lead), so a stale block from a lap earlier was heard. deviceDropouts: the device ran dry
  // beneath us, as far as its backend can tell (AudioDevice::Dropouts). Both stay readable after
  // closeOutput. Any thread may read them while playback runs.
  uint32_t lateBlocks() const { return lateBlocks_.load(std::memory_order_relaxed); }
  uint32_t deviceDropouts() const;
  uint32_t dropouts() const { return lateBlocks() + deviceDropouts(); }

  // Who hears of rows and levels as they are played (on the feeder thread, or the caller of
  // feedOnce); null for nobody. Set it while nothing plays. With `levels`, the player meters the
  // channels' levels for it.
  void setObserver(PlaybackObserver* observer, bool levels = false);

  // --- A listener's controls -----------------------------------------------------------------
  // The intro renders the whole ring ahead, so a change reaches the ear two seconds late. With a
  // lead of n blocks the feeder keeps only n blocks rendered ahead of the one the device plays, so
  // what is changed is heard within n blocks (20 ms each); should the device ever catch up with
  // the feeder, the feeder skips ahead of it. 0 (the default): the whole ring. Set it while
  // nothing plays.
  void setLead(int32_t blocks) { lead_ = blocks < 0 ? 0 : blocks; }

  // These may be called from any thread while playback runs; the feeder takes them up before it
  // renders its next block (startPlayback, before it renders the ring). With a lead, the blocks
  // rendered ahead are made again with them from the state they were made from, so a change is
  // heard as soon as a seek is. They stay in force for the next song.
  void setMutedChannels(uint64_t mask) { mutedRequest_.store(mask, std::memory_order_relaxed); }
  void setGain(float gain) { gainRequest_.store(gain, std::memory_order_relaxed); }
  void setStereoSeparation(int32_t percent) { separationRequest_.store(percent, std::memory_order_relaxed); }
  // Moves the song to row 0 of an order position. With a lead, what was rendered ahead is dropped,
  // so the move is heard at once.
  void requestSeek(int32_t orderPosition) { seekRequest_.store(orderPosition, std::memory_order_relaxed); }
  // Moves the song to `songFrame` frames into it as played from its start (Player::seekSongFrame:
  // from the start of the block that holds it). What was rendered ahead is dropped, as above.
  void requestSeekFrame(int64_t songFrame) { seekFrameRequest_.store(songFrame, std::memory_order_relaxed); }

  // Where what the device is playing now stands in the song, in frames as played from its start
  // (the player's song clock: see Player::setSongTiming), as of the feeder's last poll; 0 before
  // anything has been heard.
  int64_t heardSongFrame() const { return heardSongFrame_.load(std::memory_order_relaxed); }
  // The device holds where it is (the position, what is heard and the feeder with it), or goes on.
  void setPaused(bool paused) { pauseRequest_.store(paused, std::memory_order_relaxed); }
  bool paused() const { return pauseRequest_.load(std::memory_order_relaxed); }

  // The flags the caller's thread and the feeder thread share (and nothing else while playback
  // runs).
  std::atomic<bool> stopRequested{false};   // set to end the feeder thread
  std::atomic<bool> feederBusy{false};      // true while the feeder renders a block
  std::atomic<bool> feederFinished{true};   // true when no feeder thread runs

 private:
  // What one block of the ring holds for the observer, kept until the device reaches it.
  struct BlockNews {
    static constexpr int kMaxRows = 16;
    RowEvent rows[kMaxRows];
    int rowCount = 0;
    // The block's first output frame (as the player counts them) and the song clock there.
    int64_t firstFrame = 0;
    int64_t songFrame = 0;
    bool hasLevels = false;
    int64_t levelsEnd = 0;
    int channels = 0;
    float peaks[kVoiceCount] = {};
  };
  // Takes the player's news as blocks are rendered and files it under the block.
  class Recorder : public PlaybackObserver {
   public:
    explicit Recorder(Playback& playback) : playback_(playback) {}
    void rowPlayed(const RowEvent& row) override;
    void channelLevels(int64_t end, const float* peaks, int channels) override;

   private:
    Playback& playback_;
  };

  void endFeederThread();
  int32_t feedPoll();
  int32_t feedAhead(uint64_t playedBlocks, int32_t aheadBlocks);
  uint64_t readDevicePosition();
  void takeRequests();
  void renderOne();
  void dropRenderedFrom(uint64_t first);
  void deliverUpTo(int32_t block);

  Player& player_;
  platform::AudioDevice* device_ = nullptr;
  std::string error_;
  bool open_ = false;
  bool deviceLooping_ = false;  // from handing the device the ring until it is reset or closed
  bool useFeederThread_ = true;
  std::thread feederThread_;
  // The device's byte counter as last read, and the same count kept in 64 bits by adding up the
  // differences between successive readings, so the counter's wrap does not make the block being
  // played jump. Atomic only so outputFramesPlayed may be read while the feeder runs.
  uint32_t lastDeviceBytes_ = 0;
  std::atomic<uint64_t> deviceBytes_{0};

  PlaybackObserver* observer_ = nullptr;
  bool levels_ = false;
  Recorder recorder_{*this};
  std::vector<BlockNews> news_;
  int32_t heardBlock_ = 0;  // the last block whose news has been delivered
  // The block being heard: its first frame, and the frame and song time the clock goes on from.
  struct ClockMark {
    int64_t frame;
    int64_t songFrame;
  };
  int64_t heardBlockFrame_ = 0;
  ClockMark heardMark_{0, 0};
  bool heardKnown_ = false;
  std::atomic<int64_t> heardSongFrame_{0};
  void noteHeardClock(const BlockNews& news);
  void updateHeardClock(int32_t offset);

  int32_t lead_ = 0;
  uint64_t renderedBlocks_ = 0;  // blocks rendered since the start, counted on
  // With a lead: the state each block of the ring was made from, kept as it is made, so a change
  // to what is heard of the song (mutes, gain, separation) has the blocks ahead made again.
  std::vector<Player::Checkpoint> blockStates_;
  // The mutes, gain and separation the blocks rendered last were made with.
  uint64_t madeMuted_ = 0;
  float madeGain_ = 1.0f;
  int32_t madeSeparation_ = 100;
  bool remakeAsked() const;
  std::atomic<uint64_t> mutedRequest_{0};
  std::atomic<float> gainRequest_{1.0f};
  std::atomic<int32_t> separationRequest_{100};
  std::atomic<int32_t> seekRequest_{-1};
  std::atomic<int64_t> seekFrameRequest_{-1};
  std::atomic<bool> pauseRequest_{false};
  bool devicePaused_ = false;  // as last told to the device (feeder side)
  std::atomic<uint32_t> lateBlocks_{0};
  // The device's count as last read (after closeOutput the device may be gone).
  mutable std::atomic<uint32_t> deviceDropouts_{0};
};

}  // namespace vantrel
