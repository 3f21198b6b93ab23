// The sine probe: a module that plays one looped 16-bit sine (32 frames a period, amplitude 16000,
// volume 64, linear frequency table) at four notes on one channel, eight rows each at speed 6 and
// 125 BPM, so that interpolation can be judged by how little besides the tone comes out. The
// interpolation tests and bench/interpolation.py (through bench/make_sine_probe) both use it.
#pragma once

#include "tests/support/xm_writer.h"

namespace xmtest {

struct ProbeNote {
  const char* name;
  uint8_t note;      // 1..96 as in a pattern cell
  double frequency;  // of the sample's playback in Hz (8363 Hz at C-4), so the tone is 1/32 of it
};

constexpr int kProbeNoteCount = 4;
extern const ProbeNote kProbeNotes[kProbeNoteCount];

constexpr int kProbePeriod = 32;        // sample frames a period
constexpr int kProbeAmplitude = 16000;
constexpr int kProbeRowsPerNote = 8;
constexpr int kProbeRowFrames = 5292;   // speed 6 at 125 BPM at 44.1 kHz: 6 ticks of 882 frames

// One channel of a two-channel module (the second stays empty); the notes start at rows 0, 8, 16
// and 24 of one 32-row pattern.
XmModule sineProbeModule();

}  // namespace xmtest
