#include "player/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "player/mix_kernels.h"

namespace vantrel {

namespace {

// The single-precision value nearest to 1/255: a volume byte times this is the gain.
constexpr float kVolumeScale = 0.003921569f;

// The gain of every volume byte, rounded to float once. Reading gains from a table also keeps the
// rounding where it belongs: an optimiser that sees `float(v * scale)` next to its use may carry
// the unrounded double along (GCC 12's vectoriser does at -O2), and the output would then depend
// on the build type.
struct GainTable {
  float gain[256];
  GainTable() {
    for (int v = 0; v < 256; ++v) gain[v] = static_cast<float>(v * static_cast<double>(kVolumeScale));
  }
};
const GainTable gains;

float gainOf(uint8_t volume) { return gains.gain[volume]; }

// A ramp's end volume, back from a gain. Float error can take a ramp toward 0 slightly below it
// (or toward 255 slightly above), which must not wrap around in the byte.
uint8_t volumeOf(float gain) {
  const double v = std::nearbyint(static_cast<double>(gain) * 255.0);
  if (!(v > 0.0)) return 0;
  if (v > 255.0) return 255;
  return static_cast<uint8_t>(v);
}

// Forward: 1, or 3 once a voice with float gains has gone round its loop.
constexpr int32_t kForwardLooped = 3;
inline bool movesForward(const Voice& v) { return v.direction == 1 || v.direction == kForwardLooped; }

inline uint64_t packPosition(const Voice& v) {
  return static_cast<uint64_t>(static_cast<uint32_t>(v.position)) << 32 | v.positionFraction;
}

inline void storePosition(Voice& v, uint64_t p) {
  v.position = static_cast<int32_t>(static_cast<uint32_t>(p >> 32));
  v.positionFraction = static_cast<uint32_t>(p);
}

// Where a silent voice would be after n frames: it adds nothing (every product is a zero), so only
// its position moves. After the first step every position is even-or-odd alike, so the rest of the
// steps add the step with its lowest bit cleared.
uint64_t skipSteady(uint64_t p, uint64_t step, int32_t n) {
  if (n <= 0) return p;
  return (p & ~uint64_t{1}) + step + static_cast<uint64_t>(n - 1) * (step & ~uint64_t{1});
}

// Mixes n frames at constant gains. With Peaks, the largest sample magnitude read is kept in
// `peak`.
template <bool Peaks>
uint64_t mixSteady(MixKernel kernel, float* out, const int16_t* data, uint64_t p, uint64_t step, int32_t n,
                   float gL, float gR, double& peak) {
  return kernel(out, data, p, step, n, nullptr, nullptr, gL, gR, Peaks ? &peak : nullptr);
}

// Mixes n frames while the gains glide: each frame's gain is the one before plus the step, rounded
// to float; the gains after the last step are handed back. The gains are worked out first, then
// the frames are mixed with them as any run is.
template <bool Peaks>
uint64_t mixRamp(MixKernel kernel, float* out, const int16_t* data, uint64_t p, uint64_t step, int32_t n, float& gL,
                 float& gR, float stepL, float stepR, double& peak) {
  constexpr int32_t kChunk = 256;
  float left[kChunk];
  float right[kChunk];
  while (n > 0) {
    const int32_t m = n < kChunk ? n : kChunk;
    // A float sum worked out in double and rounded to float is the float sum, rounded once (double
    // holds more than twice a float's digits), so the chain adds in float, in registers.
    float l = gL;
    float r = gR;
    for (int32_t k = 0; k < m; ++k) {
      left[k] = l;
      right[k] = r;
      l += stepL;
      r += stepR;
    }
    gL = l;
    gR = r;
    p = kernel(out, data, p, step, m, left, right, 0.0f, 0.0f, Peaks ? &peak : nullptr);
    out += 2 * m;
    n -= m;
  }
  return p;
}

// With float gains (single precision): frame k of the run has the run's first gain plus k steps,
// so no frame waits for the one before; the gains after the run are handed back. `read` mixes a
// run as a single-precision kernel does, from the voice's sample.
template <bool Peaks, typename Read>
uint64_t mixRampSingle(const Read& read, float* out, uint64_t p, uint64_t step, int32_t n, float& gL, float& gR,
                       float stepL, float stepR, double& peak) {
  p = read(out, p, step, n, gL, gR, stepL, stepR, Peaks ? &peak : nullptr);
  gL = gL + static_cast<float>(n) * stepL;
  gR = gR + static_cast<float>(n) * stepR;
  return p;
}

// Frames until the position leaves [S, E) in the current direction, if that happens within
// `remaining` frames; otherwise -1.
int64_t framesToEdge(const Voice& v, uint64_t p, uint64_t loopStart, uint64_t loopEnd, int32_t remaining) {
  const bool forward = movesForward(v);
  const int64_t d = forward ? static_cast<int64_t>((loopEnd << 32) - p) : static_cast<int64_t>(p - (loopStart << 32));
  // At or beyond the edge already (a run that fell a few units of 2^-32 short of it can leave
  // the position there): the edge is now, so nothing is read outside the loop.
  if (d <= 0) return 0;
  if ((static_cast<uint64_t>(d) >> 32) >= (uint64_t{1} << 24)) return -1;
  // Out of reach without dividing: a frame moves less than the whole increment plus one.
  const uint64_t whole = static_cast<uint32_t>(v.increment);
  const uint64_t reach = static_cast<uint64_t>(remaining) * (whole + 1);
  if ((static_cast<uint64_t>(d) >> 32) >= reach) return -1;
  // The divisor keeps the whole increment: in 32 bits an increment of 256 or more would wrap.
  const uint64_t divisor = whole << 24 | v.incrementFraction >> 8;
  if (divisor == 0) return -1;  // a standing voice never reaches the edge
  const uint64_t numerator = static_cast<uint64_t>(d) >> 8;
  uint64_t n = (numerator + divisor - 1) / divisor;
  // Moving forward and still below the edge, a run takes at least one frame: otherwise a position
  // less than 256 units below the end would give empty runs that never get there.
  if (n == 0 && forward) n = 1;
  return n <= static_cast<uint64_t>(remaining) ? static_cast<int64_t>(n) : -1;
}

// Forward loop: back by the loop length until inside; the same as repeated subtraction, without
// the repetition. Counted signed, so a position a hair short of the end lands a hair before the
// start instead of wrapping around the 32-bit range.
void wrapForward(Voice& v, int64_t loopStart, int64_t loopLength) {
  const int64_t loopEnd = loopStart + loopLength;
  int64_t position = static_cast<int64_t>(v.position) - loopLength;
  if (position >= loopEnd) position = loopStart + (position - loopEnd) % loopLength;
  v.position = static_cast<int32_t>(position);
}

// Ping-pong loop: mirror at the edge crossed (at the edge minus 2^-33), alternating with the
// other edge until inside. A mirror at each end is a shift by twice the loop, which is taken in
// one step first so a long way past the edge costs no more than a short one.
void reflect(Voice& v, int64_t loopStart, int64_t loopEnd) {
  const int64_t s = loopStart * (int64_t{1} << 32);
  const int64_t e = loopEnd * (int64_t{1} << 32);
  const int64_t twice = 2 * (e - s);
  // The packed 64-bit position read as signed: an integer part of -1 stays below the start.
  int64_t p = static_cast<int64_t>(packPosition(v));
  if (movesForward(v)) {
    if (p >= e + twice) p -= ((p - e) / twice) * twice;
    p = 2 * e - p - 1;
    v.direction = 2;
    while (p < s) {
      p = 2 * s - p - 1;
      v.direction = 1;
      if (p < e) break;
      p = 2 * e - p - 1;
      v.direction = 2;
    }
  } else {
    if (p < s - twice) p += ((s - 1 - p) / twice) * twice;
    p = 2 * s - p - 1;
    v.direction = 1;
    while (p >= e) {
      p = 2 * e - p - 1;
      v.direction = 2;
      if (p >= s) break;
      p = 2 * s - p - 1;
      v.direction = 1;
    }
  }
  storePosition(v, static_cast<uint64_t>(p));
}

// --- Interpolations that read beyond the pair around the position ------------------------------

// How a voice's sample reads at frames outside its data, for kernels that read several frames on
// either side of the position: what the voice would hear there. Past a loop's end come the loop's
// first frames; before the loop's start, once the voice has gone round the loop, its last frames
// (as if the loop had been playing all along: a loop shorter than the kernel's reach does not
// bring back the frames before it on the passes just after the first). A ping-pong loop mirrors
// as the voice's turns do, about the end (whose guard frame repeats the last frame) and about the
// start: frames S .. E − 1, E − 1 (the guard), E − 1 .. S + 1, and round again. Before the sample's
// start, silence; past the end of a sample without a loop, silence, or with `holdLast` its last
// value, which is where the mixer leaves it sounding.
struct Reach {
  const int16_t* data;
  int64_t length;
  int64_t loopStart;
  int64_t loopEnd;  // the length without a loop
  bool looping;
  bool pingPong;
  bool looped;  // the voice has gone round the loop
  bool holdLast;
  // Frames whose data is what the voice hears there: reading inside [low, high] needs no copy. The
  // zero frame before the data is silence, the guard frame at the loop end the loop's next frame,
  // and the padding after a sample without a loop silence.
  int64_t low;
  int64_t high;

  // Writes what the voice hears at frames from .. from + count − 1 to `out`.
  void copy(int64_t from, int64_t count, int16_t* out) const {
    int64_t j = from;
    const int64_t end = from + count;
    while (j < end) {
      if (!looping || (!looped && j < loopStart)) {
        // The sample as it is: silence before it, its frames, then silence or its last value.
        const int64_t stop = looping ? std::min(end, loopStart) : end;
        for (; j < stop && j < 0; ++j) *out++ = 0;
        const int64_t frames = std::min(stop, looping ? loopStart : length) - j;
        if (frames > 0) {
          std::copy(data + j, data + j + frames, out);
          out += frames;
          j += frames;
        }
        const int16_t after = holdLast && length > 0 ? data[length - 1] : int16_t{0};
        for (; j < stop; ++j) *out++ = after;
        continue;
      }
      // Inside the loop or beyond it (or before it, once gone round): one period of the loop, or
      // of the loop there and back, repeating; found once, then followed frame by frame.
      const int64_t span = loopEnd - loopStart;
      const int64_t period = pingPong ? 2 * span : span;
      int64_t u = (j - loopStart) % period;
      if (u < 0) u += period;
      const int64_t stop = j < loopStart ? std::min(end, loopStart) : end;
      for (; j < stop; ++j) {
        *out++ = data[u < span ? loopStart + u : u == span ? loopEnd - 1 : loopStart + period - u];
        if (++u == period) u = 0;
      }
    }
  }
};

Reach reachOf(const Voice& v, const Sample& sample, bool looping, bool holdLast) {
  Reach r{};
  r.data = sample.data;
  r.length = sample.length;
  r.loopStart = sample.loopStart;
  r.loopEnd = static_cast<int64_t>(sample.loopStart) + sample.loopLength;
  r.looping = looping;
  r.pingPong = looping && (sample.loopMode & kLoopPingPong) != 0;
  r.looped = looping && v.direction != 1;
  r.holdLast = holdLast && !looping;
  r.low = r.looped ? r.loopStart : -1;
  r.high = looping ? r.loopEnd : (r.holdLast ? r.length - 1 : r.length + 7);
  return r;
}

// The kernel for one interpolation that reads `before` frames before the position's frame and
// `after` frames after it.
struct WideKernel {
  SingleMixKernel single;   // cubic
  const SincTable* table;   // sinc, with its kernel
  SincMixKernel sinc;
  int32_t before;
  int32_t after;
  uint64_t operator()(float* out, const int16_t* data, uint64_t p, uint64_t step, int32_t n, float gL, float gR,
                      float sL, float sR, double* peak) const {
    return table != nullptr ? sinc(*table, out, data, p, step, n, gL, gR, sL, sR, peak)
                            : single(out, data, p, step, n, gL, gR, sL, sR, peak);
  }
};

// Where frame k of a run from p is read: the kernels' series, frame 0 at p itself.
inline uint64_t runPosition(uint64_t p, uint64_t step, int32_t k) {
  return k == 0 ? p : (p & ~uint64_t{1}) + step + static_cast<uint64_t>(k - 1) * (step & ~uint64_t{1});
}

inline int64_t frameOf(uint64_t p) { return static_cast<int32_t>(static_cast<uint32_t>(p >> 32)); }

// Frames copied at a time for reading outside the data.
constexpr int32_t kCopyFrames = 4096;

// Mixes n frames of a run, reading through `reach` where the frames read leave the data that
// holds what the voice hears: those frames read from a copy of what it hears there.
uint64_t mixCopied(const WideKernel& kernel, const Reach& reach, float* out, uint64_t p, uint64_t step, int32_t n,
                   float& gL, float& gR, float sL, float sR, double* peak) {
  int16_t copy[kCopyFrames];
  const uint64_t magnitude = static_cast<int64_t>(step) < 0 ? 0 - step : step;
  const int64_t reachFrames = kernel.before + kernel.after + 2;
  const int64_t perFrame = static_cast<int64_t>(magnitude >> 32) + 1;
  while (n > 0) {
    const int64_t fit = (kCopyFrames - reachFrames) / perFrame + 1;
    const int32_t m = static_cast<int32_t>(std::max<int64_t>(1, std::min<int64_t>(n, fit)));
    const int64_t first = frameOf(p);
    const int64_t last = frameOf(runPosition(p, step, m - 1));
    const int64_t from = std::min(first, last) - kernel.before;
    const int64_t count = std::max(first, last) + kernel.after - from + 1;
    reach.copy(from, count, copy);
    // The copy's frame 0 is frame `from`: the position moves down by as much, its fraction
    // (all the kernel weighs by) unchanged.
    const uint64_t shift = static_cast<uint64_t>(from) << 32;
    p = kernel(out, copy, p - shift, step, m, gL, gR, sL, sR, peak) + shift;
    gL = gL + static_cast<float>(m) * sL;
    gR = gR + static_cast<float>(m) * sR;
    out += 2 * m;
    n -= m;
  }
  return p;
}

// A run of a wide interpolation: straight from the data where every frame read lies inside it,
// through a copy near the edges where they do not.
uint64_t mixWide(const WideKernel& kernel, const Reach& reach, float* out, uint64_t p, uint64_t step, int32_t n,
                 float gL, float gR, float sL, float sR, double* peak) {
  const bool backward = static_cast<int64_t>(step) < 0;
  const int64_t lowest = reach.low + kernel.before;    // the lowest frame whose reads stay inside
  const int64_t highest = reach.high - kernel.after;   // and the highest
  // The first frame of the run for which `pred` holds, for a `pred` that holds from some frame on.
  const auto firstWhere = [&](auto pred) {
    int32_t a = 0, b = n;
    while (a < b) {
      const int32_t m = a + (b - a) / 2;
      if (pred(frameOf(runPosition(p, step, m)))) {
        b = m;
      } else {
        a = m + 1;
      }
    }
    return a;
  };
  int32_t start, end;
  if (!backward) {
    start = firstWhere([&](int64_t i) { return i >= lowest; });
    end = firstWhere([&](int64_t i) { return i > highest; });
  } else {
    start = firstWhere([&](int64_t i) { return i <= highest; });
    end = firstWhere([&](int64_t i) { return i < lowest; });
  }
  if (end < start) end = start;
  if (start > 0) p = mixCopied(kernel, reach, out, p, step, start, gL, gR, sL, sR, peak);
  if (end > start) {
    p = kernel(out + 2 * start, reach.data, p, step, end - start, gL, gR, sL, sR, peak);
    gL = gL + static_cast<float>(end - start) * sL;
    gR = gR + static_cast<float>(end - start) * sR;
  }
  if (end < n) p = mixCopied(kernel, reach, out + 2 * end, p, step, n - end, gL, gR, sL, sR, peak);
  return p;
}

// Adds what is left of an ended sample's last value, dying away, to `frames` frames; below a
// hundredth of a 16-bit step it is gone.
void mixTail(float decay, float& left, float& right, float* out, int32_t frames) {
  float l = left;
  float r = right;
  for (int32_t k = 0; k < frames; ++k) {
    out[2 * k] += l;
    out[2 * k + 1] += r;
    l *= decay;
    r *= decay;
  }
  const bool gone = std::fabs(l) < 0.01f && std::fabs(r) < 0.01f;
  left = gone ? 0.0f : l;
  right = gone ? 0.0f : r;
}

// How far a tail dies away between looks at whether it is gone yet.
constexpr int32_t kTailStride = 32;

// The same tail dying away over `frames` frames without adding it anywhere: the same products, so
// it is left exactly as mixTail leaves it. A value only shrinks, so once both sides are below the
// hundredth of a step that mixTail lets go of, the tail is known to end the call gone.
void decayTail(float decay, float& left, float& right, int32_t frames) {
  float l = left;
  float r = right;
  for (int32_t k = 0; k < frames; k += kTailStride) {
    if (std::fabs(l) < 0.01f && std::fabs(r) < 0.01f) break;
    const int32_t m = frames - k < kTailStride ? frames - k : kTailStride;
    for (int32_t j = 0; j < m; ++j) {
      l *= decay;
      r *= decay;
    }
  }
  const bool gone = std::fabs(l) < 0.01f && std::fabs(r) < 0.01f;
  left = gone ? 0.0f : l;
  right = gone ? 0.0f : r;
}

// Whether a tail whose larger side is `magnitude` is certainly below a hundredth of a step after
// `frames` frames of dying away: each product rounds by at most 2^-24 of itself, so it is at most
// magnitude × (decay × (1 + 2^-24))^frames (worked out in double, with a margin).
bool certainlyGone(float magnitude, int64_t frames, float decay) {
  const double perFrame = std::log(static_cast<double>(decay) * (1.0 + 1.0 / 16777216.0));
  return std::log(static_cast<double>(magnitude)) + static_cast<double>(frames) * perFrame < std::log(0.01) - 1e-3;
}

// Brings tail i up to date with the frames of dying away advanceVoices has left owing. A tail
// only shrinks, so it is let go at some call's end between exactly when it is below a hundredth
// of a step at the end of them all, and is otherwise the product of every frame's step: where the
// calls were cut makes no difference, and a tail nobody looks at in between costs nothing.
void settleTail(Mixer& mixer, int i) {
  const int64_t frames = mixer.tailOwed[i];
  mixer.tailOwed[i] = 0;
  float& left = mixer.tailLeft[i];
  float& right = mixer.tailRight[i];
  if (frames == 0 || (left == 0.0f && right == 0.0f)) return;
  if (certainlyGone(std::max(std::fabs(left), std::fabs(right)), frames, mixer.tailDecay)) {
    left = 0.0f;
    right = 0.0f;
    return;
  }
  decayTail(mixer.tailDecay, left, right, static_cast<int32_t>(frames));
}

// A volume byte scaled by a listener's channel gain below 1.
uint8_t scaledVolume(uint8_t volume, float gain) {
  return static_cast<uint8_t>(std::lround(static_cast<double>(volume) * static_cast<double>(gain)));
}

// Mixes a voice into `buffer`, or with Dry moves it on as mixing would without touching any buffer
// (every position comes out of the kernels as skipSteady works it out, and the gains and tails
// take the same steps).
template <bool Peaks, bool FloatGains, bool Dry>
void mixVoice(Mixer& mixer, Voice& v, float* buffer, int32_t frames, float* voicePeak, int voiceIndex = -1) {
  const MixKernel kernel = mixer.kernel != nullptr ? mixer.kernel : mixKernel();
  const SingleMixKernel singleKernel = mixer.singleKernel != nullptr ? mixer.singleKernel : mixKernelSingle();
  const Sample& sample = *v.sample;
  const uint64_t loopStart = sample.loopStart;
  const uint64_t loopLength = sample.loopLength;
  // An unlooped sample ends, with float gains, on its last frame: from there its last value dies
  // away (see mixTail) rather than being drawn down to the zero after it.
  const bool looped = (sample.loopMode & (kLoopForward | kLoopPingPong)) && loopLength > 0;
  const bool tailEnd = mixer.sampleEndsDyingAway && voiceIndex >= 0 && !looped && loopStart + loopLength > 1;
  const uint64_t loopEnd = loopStart + loopLength - (tailEnd ? 1 : 0);
  const uint64_t increment = static_cast<uint64_t>(static_cast<uint32_t>(v.increment)) << 32 | v.incrementFraction;
  float* out = buffer;
  int32_t remaining = frames;
  // The listener's gain for the channel, on the targets the ramps glide to (not on fading notes,
  // which glide to silence).
  const float channelGain = voiceIndex >= 0 ? mixer.channelGain[voiceIndex] : 1.0f;
  const bool scaled = channelGain != 1.0f;
  // Only a ping-pong loop runs backward; a voice left moving backward on any other sample would
  // never meet its edge.
  if (!(sample.loopMode & kLoopPingPong) && !(looped && v.direction == kForwardLooped)) v.direction = 1;

  // How the voice reads its sample: the intro's voices always linearly (above); with float gains,
  // as the mixer is set. Nearest and linear read only the pair around the position, which the
  // guard frame keeps inside the data; cubic and sinc read further on either side (see mixWide).
  const Interpolation interpolation = FloatGains ? mixer.interpolation : Interpolation::kLinear;
  SingleMixKernel pairKernel = singleKernel;
  if (interpolation == Interpolation::kNearest) {
    pairKernel = mixer.nearestKernel != nullptr ? mixer.nearestKernel : mixKernelNearest();
  }
  WideKernel wide{};
  const bool wideReading = interpolation == Interpolation::kCubic || interpolation == Interpolation::kSinc;
  if (interpolation == Interpolation::kCubic) {
    wide.single = mixer.cubicKernel != nullptr ? mixer.cubicKernel : mixKernelCubic();
    wide.before = 1;
    wide.after = 2;
  } else if (interpolation == Interpolation::kSinc) {
    // The increment holds for the whole call, and with it the kernel's width.
    wide.table = &sincTableFor(increment);
    wide.sinc = mixer.sincKernel != nullptr ? mixer.sincKernel : mixKernelSinc();
    wide.before = sincBefore(*wide.table);
    wide.after = sincAfter(*wide.table);
  }
  const auto read = [&](float* o, uint64_t q, uint64_t st, int32_t m, float a, float b, float c, float d,
                        double* pk) {
    if (wideReading) return mixWide(wide, reachOf(v, sample, looped, tailEnd), o, q, st, m, a, b, c, d, pk);
    return pairKernel(o, sample.data, q, st, m, a, b, c, d, pk);
  };

  const bool forwardLoop = (sample.loopMode & kLoopForward) && loopLength > 0;
  for (;;) {
    uint64_t p = packPosition(v);
    // A short forward loop that the voice has gone round, read by a wide kernel, is mixed straight
    // through as many passes as the run takes (the frames past the loop's end come from a copy, as
    // the voice hears them), and the position is brought back into the loop afterwards: one kernel
    // run instead of a run and two copies at every pass.
    const bool throughLoop = wideReading && forwardLoop && v.direction == kForwardLooped &&
                             (static_cast<uint64_t>(remaining) * increment >> 32) >= 2 * loopLength;
    const int64_t toEdge = throughLoop ? -1 : framesToEdge(v, p, loopStart, loopEnd, remaining);
    const int32_t nLoop = toEdge >= 0 ? static_cast<int32_t>(toEdge) : remaining;
    int32_t n = nLoop;

    if (FloatGains) {
      const float targetL = scaled ? v.targetGainLeft * channelGain : v.targetGainLeft;
      const float targetR = scaled ? v.targetGainRight * channelGain : v.targetGainRight;
      if (!(v.rampLeft > 0 && targetL == v.lastGainLeft && targetR == v.lastGainRight)) {
        v.lastGainLeft = targetL;
        v.lastGainRight = targetR;
        const float dL = targetL - v.gainLeft;
        const float dR = targetR - v.gainRight;
        const int32_t length = dL < 0.0f || dR < 0.0f ? mixer.rampDownLength : mixer.rampUpLength;
        v.stepLeft = dL / static_cast<float>(length);
        v.stepRight = dR / static_cast<float>(length);
        v.rampLeft = (dL != 0.0f || dR != 0.0f) ? length : 0;
      }
    } else {
      const uint8_t targetL = scaled ? scaledVolume(v.targetLeft, channelGain) : v.targetLeft;
      const uint8_t targetR = scaled ? scaledVolume(v.targetRight, channelGain) : v.targetRight;
      if (!(v.rampLeft > 0 && targetL == v.lastTargetLeft && targetR == v.lastTargetRight)) {
        v.lastTargetLeft = targetL;
        v.lastTargetRight = targetR;
        const int dL = targetL - v.currentLeft;
        const int dR = targetR - v.currentRight;
        const bool down = dL < 0 || dR < 0;
        const float inverse = down ? mixer.rampDownInverse : mixer.rampUpInverse;
        v.stepLeft = dL != 0 ? static_cast<float>(dL * static_cast<double>(kVolumeScale) * inverse) : 0.0f;
        v.stepRight = dR != 0 ? static_cast<float>(dR * static_cast<double>(kVolumeScale) * inverse) : 0.0f;
        v.rampLeft = (dL != 0 || dR != 0) ? (down ? mixer.rampDownLength : mixer.rampUpLength) : 0;
      }
    }
    const bool ramping = v.rampLeft > 0;
    if (ramping && n > v.rampLeft) n = v.rampLeft;

    const uint64_t step = movesForward(v) ? increment : 0 - increment;
    float gL = FloatGains ? v.gainLeft : gainOf(v.currentLeft);
    float gR = FloatGains ? v.gainRight : gainOf(v.currentRight);
    double peak = 0.0;
    float loudestGain = gL + gR;
    if (n > 0) {
      // A sample of length 0 has no data; it always meets the edge after 0 frames.
      if (ramping) {
        if constexpr (Dry) {
          p = skipSteady(p, step, n);
          if (FloatGains) {
            gL = gL + static_cast<float>(n) * v.stepLeft;
            gR = gR + static_cast<float>(n) * v.stepRight;
          } else if (v.rampLeft > n) {
            // The chain mixRamp adds up, frame by frame in float; needed only where the ramp goes
            // on past this run (at its end the volumes become its targets).
            for (int32_t k = 0; k < n; ++k) {
              gL += v.stepLeft;
              gR += v.stepRight;
            }
          }
        } else {
          p = FloatGains ? mixRampSingle<Peaks>(read, out, p, step, n, gL, gR, v.stepLeft, v.stepRight, peak)
                         : mixRamp<Peaks>(kernel, out, sample.data, p, step, n, gL, gR, v.stepLeft, v.stepRight, peak);
        }
        v.rampLeft -= n;
        if (FloatGains) {
          v.gainLeft = v.rampLeft == 0 ? v.lastGainLeft : gL;
          v.gainRight = v.rampLeft == 0 ? v.lastGainRight : gR;
        } else if (v.rampLeft == 0) {
          // The ramp is over: the volumes are now its targets, which is what every later run
          // assumes. Rounding the glided gain instead could leave a short loop's small step
          // rounding back to where it started, run after run, and the voice stuck short of its
          // target for good.
          v.currentLeft = v.lastTargetLeft;
          v.currentRight = v.lastTargetRight;
        } else {
          v.currentLeft = volumeOf(gL);
          v.currentRight = volumeOf(gR);
        }
        loudestGain = std::max(loudestGain, gL + gR);
      } else {
        if (Dry || (gL == 0.0f && gR == 0.0f)) {
          p = skipSteady(p, step, n);
        } else if (FloatGains) {
          p = read(out, p, step, n, gL, gR, 0.0f, 0.0f, Peaks ? &peak : nullptr);
        } else {
          p = mixSteady<Peaks>(kernel, out, sample.data, p, step, n, gL, gR, peak);
        }
      }
      if constexpr (Peaks) *voicePeak = std::max(*voicePeak, static_cast<float>(peak * loudestGain));
    }
    storePosition(v, p);
    if constexpr (!Dry) out += 2 * n;
    remaining -= n;
    if (throughLoop && static_cast<int64_t>(p >> 32) >= static_cast<int64_t>(loopEnd)) {
      wrapForward(v, static_cast<int64_t>(loopStart), static_cast<int64_t>(loopLength));
    }

    if (toEdge < 0 || n < nLoop) {
      // The run ended before the edge: at the end of the call, or where the ramp ended.
      if (remaining > 0 && n < nLoop) continue;
      return;
    }

    if (forwardLoop) {
      wrapForward(v, static_cast<int64_t>(loopStart), static_cast<int64_t>(loopLength));
      if (FloatGains) v.direction = kForwardLooped;
    } else if ((sample.loopMode & kLoopPingPong) && loopLength > 0) {
      reflect(v, static_cast<int64_t>(loopStart), static_cast<int64_t>(loopEnd));
      if (FloatGains && v.direction == 1) v.direction = kForwardLooped;
    } else {
      if (tailEnd && sample.data != nullptr) {
        // The sample's last value goes on sounding, dying away.
        const float last = static_cast<float>(sample.data[loopEnd]);
        // What is left of the voice's earlier tail, as of the end of this call, takes the new one.
        if constexpr (Dry) settleTail(mixer, voiceIndex);
        float& left = mixer.tailLeft[voiceIndex];
        float& right = mixer.tailRight[voiceIndex];
        left += last * (FloatGains ? v.gainLeft : gainOf(v.currentLeft));
        right += last * (FloatGains ? v.gainRight : gainOf(v.currentRight));
        if constexpr (Dry) {
          mixer.tailOwed[voiceIndex] += remaining;
        } else {
          mixTail(mixer.tailDecay, left, right, out, remaining);
        }
      }
      v.sample = nullptr;
      v.position = 0;
      v.positionFraction = 0;
      return;
    }
    if (remaining <= 0) return;
  }
}

}  // namespace

Mixer::Mixer() { std::fill(std::begin(channelGain), std::end(channelGain), 1.0f); }

void setMixerRate(Mixer& mixer, int32_t rate, int32_t rampUpFrames, int32_t rampDownFrames) {
  // At least one frame: a zero length would make every ramp endless and its step infinite.
  mixer.rampUpLength = static_cast<int32_t>(std::max<int64_t>(1, int64_t{rampUpFrames} * rate / 44100));
  mixer.rampDownLength = static_cast<int32_t>(std::max<int64_t>(1, int64_t{rampDownFrames} * rate / 44100));
  mixer.rampUpInverse = 1.0f / static_cast<float>(mixer.rampUpLength);
  mixer.rampDownInverse = 1.0f / static_cast<float>(mixer.rampDownLength);
  mixer.tailDecay = rate > 0 ? static_cast<float>(std::pow(255.0 / 256.0, 44100.0 / rate)) : 0.0f;
}

void resetVoices(Mixer& mixer) {
  std::memset(static_cast<void*>(mixer.voices), 0, sizeof mixer.voices);
  std::memset(static_cast<void*>(mixer.fading), 0, sizeof mixer.fading);
  std::fill(std::begin(mixer.tailLeft), std::end(mixer.tailLeft), 0.0f);
  std::fill(std::begin(mixer.tailRight), std::end(mixer.tailRight), 0.0f);
  std::fill(std::begin(mixer.tailOwed), std::end(mixer.tailOwed), int64_t{0});
  mixer.tailsOwed = false;
  for (Voice& v : mixer.voices) v.increment = 1;
}

namespace {

// Every voice in table order, mixed into `buffer` or, with Dry, moved on as mixing would.
template <bool Dry>
void mixAll(Mixer& mixer, float* buffer, int32_t frames) {
  if ((!Dry && buffer == nullptr) || frames <= 0) return;
  if (!Dry && mixer.muted != 0 && mixer.scratch != nullptr) {
    std::memset(mixer.scratch, 0, sizeof(float) * 2 * static_cast<size_t>(frames));
  }
  if constexpr (Dry) {
    // Tails die away by the frame; without mixing they are only counted here (see settleTail).
    for (int i = 0; i < kVoiceCount; ++i) {
      const bool muted = ((mixer.muted >> i) & 1u) != 0;
      if ((mixer.tailLeft[i] != 0.0f || mixer.tailRight[i] != 0.0f) && (!muted || mixer.scratch != nullptr)) {
        mixer.tailOwed[i] += frames;
        mixer.tailsOwed = true;
      }
    }
  } else if (mixer.tailsOwed) {
    settleTails(mixer);
  }
  for (int i = 0; i < kVoiceCount; ++i) {
    const bool muted = ((mixer.muted >> i) & 1u) != 0;
    float* const into = Dry ? nullptr : muted ? mixer.scratch : buffer;
    Voice& tail = mixer.fading[i];
    if (tail.sample != nullptr) {
      // A cut-off note fading out: gone once its ramp to silence is over.
      mixVoice<false, true, Dry>(mixer, tail, into, frames, nullptr);
      if (tail.rampLeft == 0) tail.sample = nullptr;
    }
    if (!Dry && (mixer.tailLeft[i] != 0.0f || mixer.tailRight[i] != 0.0f)) {
      if (!muted || mixer.scratch != nullptr) mixTail(mixer.tailDecay, mixer.tailLeft[i], mixer.tailRight[i], into, frames);
    }
    Voice& v = mixer.voices[i];
    if (v.sample == nullptr) continue;
    float* peak = !Dry && mixer.peaks != nullptr ? &mixer.peaks[i] : nullptr;
    if (muted) {
      // A muted voice goes on playing where nobody hears it, so unmuting picks it up in place.
      if (mixer.scratch == nullptr) continue;
      peak = nullptr;
    }
    if (mixer.floatGains) {
      if (peak != nullptr) {
        mixVoice<true, true, Dry>(mixer, v, into, frames, peak, i);
      } else {
        mixVoice<false, true, Dry>(mixer, v, into, frames, nullptr, i);
      }
    } else if (peak != nullptr) {
      mixVoice<true, false, Dry>(mixer, v, into, frames, peak, i);
    } else {
      mixVoice<false, false, Dry>(mixer, v, into, frames, nullptr, i);
    }
  }
}

}  // namespace

void mixVoices(Mixer& mixer, float* buffer, int32_t frames) { mixAll<false>(mixer, buffer, frames); }

void advanceVoices(Mixer& mixer, int32_t frames) { mixAll<true>(mixer, nullptr, frames); }

void settleTails(Mixer& mixer) {
  for (int i = 0; i < kVoiceCount; ++i) settleTail(mixer, i);
  mixer.tailsOwed = false;
}

namespace {

int16_t pcm16(float value) {
  // Round half to even (the default rounding mode), then clamp; NaN becomes silence.
  double v = std::nearbyint(static_cast<double>(value));
  if (!(v == v)) v = 0.0;
  if (v > 32767.0) v = 32767.0;
  if (v < -32768.0) v = -32768.0;
  return static_cast<int16_t>(v);
}

}  // namespace

void convertToPcm16(int16_t* destination, const float* source, int32_t frames) {
  if (destination == nullptr || source == nullptr || frames <= 0) return;
  const int32_t count = 2 * frames;
  int32_t i = 0;
#if defined(__SSE2__)
  // Eight values at a time: NaN to 0, clamped while still float (a clamped value rounds to the
  // clamp), rounded to the nearest integer with ties to even (the processor's default), packed.
  const __m128 lowest = _mm_set1_ps(-32768.0f);
  const __m128 highest = _mm_set1_ps(32767.0f);
  for (; i + 8 <= count; i += 8) {
    __m128 a = _mm_loadu_ps(source + i);
    __m128 b = _mm_loadu_ps(source + i + 4);
    a = _mm_and_ps(a, _mm_cmpord_ps(a, a));
    b = _mm_and_ps(b, _mm_cmpord_ps(b, b));
    a = _mm_min_ps(_mm_max_ps(a, lowest), highest);
    b = _mm_min_ps(_mm_max_ps(b, lowest), highest);
    const __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), packed);
  }
#endif
  for (; i < count; ++i) destination[i] = pcm16(source[i]);
}

}  // namespace vantrel
