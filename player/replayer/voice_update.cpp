// The last step of every channel on every tick: the channel's period, volume and panning become
// the voice's sample position, 32.32 increment and gains, in the order trigger, volume, panning,
// pitch, stop.
#include <cmath>
#include <cstdint>

#include "player/replayer/effects.h"

namespace vantrel {

namespace {

// 255 / 2^35: scales the product of the four volume factors (at most 2^34) to 0..127.
constexpr float kVolumeScale = 7.4214768e-9f;
// One linear period unit is 1/768 octave.
constexpr float kOctaveFraction = 1.0f / 768.0f;
// Frequencies below this resample at it, so a voice never stands still.
constexpr int64_t kLowestFrequency = 100;
// Valid notes never step more than about 30 source frames per output frame; runaway periods
// (long extra-fine slides, tiny Amiga periods from broken files) are held at 255 so that the
// frequency and the 32-bit increment cannot overflow.
constexpr int64_t kHighestIncrement = 255;

uint8_t targetFor(int32_t volume, int32_t panning) { return static_cast<uint8_t>(panning * volume / 255); }

// The channel's panning with the panning envelope's swing, 0..255. The envelope may swing the
// panning by up to 128 at the centre, and not at all at the sides.
int32_t envelopedPanning(const Channel& channel, const PlaybackProfile& profile) {
  int32_t away = channel.panning - 128;
  if (away < 0) away = -away;
  int32_t p = 0;
  if (profile.panningEnvelopeInQuarters) {
    p = (128 - away) / 32 * (channel.panningEnvelopeState.value - 32) + channel.panning;
  } else {
    int64_t value = channel.panningEnvelopeState.accumulator;
    value = value < 0 ? 0 : (value > 64 * 65536 ? 64 * 65536 : value);
    const int64_t swing = (value - 32 * 65536) * (128 - away);
    // Rounded down, below zero as well.
    p = channel.panning + static_cast<int32_t>(swing >= 0 ? swing / (32 * 65536) : -((-swing + 32 * 65536 - 1) / (32 * 65536)));
  }
  if (p < 0) p = 0;
  if (p > 255) p = 255;
  return p;
}

// The period the pitch comes from, with this tick's offset as the profile reads it.
int64_t soundingPeriod(const Channel& channel, const Song* song, const PlaybackProfile& profile) {
  const bool raises = isLinear(song) && profile.linearDeltaRaisesPitch;
  return static_cast<int64_t>(channel.period) + (raises ? -channel.periodDelta : channel.periodDelta);
}

// --- Volume bytes -------------------------------------------------------------------------------

void setTargets(Voice& voice, int32_t volume, int32_t panning, const PlaybackProfile& profile) {
  const int32_t left = profile.panningHighIsLeft ? panning : 255 - panning;
  voice.targetLeft = targetFor(volume, left);
  voice.targetRight = targetFor(volume, 255 - left);
}

void updateVolumeBytes(Voice& voice, const Channel& channel, const Song* song, const PlaybackProfile& profile) {
  if (channel.updateFlags & volumeChanged) {
    const int32_t volume = channel.tremorMute ? 0 : channel.volume + channel.volumeDelta;
    const double product = static_cast<double>(volume) * channel.volumeEnvelopeState.value *
                           channel.fadeoutVolume * song->globalVolume;
    int32_t v = static_cast<int32_t>(product * static_cast<double>(kVolumeScale));
    // Out-of-range data (envelope points above 64, say) must not wrap the 8-bit targets.
    if (v < 0) v = 0;
    if (v > 127) v = 127;
    voice.volume = v;
    // With the panning the voice had: a panning changed on this tick comes next.
    setTargets(voice, v, voice.panning, profile);
  }
  if (channel.updateFlags & panningChanged) {
    voice.panning = envelopedPanning(channel, profile);
    setTargets(voice, voice.volume, voice.panning, profile);
  }
}

int64_t wholeHertz(const Channel& channel, const Song* song, const PlaybackProfile& profile, int64_t outputRate) {
  const int64_t period = soundingPeriod(channel, song, profile);
  if (isLinear(song)) {
    const double hz = 8363.0 * std::pow(2.0, static_cast<double>(4608 - period) * static_cast<double>(kOctaveFraction));
    // Extreme periods (long runs of extra-fine portamento) would leave the integer range.
    const double ceiling = static_cast<double>(kHighestIncrement + 1) * outputRate;
    if (!(hz < ceiling)) return static_cast<int64_t>(ceiling);
    return static_cast<int64_t>(hz);
  }
  return 14317056 / period;
}

void setIncrement(Voice& voice, int64_t frequency, int64_t rate) {
  if (frequency < kLowestFrequency) frequency = kLowestFrequency;
  int64_t whole = frequency / rate;
  int64_t rest = frequency % rate;
  if (whole > kHighestIncrement) {
    whole = kHighestIncrement;
    rest = rate - 1;
  }
  voice.increment = static_cast<int32_t>(whole);
  voice.incrementFraction = static_cast<uint32_t>((static_cast<uint64_t>(rest) << 32) / static_cast<uint64_t>(rate));
}

// --- Float gains --------------------------------------------------------------------------------

// FastTracker 2's panning law: each side's gain is the square root of its share of the panning,
// sqrt((256 - p) / 256) on the left and sqrt(p / 256) on the right, so a centred channel is 3 dB
// down on each side rather than 6, and panning 255 still leaves 1/16 on the left.
struct SquareRootLaw {
  float gain[257];
  SquareRootLaw() {
    for (int n = 0; n <= 256; ++n) gain[n] = static_cast<float>(std::sqrt(n / 256.0));
  }
};
const SquareRootLaw squareRootLaw;

// A float volume with the panning's share of it on each side.
void updateFloatGains(Voice& voice, Channel& channel, const Song* song, const PlaybackProfile& profile) {
  int32_t volume = channel.tremorMute ? 0 : channel.volume + channel.volumeDelta;
  volume = volume < 0 ? 0 : (volume > 64 ? 64 : volume);
  const int32_t value = channel.volumeEnvelopeState.accumulator;
  const int32_t envelope = value < 0 ? 0 : (value > 64 * 65536 ? 64 * 65536 : value);
  const int32_t global = song->globalVolume < 0 ? 0 : (song->globalVolume > 64 ? 64 : song->globalVolume);
  const int32_t fade = channel.fadeoutVolume < 0 ? 0 : channel.fadeoutVolume;
  const float lastVolume = channel.outVolume;
  channel.outVolume =
      static_cast<float>(volume / 64.0 * (envelope / 65536.0) / 64.0 * fade / 65536.0 * global / 64.0);

  const int32_t panning = envelopedPanning(channel, profile);
  // A step of the panning envelope alone slides over the whole tick.
  const bool envelopeStepOnly = profile.panningEnvelopeSlidesOverTheTick && panning != channel.outPanning &&
                                channel.panning == channel.lastPanning && channel.outVolume == lastVolume &&
                                !(channel.updateFlags & trigger);
  voice.gainRampFrames = envelopeStepOnly ? song->samplesPerTick : 0;
  channel.lastPanning = channel.panning;
  channel.outPanning = panning;
  const int32_t right = profile.panningHighIsLeft ? 256 - panning : panning;
  if (mixesBySquareRootLaw(profile.squareRootPanning, song->savedBy)) {
    // A centred full-volume channel at a quarter of full scale on each side, as by the linear law.
    constexpr float kCentredGain = 0.25f / 0.70710678f;
    voice.targetGainLeft = channel.outVolume * squareRootLaw.gain[256 - right] * kCentredGain;
    voice.targetGainRight = channel.outVolume * squareRootLaw.gain[right] * kCentredGain;
  } else {
    // Half of full scale for a full-volume channel panned hard to one side.
    voice.targetGainLeft = channel.outVolume * static_cast<float>(256 - right) * (0.5f / 256.0f);
    voice.targetGainRight = channel.outVolume * static_cast<float>(right) * (0.5f / 256.0f);
  }
}

// `step` source frames per output frame (at most kHighestIncrement and just under one more) as the
// voice's 32.32 increment.
void setIncrementForStep(Voice& voice, double step) {
  constexpr double kFractionScale = 4294967296.0;
  if (!(step < static_cast<double>(kHighestIncrement + 1))) {
    voice.increment = static_cast<int32_t>(kHighestIncrement);
    voice.incrementFraction = 0xFFFFFFFFu;
    return;
  }
  // Rounded to the nearest 2^-32, so the last bit of the arithmetic before it hardly ever shows.
  auto fixed = static_cast<uint64_t>(std::llround(step * kFractionScale));
  if ((fixed >> 32) > static_cast<uint64_t>(kHighestIncrement)) {
    fixed = (static_cast<uint64_t>(kHighestIncrement) << 32) | 0xFFFFFFFFu;
  }
  voice.increment = static_cast<int32_t>(fixed >> 32);
  voice.incrementFraction = static_cast<uint32_t>(fixed);
}

// The pitch to the increment's full precision: a frequency cut to whole hertz is up to 1.2e-4 off
// at C-3, and a long held note drifts out of phase with the same note played elsewhere.
void setExactIncrement(Voice& voice, int64_t period, bool linear, int32_t outputRate, double extraOctaves = 0.0) {
  if (period <= 0) return;
  double hz = linear ? 8363.0 * std::pow(2.0, static_cast<double>(4608 - period) / 768.0 + extraOctaves)
                     : 8363.0 * 1712.0 / static_cast<double>(period);
  if (!linear && !(hz >= static_cast<double>(kLowestFrequency))) hz = static_cast<double>(kLowestFrequency);
  setIncrementForStep(voice, hz / static_cast<double>(outputRate));
}

// A linear period far down the table, as FastTracker 2 turns it into a frequency (the wiki's
// FreqWraparound: its conversion's shift goes negative there): the voice stands still between the
// two bounds, and beyond the second sounds octaves higher than the period says.
void setMisconvertedIncrement(Voice& voice, int64_t period, int32_t outputRate) {
  constexpr int64_t kStandsStill = 13 * 768;
  constexpr int64_t kWrapsRound = 14848;
  period &= 0xFFFF;
  if (period > kStandsStill && period < kWrapsRound) {
    voice.increment = 0;
    voice.incrementFraction = 0;
    return;
  }
  const double extra = period >= kWrapsRound ? 21.0 + 32.0 * static_cast<double>((period - kWrapsRound) / (32 * 768)) : 0.0;
  setExactIncrement(voice, period, true, outputRate, extra);
}

// Increments worked out before, by period (the player's table, Replayer::knownIncrements). The
// trackers' profile works the pitch out again on every tick of every channel, and a seek does so
// for every tick it passes over without mixing, where the power of two behind a linear period costs
// more than all the rest of the voice's update; yet a channel's period mostly stays put, or comes
// round again (vibrato, arpeggio). An increment depends on nothing but the period, the frequency
// table, the output rate and how the profile works it out, all of them in the key, so one taken
// from here is bit for bit the one working it out again would give.
constexpr uint8_t kLinearPitch = 1;
constexpr uint8_t kExactPitch = 2;
constexpr uint8_t kMisconvertedPitch = 4;

// The slot for a period: a multiplicative hash, as notes a few octaves apart (64 linear periods a
// semitone) would share slots if taken by their low bits.
size_t knownSlot(int64_t period) {
  return static_cast<size_t>((static_cast<uint64_t>(period) * 0x9E3779B97F4A7C15ull) >> (64 - kKnownIncrementsBits));
}

void setPitch(Replayer& replayer, Voice& voice, const Channel& channel, const Song* song,
              const PlaybackProfile& profile, int64_t period, bool linear) {
  const int32_t outputRate = replayer.outputRate;
  const bool misconverted = linear && profile.farLinearPeriodsMisconverted;
  const bool exact = profile.pitchPrecision == PitchPrecision::kExact;
  // Such periods leave the voice's increment as it was (see setExactIncrement): nothing to keep.
  if (misconverted ? (period & 0xFFFF) == 0 : exact && period <= 0) {
    if (misconverted) setMisconvertedIncrement(voice, period, outputRate);
    return;
  }
  const auto way = static_cast<uint8_t>(1 + (linear ? kLinearPitch : 0) + (exact ? kExactPitch : 0) +
                                        (misconverted ? kMisconvertedPitch : 0));
  KnownIncrement& known = replayer.knownIncrements[knownSlot(period)];
  if (known.way == way && known.period == period && known.rate == outputRate) {
    voice.increment = known.increment;
    voice.incrementFraction = known.fraction;
    return;
  }
  if (misconverted) {
    setMisconvertedIncrement(voice, period, outputRate);
  } else if (exact) {
    setExactIncrement(voice, period, linear, outputRate);
  } else {
    setIncrement(voice, wholeHertz(channel, song, profile, outputRate), outputRate);
  }
  known = {period, outputRate, way, voice.increment, voice.incrementFraction};
}

}  // namespace

void updateVoice(Channel& channel, Sample* sample, const Song* song) {
  const PlaybackProfile& profile = profileOf(song);
  Replayer& replayer = replayerOf(song);
  Voice& voice = *channel.voice;

  if (profile.everyTickRecomputesVoices) channel.updateFlags |= frequencyChanged | volumeChanged | panningChanged;
  if (static_cast<int64_t>(channel.period) + channel.periodDelta == 0) {
    channel.updateFlags &= static_cast<uint8_t>(~frequencyChanged);
  }

  if (channel.updateFlags & trigger) {
    const Voice previous = voice;
    voice.sample = sample;
    const uint64_t loopEnd = static_cast<uint64_t>(sample->loopStart) + sample->loopLength;
    if (voice.startOffset >= loopEnd) voice.startOffset = 0;
    voice.position = static_cast<int32_t>(voice.startOffset);
    voice.positionFraction = 0;
    voice.startOffset = 0;
    voice.direction = 1;
    // The note before goes on fading out beside the new one instead of stopping dead.
    if (profile.cutNotesFadeOut && replayer.fading != nullptr &&
        (voice.gainLeft != 0.0f || voice.gainRight != 0.0f)) {
      Voice& tail = replayer.fading[&voice - replayer.voices];
      tail = previous;
      tail.targetGainLeft = 0.0f;
      tail.targetGainRight = 0.0f;
      tail.rampLeft = 0;
      tail.gainRampFrames = 0;
    }
    // A new note starts from silence and rises to its volume in the short attack ramp, whatever
    // the note before it left the voice at.
    if (profile.notesStartFromSilence) {
      voice.gainLeft = 0.0f;
      voice.gainRight = 0.0f;
      voice.rampLeft = 0;
    }
  }

  if (profile.voiceGains == VoiceGains::kFloat) {
    if (channel.updateFlags & (volumeChanged | panningChanged)) updateFloatGains(voice, channel, song, profile);
  } else {
    updateVolumeBytes(voice, channel, song, profile);
  }

  if (channel.updateFlags & frequencyChanged) {
    const int64_t period = soundingPeriod(channel, song, profile);
    setPitch(replayer, voice, channel, song, profile, period, isLinear(song));
  }

  if (channel.updateFlags & stop) {
    voice.positionFraction = 0;
    voice.position = 0;
    voice.sample = nullptr;
    voice.startOffset = 0;
  }
}

}  // namespace vantrel
