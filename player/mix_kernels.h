// The mixer's inner loop: one voice adding a run of frames into the float buffer. The mixer cuts
// runs at loop edges and ramp ends, so a run is straight: positions advance by a fixed step, and
// the gains are either fixed or given frame by frame.
//
// Two families of kernels, each with a plain member and vector members that match it bit for bit.
// In the first (the intro's), every frame is computed the same way whichever kernel runs: x = s0 + f × (s1 − s0) in double
// precision from the two frames around the position (f from the top 31 bits of its fraction), then
// each side's sum out + x × gain rounded to float. Kernels only spread frames across vector lanes;
// no lane's arithmetic changes, so the output is the same to the bit on every machine.
#pragma once

#include <cstdint>

namespace vantrel {

// Adds n frames of a voice reading `data` from position p (32.32), each step first clearing the
// position's lowest bit and then adding `step`, into n stereo frames at `out`. With `gainsLeft`
// and `gainsRight` (n each) frame k uses those gains, otherwise gainLeft and gainRight. With
// `peak`, the largest |x| read is kept there. Returns the position after the last step.
using MixKernel = uint64_t (*)(float* out, const int16_t* data, uint64_t p, uint64_t step, int32_t n,
                               const float* gainsLeft, const float* gainsRight, float gainLeft,
                               float gainRight, double* peak);

// The kernel for this machine: vector code where the processor has it, plain code otherwise.
MixKernel mixKernel();

// The plain kernel, which every other one matches bit for bit.
uint64_t mixFramesPlain(float* out, const int16_t* data, uint64_t p, uint64_t step, int32_t n,
                        const float* gainsLeft, const float* gainsRight, float gainLeft, float gainRight,
                        double* peak);

// The vector kernel, or null where the processor (or the build) has none.
MixKernel mixKernelVector();

// A kernel and its name.
struct NamedMixKernel {
  const char* name;
  MixKernel kernel;
};

// Every kernel this machine can run, the plain one first (for the tests that hold each to the plain
// one). Returns how many were written to `kernels` (at most 2).
int mixKernelsHere(NamedMixKernel kernels[2]);

// The same in single precision, for the tracker profile (whose output is not tied to the intro's
// double-precision steps): x = s0 + f × (s1 − s0) in float with f from the top 24 bits of the
// fraction, then each side's out + x × gain in float, eight frames to a vector. The positions step
// as above. Frame k of a run has the gains gainLeft + k × stepLeft and gainRight + k × stepRight
// (each rounded to float once), or exactly gainLeft and gainRight when both steps are 0; so a ramp
// needs no table of gains and no frame's gain waits for the one before. With `peak`, it is raised
// to the largest |x| read. Every kernel of this family matches its plain one bit for bit.
using SingleMixKernel = uint64_t (*)(float* out, const int16_t* data, uint64_t p, uint64_t step, int32_t n,
                                     float gainLeft, float gainRight, float stepLeft, float stepRight, double* peak);

uint64_t mixFramesPlainSingle(float* out, const int16_t* data, uint64_t p, uint64_t step, int32_t n, float gainLeft,
                              float gainRight, float stepLeft, float stepRight, double* peak);

// The fastest single-precision kernel here.
SingleMixKernel mixKernelSingle();

struct NamedSingleMixKernel {
  const char* name;
  SingleMixKernel kernel;
};

// Every single-precision kernel this machine can run, the plain one first; returns how many.
int mixKernelsSingleHere(NamedSingleMixKernel kernels[2]);

// --- Other interpolations, for the tracker profile ------------------------------------------------
//
// Each has the single-precision kernel's form (positions, gains, ramps and peak as above) and only
// reads the sample differently. Each has a plain kernel and, where the processor has AVX2, a vector
// kernel that matches it bit for bit; mixKernelsHere-style lists name them for the tests.

enum class Interpolation : uint8_t {
  kNearest,  // the frame nearest the position: s[i], or s[i + 1] from a fraction of one half on
  kLinear,   // the single-precision kernel above
  kCubic,    // Catmull-Rom through s[i − 1] .. s[i + 2]
  kSinc,     // a windowed sinc over 16 frames or more, band-limited to the lower of the two rates
};

// Nearest: x = s0 + t × (s1 − s0) with t the fraction's top bit (so exactly s0 or s1).
uint64_t mixFramesPlainNearest(float* out, const int16_t* data, uint64_t p, uint64_t step, int32_t n, float gainLeft,
                               float gainRight, float stepLeft, float stepRight, double* peak);
int mixKernelsNearestHere(NamedSingleMixKernel kernels[2]);
SingleMixKernel mixKernelNearest();

// Cubic (Catmull-Rom), in float with h half the fraction from its top 24 bits (f/2 = bits × 2^-25):
// with a = s1 − s−1, b = 2 × (2s−1 − 5s0 + 4s1 − s2) and c = 4 × (3(s0 − s1) + s2 − s−1) (exact
// integers), x = s0 + h × ((c × h + b) × h + a), each operation rounded to float in that order.
uint64_t mixFramesPlainCubic(float* out, const int16_t* data, uint64_t p, uint64_t step, int32_t n, float gainLeft,
                             float gainRight, float stepLeft, float stepRight, double* peak);
int mixKernelsCubicHere(NamedSingleMixKernel kernels[2]);
SingleMixKernel mixKernelCubic();

// Windowed sinc. A table holds, for each of 256 phases of the fraction, the weights of `taps`
// frames around the position: frame i − (taps/2 − 1) + k has weight k. Between two phases the
// weights are interpolated linearly by the next 16 bits of the fraction: w = r0 + t × (r1 − r0).
// x is then the sum of the taps' products, added in eight lanes (lane l takes taps l, l + 8, l + 16,
// ... in that order) and the lanes added pairwise: ((l0 + l1) + (l2 + l3)) + ((l4 + l5) + (l6 + l7)).
struct SincTable {
  int32_t taps;        // a multiple of 8, 16 or more
  float scale;         // how far the kernel is stretched: the cut-off is 0.97 of the Nyquist of the source / scale
  const float* rows;   // 257 rows of `taps` weights; row 256 is the fraction 1.0
};

constexpr int32_t kSincPhases = 256;

// The table for a step (32.32, its magnitude): up to one frame a frame, the kernel is cut off
// just below the source's own Nyquist; above, below the output's: the step is rounded up to the
// next eighth of an octave (so nothing above the output's Nyquist gets through) and the kernel is
// stretched that far, over proportionally more frames, up to 8 times (128 taps). Built when first
// asked for, then kept for the program's life; safe to call from several threads.
const SincTable& sincTableFor(uint64_t step);

// Frames a sinc table reads before the position's frame i and after it.
inline int32_t sincBefore(const SincTable& t) { return t.taps / 2 - 1; }
inline int32_t sincAfter(const SincTable& t) { return t.taps / 2; }

using SincMixKernel = uint64_t (*)(const SincTable& table, float* out, const int16_t* data, uint64_t p, uint64_t step,
                                   int32_t n, float gainLeft, float gainRight, float stepLeft, float stepRight,
                                   double* peak);

uint64_t mixFramesPlainSinc(const SincTable& table, float* out, const int16_t* data, uint64_t p, uint64_t step,
                            int32_t n, float gainLeft, float gainRight, float stepLeft, float stepRight, double* peak);

struct NamedSincMixKernel {
  const char* name;
  SincMixKernel kernel;
};
int mixKernelsSincHere(NamedSincMixKernel kernels[2]);
SincMixKernel mixKernelSinc();

// How each family picks its kernel: the AVX2 one (null where the build has none) where the
// processor runs it, and the list of those that run here, the plain one first.
template <typename Kernel>
Kernel fastestKernel(Kernel plain, Kernel avx2) {
#if defined(__x86_64__) || defined(__i386__)
  if (avx2 != nullptr && __builtin_cpu_supports("avx2")) return avx2;
#endif
  return plain;
}

template <typename Named>
int kernelsHere(Named kernels[2], Named plain, Named avx2) {
  int count = 0;
  kernels[count++] = plain;
  if (fastestKernel<decltype(avx2.kernel)>(nullptr, avx2.kernel) != nullptr) kernels[count++] = avx2;
  return count;
}
}  // namespace vantrel
