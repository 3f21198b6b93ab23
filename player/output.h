// Audio output state that does not depend on a device: the output rate and block sizes, the
// 16-bit ring and the float mixing buffer, the tempo, and the block render that advances the
// song tick by tick between mixing runs.
//
// Intended call order. A device-backed player (real time) does:
//   openOutput(rate):      check the module source, open the device, then configureOutput(rate).
//   startPlayback(song):   stopPlayback(song); resetPlayback(song); allocateRing();
//                          allocateMixBuffer(); hand `ring` to the device (looping, prepared);
//                          fillRing(); start the device; start the feeder thread, which calls
//                          renderBlock() for each block the device has finished playing.
//   stopPlayback(song):    stop and join the feeder; releaseMixBuffer(); unprepare the ring;
//                          currentSong = nullptr.
//   closeOutput():         reset and close the device; releaseRing().
// An offline renderer (see player/render.h) does configureOutput, resetPlayback, allocateRing,
// allocateMixBuffer, then calls renderBlock() and copies each finished block out of `ring`.
#pragma once

#include <cstdint>

#include "player/song.h"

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
