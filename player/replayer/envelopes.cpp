// Envelopes: the instrument's volume and panning envelopes on every tick, the set-position effect
// (L), and the fade-out after key-off. Two ways of running through the points exist, and the
// profile names the one it plays: stepped from point to point in 16.16, or read at a tick counter.
#include <cstdint>
#include <limits>

#include "player/replayer/effects.h"

namespace vantrel {

namespace {

int32_t saturate(int64_t value) {
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// The envelope points a file may describe beyond the 12 stored are not there to read.
int usablePoints(const Envelope& envelope) { return envelope.pointCount < 12 ? envelope.pointCount : 12; }

int32_t segmentStep(const EnvelopePoint& from, const EnvelopePoint& to) {
  if (to.x == from.x) return 0;
  return saturate((static_cast<int64_t>(to.y) - from.y) * 65536 / (static_cast<int64_t>(to.x) - from.x));
}

int32_t upperHalf(int32_t accumulator) { return accumulator >> 16; }

// --- Read at a tick counter ---------------------------------------------------------------------

// An envelope's value at a tick position in 16.16, from its points (the last point's value beyond
// them): between two points it moves by fractions of a step, not in whole ones.
int32_t envelopeAt(const Envelope& envelope, int32_t position) {
  const int count = usablePoints(envelope);
  if (count <= 0) return 0;
  const EnvelopePoint* points = envelope.points;
  const auto fixed = [](uint16_t y) { return static_cast<int64_t>(y) * 65536; };
  if (position <= points[0].x || count == 1) return saturate(fixed(points[0].y));
  for (int i = 0; i + 1 < count; ++i) {
    const int32_t x0 = points[i].x;
    const int32_t x1 = points[i + 1].x;
    if (position < x1) {
      if (x1 <= x0) return saturate(fixed(points[i + 1].y));
      const int64_t rise = (fixed(points[i + 1].y) - fixed(points[i].y)) * (position - x0) / (x1 - x0);
      return saturate(fixed(points[i].y) + rise);
    }
  }
  return saturate(fixed(points[count - 1].y));
}

// One tick of an envelope read at its tick counter: the value at the current position (whole, and
// in 16.16 in the accumulator), then the position moves on, held at the sustain point while the
// key is down and sent back to the loop start at the loop's end. A panning envelope that has come
// to rest at its sustain point stays there for good (`done` says so): only one that had not yet
// reached it when the key came up goes on past it.
void stepEnvelopeAtTick(EnvelopeState& state, const Envelope& envelope, bool keyDown, bool panning) {
  const int count = usablePoints(envelope);
  if (count <= 0) {
    state.accumulator = saturate(static_cast<int64_t>(state.value) * 65536);
    return;
  }
  state.accumulator = envelopeAt(envelope, state.tick);
  state.value = upperHalf(state.accumulator);
  const int32_t last = envelope.points[count - 1].x;
  if ((envelope.declaredFlags & kEnvelopeSustain) && (keyDown || state.done) && envelope.sustainPoint < count &&
      state.tick == envelope.points[envelope.sustainPoint].x) {
    if (panning) state.done = 1;
    return;
  }
  if (state.tick < last) ++state.tick;
  // A loop whose end is also the sustain point loops while the key is down and, once it is up,
  // lets the envelope go on past the loop to its end.
  const bool releasedAtLoopEnd =
      (envelope.declaredFlags & kEnvelopeSustain) && !keyDown && envelope.sustainPoint == envelope.loopEnd;
  if ((envelope.declaredFlags & kEnvelopeLoop) && !releasedAtLoopEnd && envelope.loopStart < count &&
      envelope.loopEnd < count && envelope.loopStart <= envelope.loopEnd &&
      state.tick >= envelope.points[envelope.loopEnd].x) {
    state.tick = envelope.points[envelope.loopStart].x;
  }
}

// --- Either way ---------------------------------------------------------------------------------

void stepEnvelopeOf(const PlaybackProfile& profile, Channel& channel, EnvelopeState& state,
                    const Envelope& envelope, uint8_t changeFlag) {
  if (profile.envelopeModel == EnvelopeModel::kSteppedSegments) {
    if (!state.done) stepEnvelope(channel, state, envelope, changeFlag);
  } else {
    stepEnvelopeAtTick(state, envelope, channel.keyOff == 0, changeFlag == panningChanged);
    channel.updateFlags |= changeFlag;
  }
}

void moveEnvelope(const PlaybackProfile& profile, EnvelopeState& state, const Envelope& envelope, int position) {
  if (profile.envelopeModel == EnvelopeModel::kSteppedSegments) {
    setEnvelopePosition(state, envelope, position);
  } else {
    state.tick = position;
  }
}

}  // namespace

uint8_t envelopeFlags(const PlaybackProfile& profile, const Envelope& envelope) {
  return profile.onePointEnvelopeIsOff ? envelope.flags : envelope.declaredFlags;
}

bool envelopeIsOn(const PlaybackProfile& profile, const Envelope& envelope) {
  return (envelopeFlags(profile, envelope) & kEnvelopeOn) != 0;
}

void holdEnvelope(EnvelopeState& state, int32_t value) {
  state.value = value;
  state.accumulator = saturate(static_cast<int64_t>(value) * 65536);
}

void restartEnvelope(EnvelopeState& state, int32_t value) {
  // The accumulator keeps its value: a stepped envelope starts from its first point anyway.
  state.value = value;
  state.tick = 0;
  state.point = 0;
  state.step = 0;
  state.done = 0;
}

// --- Stepped from point to point ----------------------------------------------------------------

void stepEnvelope(Channel& channel, EnvelopeState& state, const Envelope& envelope, uint8_t changeFlag) {
  const int count = usablePoints(envelope);
  int i = state.point;
  if (i >= 0 && i < count) {
    if (state.tick != envelope.points[i].x) {
      state.accumulator = saturate(static_cast<int64_t>(state.accumulator) + state.step);
    } else {
      // A loop whose ends are not among the points is ignored rather than followed off the table.
      const bool loopOn =
          (envelope.flags & kEnvelopeLoop) && envelope.loopStart < count && envelope.loopEnd < count;
      if (loopOn && i == envelope.loopEnd) {
        i = envelope.loopStart;
        state.point = i;
        state.tick = envelope.points[i].x;
      }
      if (i == count - 1) {
        state.value = envelope.points[i].y;
        state.done = 1;
        channel.updateFlags |= changeFlag;
        return;
      }
      if ((envelope.flags & kEnvelopeSustain) && i == envelope.sustainPoint && channel.keyOff == 0) {
        state.value = envelope.points[i].y;
        channel.updateFlags |= changeFlag;
        return;
      }
      state.step = segmentStep(envelope.points[i], envelope.points[i + 1]);
      state.accumulator = saturate(static_cast<int64_t>(envelope.points[i].y) * 65536);
      state.point = i + 1;
    }
  }
  state.value = upperHalf(state.accumulator);
  if (state.tick < std::numeric_limits<int32_t>::max()) state.tick += 1;
  channel.updateFlags |= changeFlag;
}

void setEnvelopePosition(EnvelopeState& state, const Envelope& envelope, int position) {
  const int count = usablePoints(envelope);
  if (count <= 0) return;
  int j = 0;
  while (j < count - 1 && position > envelope.points[j + 1].x) ++j;
  if (j >= count - 1) {
    state.value = envelope.points[count - 1].y;
    state.done = 1;
    return;
  }
  state.done = 0;
  state.tick = position;
  state.step = segmentStep(envelope.points[j], envelope.points[j + 1]);
  state.accumulator = saturate((static_cast<int64_t>(position) - envelope.points[j].x) * state.step +
                               static_cast<int64_t>(envelope.points[j].y) * 65536);
  state.value = upperHalf(state.accumulator);
  state.point = j + 1;
}

// --- On every tick ------------------------------------------------------------------------------

void advanceEnvelopes(const Song* song, Channel& channel) {
  const PlaybackProfile& profile = profileOf(song);
  const Instrument& instrument = channelInstrument(song, channel);
  const bool volumeOn = envelopeIsOn(profile, instrument.volumeEnvelope);
  if (volumeOn) {
    stepEnvelopeOf(profile, channel, channel.volumeEnvelopeState, instrument.volumeEnvelope, volumeChanged);
  } else {
    if (profile.envelopeOffReadsFullLevel) holdEnvelope(channel.volumeEnvelopeState, 64);
    // A released note without a volume envelope is cut (where the key-off does not set its volume
    // to 0 instead).
    if (!profile.releaseWithoutEnvelopeZeroesVolume && channel.keyOff == 1) channel.volumeEnvelopeState.value = 0;
  }
  if (envelopeIsOn(profile, instrument.panningEnvelope)) {
    stepEnvelopeOf(profile, channel, channel.panningEnvelopeState, instrument.panningEnvelope, panningChanged);
  } else if (profile.envelopeOffReadsFullLevel) {
    holdEnvelope(channel.panningEnvelopeState, 32);
  }
  // The fade-out: after key-off each tick takes the instrument's fadeout off, down to silence,
  // with or without a volume envelope (a volume given back to a note cut by its key-off fades).
  if (channel.keyOff == 1) {
    channel.fadeoutVolume -= instrument.fadeout;
    if (channel.fadeoutVolume < 0) channel.fadeoutVolume = 0;
    channel.updateFlags |= volumeChanged;
  }
}

void setEnvelopePositions(const Song* song, Channel& channel, int position) {
  const PlaybackProfile& profile = profileOf(song);
  const Instrument& instrument = channelInstrument(song, channel);
  if (envelopeIsOn(profile, instrument.volumeEnvelope)) {
    moveEnvelope(profile, channel.volumeEnvelopeState, instrument.volumeEnvelope, position);
  }
  // The panning envelope follows only when the volume envelope has a sustain point, as in the
  // tracker itself.
  if (profile.envelopePositionMovesPanning && (envelopeFlags(profile, instrument.volumeEnvelope) & kEnvelopeSustain)) {
    moveEnvelope(profile, channel.panningEnvelopeState, instrument.panningEnvelope, position);
  }
}

}  // namespace vantrel
