// Audio output: the output rate and block sizes, the 16-bit ring the device loops and the float
// mixing buffer, the tempo, the block render that advances the song tick by tick between mixing
// runs, and playback through a device with the feeder that refills each block of the ring once the
// device has played it.
//
// Call order of a program:
//   setOutputDevice(device)  the device the output plays through (the program owns it);
//   openOutput(rate):        check the module source, open the device, then configureOutput(rate);
//   startPlayback(song):     stopPlayback(song); reset a device still looping an old ring;
//                            resetPlayback(song); allocateRing(); allocateMixBuffer(); fillRing();
//                            hand `ring` to the device; start the feeder thread, which calls
//                            renderBlock() for each block the device has finished playing;
//   stopPlayback(song):      stop and join the feeder; releaseMixBuffer(); currentSong = nullptr
//                            (the device goes on looping the ring until closeOutput);
//   closeOutput():           reset and close the device; releaseRing().
// Without the feeder thread (setFeederThread(false)) the caller polls with feedOnce() instead.
// An offline renderer (see player/render.h) does configureOutput, resetPlayback, allocateRing,
// allocateMixBuffer, then calls renderBlock() and copies each finished block out of `ring`.
#pragma once

#include <atomic>
#include <cstdint>

#include "player/song.h"

namespace platform {
class AudioDevice;
}

// Output frames per second; 44 100 in the program.
extern int32_t outputRate;
// Half the ring's length in milliseconds: the ring holds twice this much audio.
constexpr int32_t ringMilliseconds = 1000;
// 20 ms of output, rounded up to a multiple of 4 frames (884 at 44 100 Hz).
extern int32_t blockFrames;
// (ringMilliseconds / 20) × blockFrames × 2: 88 400 frames, 100 blocks at 44 100 Hz.
extern int32_t ringFrames;
// ringFrames stereo frames of 16-bit PCM, left first; what the device plays.
extern int16_t* ring;
// ringFrames stereo float frames, 16-byte aligned; block b uses frames b × blockFrames onwards.
extern float* mixBuffer;
// Next block of the ring to render.
extern int32_t writeBlock;
// Song being played; null when stopped.
extern Song* currentSong;

// Output rates the player accepts; outside this range the block and ramp sizes degenerate.
constexpr int32_t minimumOutputRate = 8000;
constexpr int32_t maximumOutputRate = 384000;

// Blocks in the ring (ringFrames / blockFrames).
int32_t blockCount();

// Sets the rate and the derived sizes, the mixer's ramp, and clears the voices (everything opening
// the device does besides the device). False, changing nothing, for a rate out of range.
bool configureOutput(int32_t rate);

// Sets the song's bpm and samplesPerTick: 1000 / (bpm × 0.4) × rate × 0.001 output frames.
void setTempo(Song* song, int32_t bpm);

// Resets the song's playback fields, its tempo and the channel table, and makes it the current
// song. False, doing nothing, for a null song.
bool resetPlayback(Song* song);

// The zero-filled ring and float buffer for the configured sizes (any old ones are released).
// False when memory runs out.
bool allocateRing();
bool allocateMixBuffer();
void releaseRing();
void releaseMixBuffer();

// Renders every block of the ring once, from block 0, so writeBlock is 0 again afterwards.
void fillRing();

// Renders block writeBlock of the ring: ticks the current song whenever a tick falls due, mixes
// the voices between ticks, converts the block to 16-bit PCM and advances writeBlock.
void renderBlock();

// Called with a block's index each time renderBlock has finished it, on the thread that rendered
// it (the feeder thread, or the caller of startPlayback for the first fill of the ring). Lets a
// tool note where the song and the voices stand at the end of each block, to show when the device
// reaches that block. Null (the default) for none. Set it only while no feeder thread runs.
using BlockObserver = void (*)(int32_t block);
void setBlockObserver(BlockObserver observer);

// --- Playback through a device ------------------------------------------------------------------

// The device the output plays through, or null. Installing another device closes an open output.
extern platform::AudioDevice* outputDevice;
void setOutputDevice(platform::AudioDevice* device);

// Checks that the module source is complete (failing at once, without touching the device, when
// it is not), closes any output left open, opens the device at `rate` and configures the sizes.
// False on any failure; outputError() then says what failed.
bool openOutput(int32_t rate);
const char* outputError();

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
void setFeederThread(bool enabled);

// One poll of the feeder: asks the device how far it has played and renders every block it has
// finished with, stopping in front of the block being played. Returns the blocks rendered. Does
// nothing (0) while a feeder thread runs or nothing plays.
int32_t feedOnce();

// The feeder thread's body: polls every 5 ms until stopRequested.
void feederLoop();

// True while a feeder thread has been started and not yet joined (for checks at exit).
bool feederThreadRunning();

// Frames the device has played since playback started, counted in 64 bits from its 32-bit byte
// counter (which wraps after about 6.8 hours at 44 100 Hz).
uint64_t outputFramesPlayed();

// The flags the main thread and the feeder thread share (and nothing else while playback runs).
extern std::atomic<bool> stopRequested;   // set to end the feeder thread
extern std::atomic<bool> feederBusy;      // true while the feeder renders a block
extern std::atomic<bool> feederFinished;  // true when no feeder thread runs
