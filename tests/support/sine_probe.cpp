#include "tests/support/sine_probe.h"

#include <cmath>

namespace xmtest {

// C-4 plays a sample at 8363 Hz on the linear table; every octave doubles it and every semitone
// multiplies it by 2^(1/12).
const ProbeNote kProbeNotes[kProbeNoteCount] = {
    {"C-4", 49, 8363.0},
    {"C-6", 73, 8363.0 * 4.0},
    {"C-7", 85, 8363.0 * 8.0},
    {"G-7", 92, 8363.0 * 8.0 * 1.4983070768766815},  // 2^(7/12)
};

XmModule sineProbeModule() {
  XmModule m;
  m.name = "sine probe";
  m.trackerName = "FastTracker v2.00";
  m.channels = 2;
  m.flags = 1;
  m.speed = 6;
  m.bpm = 125;
  m.orders = {0};
  XmPattern p;
  p.rows = kProbeRowsPerNote * kProbeNoteCount;
  p.notes.resize(static_cast<size_t>(p.rows) * m.channels);
  for (int i = 0; i < kProbeNoteCount; ++i) {
    XmNote& cell = p.notes[static_cast<size_t>(i * kProbeRowsPerNote * m.channels)];
    cell.note = kProbeNotes[i].note;
    cell.instrument = 1;
  }
  m.patterns.push_back(p);

  XmSample s;
  s.name = "sine";
  s.sixteenBit = true;
  for (int i = 0; i < kProbePeriod; ++i) {
    s.pcm.push_back(static_cast<int32_t>(std::lround(kProbeAmplitude * std::sin(6.283185307179586 * i / kProbePeriod))));
  }
  s.loopType = 1;
  s.loopStart = 0;
  s.loopLength = kProbePeriod;
  s.volume = 64;
  s.panning = 128;
  XmInstrument instrument;
  instrument.name = "sine";
  instrument.samples.push_back(s);
  m.instruments.push_back(instrument);
  return m;
}

}  // namespace xmtest
