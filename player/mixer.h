// The software mixer: up to 32 voices, 32.32 fixed-point positions, linear interpolation (or, with
// float gains, nearest, cubic or windowed-sinc), forward and ping-pong loops, and per-side volume
// ramps, added into a float stereo buffer.
#pragma once

#include <cstdint>

#include "player/mix_kernels.h"
#include "player/song.h"

namespace vantrel {

constexpr int kVoiceCount = 32;

struct Voice {
  int32_t volume;               // 0..127, written by the voice update
  int32_t panning;              // 0..255
  uint32_t startOffset;         // frame at which the next trigger starts
  Sample* sample;               // null: silent
  uint8_t targetLeft;
  uint8_t targetRight;
  int32_t position;             // integer part of the read position, in frames
  uint32_t positionFraction;    // units of 2^-32 frame
  uint32_t incrementFraction;
  int32_t increment;
  // 1 forward, anything else (2) backward. With float gains the mixer writes 3 for forward once the
  // voice has gone round its loop: from then on the frames before the loop start are the loop's
  // end to the wider interpolations, not the sample's opening (a trigger writes 1 again).
  int32_t direction;
  uint8_t lastTargetLeft;
  uint8_t lastTargetRight;
  uint8_t currentLeft;
  uint8_t currentRight;
  float stepLeft;
  float stepRight;
  int32_t rampLeft;             // output frames left in the current ramp
  // Gains as floats (1.0 = full scale on that side) for the tracker profile, where 8-bit targets
  // would silence the quietest volumes; ramped by the same fields above.
  float gainLeft;
  float gainRight;
  float targetGainLeft;
  float targetGainRight;
  float lastGainLeft;
  float lastGainRight;
};

// One player's mixer: its 32 voices (pattern channel i drives voices[i]) and the ramp settings
// derived from its output rate.
struct Mixer {
  Voice voices[kVoiceCount];
  // Notes cut off by a new note on their voice, fading out over the down ramp (the tracker profile
  // only): fading[i] belongs to voices[i].
  Voice fading[kVoiceCount];
  // Ramp lengths in output frames, toward a louder gain on either side (up) and toward a quieter
  // one (down), and their reciprocals, which 8-bit volumes step by.
  int32_t rampUpLength = 128;
  int32_t rampDownLength = 128;
  float rampUpInverse = 0.0078125f;
  float rampDownInverse = 0.0078125f;
  // The inner loop to mix with; null (the default) for the fastest this machine has. Every kernel
  // gives the same output; a benchmark compares them.
  MixKernel kernel = nullptr;
  // The same for float gains, which mix in single precision; null for the fastest here.
  SingleMixKernel singleKernel = nullptr;
  // How voices with float gains read their samples; the 8-bit volumes (the intro's mixer) always
  // interpolate linearly in double precision, whatever this says. Takes effect from the next mix.
  Interpolation interpolation = Interpolation::kLinear;
  // The kernels for the other interpolations; null for the fastest here.
  SingleMixKernel nearestKernel = nullptr;
  SingleMixKernel cubicKernel = nullptr;
  SincMixKernel sincKernel = nullptr;
  // Float gains, mixed in single precision, instead of 8-bit volumes mixed in double.
  bool floatGains = false;
  // A sample that ends without a loop leaves its last value behind, dying away by tailDecay a
  // frame (1/256 of it a frame at 44.1 kHz) instead of dropping to 0 at once; tailLeft/tailRight[i]
  // hold what is left of voice i's.
  bool sampleEndsDyingAway = false;
  float tailDecay = 0.99609375f;
  float tailLeft[kVoiceCount] = {};
  float tailRight[kVoiceCount] = {};
  // Frames of dying away advanceVoices has left tail i owing (see settleTails), and whether any is.
  int64_t tailOwed[kVoiceCount] = {};
  bool tailsOwed = false;
  // When set (32 entries), each mix raises peaks[i] to the loudest voice i was, both sides added,
  // on the 16-bit scale: what level meters show. Null (the default) costs nothing.
  float* peaks = nullptr;
  // Voices whose bit is set are muted: they go on playing (so unmuting resumes them where they
  // would be) but into `scratch`, which holds at least as many stereo frames as one mix call, and
  // their peaks stay 0. A muted voice is left silent where no scratch buffer is given.
  uint32_t muted = 0;
  float* scratch = nullptr;
  // A listener's volume for each voice, 0..1 (1, the default, leaves the voice exactly as the song
  // sets it). It scales the voice's target volume, so a change glides over the usual ramp.
  float channelGain[kVoiceCount];

  Mixer();
};

// Sets the ramp lengths for `rate` from theirs at 44.1 kHz (rampUpLength = rampUpFrames × rate /
// 44100, at least 1; the same down) with their reciprocals, and the tails' decay: what opening the
// output does. 128 frames both ways is the intro's ramp.
void setMixerRate(Mixer& mixer, int32_t rate, int32_t rampUpFrames = 128, int32_t rampDownFrames = 128);

// Clears all 32 voices and sets each increment to 1 (the state right after opening the output).
void resetVoices(Mixer& mixer);

// Adds all voices, in table order, into `frames` stereo float frames (left, right) at buffer.
void mixVoices(Mixer& mixer, float* buffer, int32_t frames);

// Leaves every voice (its position, loop direction, ramps, fading notes and dying tails) exactly
// where mixVoices over the same `frames` would, without mixing anything: for passing over music
// nobody is to hear. Calls must be cut where the mixing calls would be (a ramp's volume is taken
// up again where a call ends). The tails are only counted, and worked out when a voice's next
// sample end adds to its tail or by settleTails; mixVoices settles them before it mixes.
void advanceVoices(Mixer& mixer, int32_t frames);

// Brings the tails advanceVoices left owing up to date: each then holds what mixVoices would have
// left it.
void settleTails(Mixer& mixer);

// Rounds (half to even), clamps and stores 2 × frames values as 16-bit PCM.
void convertToPcm16(int16_t* destination, const float* source, int32_t frames);

}  // namespace vantrel
