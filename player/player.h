// The player object: everything one playing song needs besides the song itself (which it plays
// but does not own): the output's rate and block sizes, the 16-bit ring and the float mixing
// buffer, the mixer with its voices, the replayer with its channels, and whoever watches.
//
// The block render is plain single-threaded code: renderBlock advances the song tick by tick
// between mixing runs and converts each block into the ring. Real-time playback through a device
// (player/playback.h) and offline rendering (render below) both drive it. Players share nothing:
// several can render different songs at once on different threads.
//
// Call order:
//   configureOutput(rate)          the rate and the sizes derived from it; clears the voices;
//   resetPlayback(song)            starts the song from its beginning;
//   allocateRing(), allocateMixBuffer(), then renderBlock() for each block (or fillRing()),
// or, for offline rendering, begin(song, rate) and then render() as often as wanted.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "player/mixer.h"
#include "player/replayer/replayer.h"
#include "player/song.h"

namespace vantrel {

struct SongTiming;  // player/song_end.h

// Sets a mixer to mix as the profile has it at `rate`: its gains, its ramps, how unlooped samples
// end.
void setMixerFor(Mixer& mixer, const PlaybackProfile& profile, int32_t rate);

// Where the song was when a row started: told to observers as the row's tick 0 is rendered.
struct RowEvent {
  int64_t frame;          // output frame at which the row starts, counted from the song's start
  int32_t orderPosition;
  int32_t pattern;
  int32_t row;
  int32_t rowCount;       // rows of the pattern playing
  int32_t speed;          // ticks per row
  int32_t bpm;
  // Pattern loops in progress (0: none). A row reached again inside a loop is the loop playing,
  // not the song coming round: watchers tell the two apart by this.
  uint32_t loopState = 0;
  // The first row after playback was moved to another order position (a start other than the
  // song's own, or a seek): rows heard before it say nothing about where the song comes round.
  bool seeked = false;
  // Where the row stands in the song as played from its start, in output frames: when the song
  // first plays it (so a song that comes round goes back to the time of the row it comes round
  // to). See Player::setSongTiming.
  int64_t songFrame = 0;
  // Passed over by a seek by time: its ticks ran, but nothing of it was mixed, so nobody hears it.
  bool skipped = false;
};

// Watches a player without reaching into it. The player calls these on the thread that renders;
// real-time playback delivers them instead when the device reaches the block that holds them.
class PlaybackObserver {
 public:
  virtual ~PlaybackObserver() = default;
  // A row has begun.
  virtual void rowPlayed(const RowEvent& row) {}
  // How loud each of the song's channels was over the block of output that ends at frame `end`:
  // its peak, both sides added, on the 16-bit scale (a full-scale sample at full volume reaches
  // about 32768). Called only while level metering is on.
  virtual void channelLevels(int64_t end, const float* peaks, int channels) {}
};

class Player {
 public:
  Player();
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Output frames per second and the sizes derived from it (884-frame blocks and a ring of 100
  // blocks at 44 100 Hz).
  static constexpr int32_t ringMilliseconds = 1000;
  static constexpr int32_t kMinimumOutputRate = 8000;
  static constexpr int32_t kMaximumOutputRate = 384000;

  // Sets the rate and the derived sizes, the mixer's ramp, and clears the voices. False, changing
  // nothing, for a rate out of range.
  bool configureOutput(int32_t rate);

  // Starts `song` from its beginning: the voices are cleared, its playback fields, its tempo and
  // the channels reset, and it becomes the current song, bound to this player's channels and
  // voices. False, doing nothing, for a null song.
  bool resetPlayback(Song* song);

  // The zero-filled ring and float buffer for the configured sizes (old ones are released first).
  // False when memory runs out.
  bool allocateRing();
  bool allocateMixBuffer();
  void releaseRing();
  void releaseMixBuffer();

  // Blocks in the ring (ringFrames / blockFrames).
  int32_t blockCount() const { return blockFrames > 0 ? ringFrames / blockFrames : 0; }

  // Renders every block of the ring once, from block 0, so writeBlock is 0 again afterwards.
  void fillRing();

  // Renders block writeBlock of the ring: ticks the current song whenever a tick falls due, mixes
  // the voices between ticks, converts the block to 16-bit PCM and advances writeBlock.
  void renderBlock();

  // Called with each block's index as renderBlock finishes it (after the observer has heard of it).
  using BlockHook = void (*)(void* context, int32_t block);
  void setBlockHook(BlockHook hook, void* context);

  // Who is told of rows and levels; null for nobody. Levels are measured only while metering is
  // on, since it costs the mixer a little.
  void setObserver(PlaybackObserver* observer) { observer_ = observer; }
  PlaybackObserver* observer() const { return observer_; }
  void setLevelMetering(bool on) { metering_ = on; }

  // --- What the listener changes (the defaults leave the output exactly as the song makes it) ----

  // Channels whose bit is set are muted (bit i: channel i). They keep playing unheard, so unmuting
  // brings them back where they would be.
  void setMutedChannels(uint64_t mask) { mixer.muted = mask; }
  uint64_t mutedChannels() const { return mixer.muted; }

  // A gain on the mix (1 = as mixed) and the stereo separation in percent (100 = as mixed, 0 =
  // mono: both sides the average of the two, up to 200 = the difference doubled). Applied to the
  // float mix before it is converted, from the next block rendered.
  void setGain(float gain) { gain_ = gain; }
  float gain() const { return gain_; }
  void setStereoSeparation(int32_t percent) { separation_ = percent < 0 ? 0 : percent > 200 ? 200 : percent; }
  int32_t stereoSeparation() const { return separation_; }

  // Moves the current song to row 0 of an order position (kept within the song), from the next
  // block rendered; the channels play on as they are. The next row reported says it was seeked
  // to. False when no song plays.
  bool seekOrder(int32_t orderPosition);

  // --- The song's own clock ----------------------------------------------------------------------

  // The song as played once through from its start (songTiming from order 0, made for this
  // player's song, rate and profile; any other is not used). With it every row is told with the
  // time the song first plays it (RowEvent::songFrame), and a move to an order position the song
  // never reaches from its start sets the clock to 0 there. Without it the clock counts the
  // frames rendered since the song started. Set it while nothing renders.
  void setSongTiming(std::shared_ptr<const SongTiming> timing) { timing_ = std::move(timing); }
  const SongTiming* songTiming() const { return timing_.get(); }

  // Output frames rendered since the song started (the end of the last block rendered).
  int64_t renderedFrames() const { return songFrame_; }

  // The song clock at output frame `frame` (counted as renderedFrames counts), in frames: the last
  // row's song time and the frames since it. For frames from the last row read on.
  int64_t songClockAt(int64_t frame) const { return rowSongFrame_ + (frame - rowFrame_); }

  // Moves the current song to `songFrame` frames into it as played from its start, with every
  // channel and voice where it would be there: from where playback is (when it has been played
  // from its start, with nothing moved, and has not yet got there), from the last state kept
  // before that frame (see setCheckpoints) when that is further on, or else from the song's start,
  // its ticks run and the voices moved on without mixing up to the block that holds that frame.
  // The next block rendered is that one, so output goes on from its first frame, up to a block
  // before `songFrame`. Rows passed over are told to the observer as skipped; the first after a
  // new start or a kept state as seeked. Returns the frame the next block starts at, or -1 when no
  // song plays.
  int64_t seekSongFrame(int64_t songFrame);

  // How the song is played (the intro's player by default); takes effect when a song is started.
  void setProfile(const PlaybackProfile& profile) { replayer.profile = &profile; }
  const PlaybackProfile& profile() const { return *replayer.profile; }

  // --- Offline rendering -------------------------------------------------------------------------

  // configureOutput(rate), allocates the buffers and starts `song`. False for a null song, a rate
  // out of range or when memory runs out.
  bool begin(Song* song, int32_t rate);

  // The next `frames` stereo frames of the song, as 16-bit PCM (left, right) or as floats on the
  // scale of 1.0 = 16-bit full scale (not clipped). Silence when nothing was begun.
  void render(int16_t* out, int64_t frames);
  void renderFloat(float* out, int64_t frames);

  // The frame the next render hands out, counted from begin: the frames handed out, and those a
  // seek passed over, less those it dropped.
  int64_t framesRendered() const { return framesHandedOut_; }

  // Moves to `songFrame` frames into the song as seekSongFrame does, then renders the block that
  // holds it, so the rows up to it have been read, and hands out from that very frame: what follows
  // is what rendering from the song's start would hand out from there, to the bit. False when
  // nothing was begun.
  bool seekExactly(int64_t songFrame);

  // Whether seekExactly(songFrame) goes on from where rendering is, without starting the song again
  // (it was played from its start, nothing moved, and has not got there yet).
  bool seekGoesOn(int64_t songFrame) const;

  // The playback state is kept every few seconds of the song as it is rendered or passed over from
  // its start (a few dozen copies at most, spaced further apart as the song goes on), so a seek
  // goes on from the last one before its frame instead of from the start. They belong to one song,
  // rate and profile, and to the channel volumes they were made with; a new song forgets them.
  // Off by default (keeping them allocates as the song plays); on, they are kept from then on.
  void setCheckpoints(bool on);
  void forgetCheckpoints();
  int checkpointCount() const { return static_cast<int>(checkpoints_.size()); }

  // A listener's volume for a channel (from 0), 0..1: 1 leaves it exactly as the song sets it.
  // Values out of range are kept within it; channels out of range are left alone.
  void setChannelVolume(int32_t channel, float volume);
  float channelVolume(int32_t channel) const;

  // Drops what was rendered but not yet handed out: the next render starts a new block, at once
  // after a move to another place in the song.
  void dropRenderedAhead();

  // The row the next tick reads and where the song then stands (order, row, speed and tempo as that
  // row sets them, song time), worked out on a copy of the playback state without touching it. Set
  // only when the next frame handed out starts with a tick that reads a row (so right after begin
  // or a move to an order position); *found tells.
  RowEvent upcomingRow(bool* found) const;

  // Ends rendering: the buffers are released and the song is no longer the current one.
  void end();

  // The state at the start of a block: the song's playback fields, the channels and the voices they
  // drive (as many as the song has), and the last row read.
  struct Checkpoint {
    int64_t frame = 0;
    Song song{};
    std::vector<Channel> channels;
    std::vector<Voice> voices;
    std::vector<Voice> fading;
    std::vector<float> tails;  // left, right for each voice
    RowEvent lastRow{};
    int64_t rowFrame = 0;
    int64_t rowSongFrame = 0;
    bool seeked = false;  // the next row read is the first after a move
  };
  // The state the next block is made from, kept in `state` (its memory used again: nothing is
  // allocated once it has held a state of this song), and put back: the block made again from
  // there is the one made before, row for row and voice for voice, whatever channels are muted and
  // whatever gain and separation shape it now. Only for the block about to be made: the song, the
  // rate and the profile must be those the state was kept with. Whoever watches hears nothing of it.
  void keepState(Checkpoint& state);
  void returnToState(const Checkpoint& state);

  // --- The state, as the block render keeps it ---------------------------------------------------
  int32_t outputRate = 44100;
  int32_t blockFrames = 0;   // 20 ms of output rounded up to a multiple of 4 frames
  int32_t ringFrames = 0;    // (ringMilliseconds / 20) × blockFrames × 2
  int16_t* ring = nullptr;   // ringFrames stereo frames of 16-bit PCM, left first
  float* mixBuffer = nullptr;  // ringFrames stereo float frames, 16-byte aligned
  int32_t writeBlock = 0;    // next block of the ring to render
  Song* currentSong = nullptr;
  Mixer mixer;
  Replayer replayer;

 private:
  template <typename Sample>
  void renderInto(Sample* out, int64_t frames);

  // Runs the tick that falls due `at` frames into the block being made, and tells the observer of
  // the row it reads (skipped: passed over by a seek).
  void runTick(int32_t at, bool skipped);
  // A block's ticks and voices, mixing nothing (a seek passing over it).
  void skipBlock();
  // The block's ticks as they fall due, with between(frame, frames) for each run of frames from
  // one tick to the next (or the block's end).
  template <typename Between>
  void tickThroughBlock(bool skipped, Between between);
  // Keeps a checkpoint at the start of the block about to be made, when one is due.
  void noteCheckpoint();
  void restoreCheckpoint(const Checkpoint& checkpoint);
  // Whether the song clock still reads the frames rendered since the song started.
  bool onSongTimeline() const;
  // Whether seekSongFrame(songFrame) goes on from the block rendered last.
  bool reachesForward(int64_t songFrame) const;
  // The song time of a row read at output frame `frame`.
  int64_t rowClock(const RowEvent& row, int64_t frame, bool seeked) const;

  void shapeOutput(float* block, int32_t frames) const;

  void* mixBufferAllocation_ = nullptr;
  float* scratch_ = nullptr;     // one block of stereo floats that muted voices are mixed into
  float gain_ = 1.0f;
  int32_t separation_ = 100;
  bool seeked_ = false;          // the next row reported is the first after a seek
  PlaybackObserver* observer_ = nullptr;
  bool metering_ = false;
  float peaks_[kVoiceCount] = {};
  BlockHook blockHook_ = nullptr;
  void* blockHookContext_ = nullptr;
  int64_t songFrame_ = 0;        // output frames rendered since the song started
  std::shared_ptr<const SongTiming> timing_;
  bool fromStart_ = true;        // played from the song's start, not moved to an order position since
  int64_t rowFrame_ = 0;         // the last row read: its output frame and its song time
  int64_t rowSongFrame_ = 0;
  RowEvent lastRow_{};
  std::vector<Checkpoint> checkpoints_;
  const Song* checkpointSong_ = nullptr;  // what they were made for
  const PlaybackProfile* checkpointProfile_ = nullptr;
  int32_t checkpointBlockFrames_ = 0;
  int64_t checkpointSpacing_ = 0;
  bool checkpointsOn_ = false;
  int64_t framesHandedOut_ = 0;
  int32_t lastBlock_ = 0;        // block handed out last by render, and how much of it is used
  int32_t lastBlockUsed_ = 0;
};

}  // namespace vantrel
