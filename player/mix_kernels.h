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

}  // namespace vantrel
