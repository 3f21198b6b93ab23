// The last step of every channel on every tick: the channel's period, volume and panning become
// the voice's sample position, 32.32 increment and 8-bit target volumes.
#include <cmath>
#include <cstdint>

#include "player/channel.h"
#include "player/replayer.h"

namespace {

// 255 / 2^35: scales the product of the four volume factors (at most 2^34) to 0..127.
constexpr float volumeScale = 7.4214768e-9f;
// One linear period unit is 1/768 octave.
constexpr float octaveFraction = 1.0f / 768.0f;
// Frequencies below this resample at it, so a voice never stands still.
constexpr int64_t lowestFrequency = 100;
// Valid notes never step more than about 30 source frames per output frame; runaway periods
// (long extra-fine slides, tiny Amiga periods from broken files) are held at 255 so that the
// frequency and the 32-bit increment cannot overflow.
constexpr int64_t highestIncrement = 255;
// The deepest linear period a tracker voice sounds at: 13 octaves below the table's top, where a
// sample tuned to 8363 Hz at C-4 plays at 8363 / 128 Hz. openmpt123 stops its voices beyond it,
// xmp a little further down.
constexpr int64_t deepestLinearPeriod = 13 * 768;

uint8_t targetFor(int32_t volume, int32_t panning) {
  return static_cast<uint8_t>(panning * volume / 255);
}

int64_t frequencyOf(const Channel& channel, const Song* song, int64_t outputRate) {
  const int64_t period = static_cast<int64_t>(channel.period) + channel.periodDelta;
  if (song->flags & songLinearFrequencies) {
    const int64_t distance = 4608 - static_cast<int64_t>(channel.period) + channel.periodDelta;
    const double hz = 8363.0 * std::pow(2.0, static_cast<double>(distance) *
                                                 static_cast<double>(octaveFraction));
    // Extreme periods (long runs of extra-fine portamento) would leave the integer range.
    const double ceiling = static_cast<double>(highestIncrement + 1) * outputRate;
    if (!(hz < ceiling)) return static_cast<int64_t>(ceiling);
    return static_cast<int64_t>(hz);
  }
  return 14317056 / period;
}

void setIncrement(Voice& voice, int64_t frequency, int64_t rate) {
  if (frequency < lowestFrequency) frequency = lowestFrequency;
  int64_t whole = frequency / rate;
  int64_t rest = frequency % rate;
  if (whole > highestIncrement) {
    whole = highestIncrement;
    rest = rate - 1;
  }
  voice.increment = static_cast<int32_t>(whole);
  voice.incrementFraction = static_cast<uint32_t>((static_cast<uint64_t>(rest) << 32) /
                                                  static_cast<uint64_t>(rate));
}

// `step` source frames per output frame (at most highestIncrement and just under one more) as the
// voice's 32.32 increment.
void setIncrementForStep(Voice& voice, double step) {
  constexpr double fractionScale = 4294967296.0;
  if (!(step < static_cast<double>(highestIncrement + 1))) {
    voice.increment = static_cast<int32_t>(highestIncrement);
    voice.incrementFraction = 0xFFFFFFFFu;
    return;
  }
  // Rounded to the nearest 2^-32, so the last bit of the arithmetic before it hardly ever shows.
  auto fixed = static_cast<uint64_t>(std::llround(step * fractionScale));
  if ((fixed >> 32) > static_cast<uint64_t>(highestIncrement)) fixed = (static_cast<uint64_t>(highestIncrement) << 32) | 0xFFFFFFFFu;
  voice.increment = static_cast<int32_t>(fixed >> 32);
  voice.incrementFraction = static_cast<uint32_t>(fixed);
}

}  // namespace

namespace {

// The tracker profile's voice: a float volume with the panning's share of it on each side (0 all
// left, 255 all right), and a pitch from the period plus its offset on either frequency table.
void updateTrackerVoice(Channel& channel, const Song* song) {
  Voice& voice = *channel.voice;
  int32_t volume = channel.tremorMute ? 0 : channel.volume + channel.volumeDelta;
  volume = volume < 0 ? 0 : (volume > 64 ? 64 : volume);
  const int32_t envelope = channel.volumeEnvelopeState.value < 0 ? 0 : (channel.volumeEnvelopeState.value > 64 ? 64 : channel.volumeEnvelopeState.value);
  const int32_t global = song->globalVolume < 0 ? 0 : (song->globalVolume > 64 ? 64 : song->globalVolume);
  const int32_t fade = channel.fadeoutVolume < 0 ? 0 : channel.fadeoutVolume;
  channel.outVolume = static_cast<float>(volume / 64.0 * envelope / 64.0 * fade / 65536.0 * global / 64.0);

  const int32_t away = channel.panning > 128 ? channel.panning - 128 : 128 - channel.panning;
  int32_t panning = channel.panning + (channel.panningEnvelopeState.value - 32) * (128 - away) / 32;
  panning = panning < 0 ? 0 : (panning > 255 ? 255 : panning);
  channel.outPanning = panning;
  // Half of full scale for a full-volume channel panned hard to one side, as the intro's voices.
  voice.targetGainLeft = channel.outVolume * static_cast<float>(256 - panning) * (0.5f / 256.0f);
  voice.targetGainRight = channel.outVolume * static_cast<float>(panning) * (0.5f / 256.0f);

  const int64_t period = static_cast<int64_t>(channel.period) + channel.periodDelta;
  const bool linear = (song->flags & songLinearFrequencies) != 0;
  if (linear && period > deepestLinearPeriod) {
    // Slid down past the bottom of the trackers' range: the voice falls silent where it stands,
    // and sounds again from there should the period come back.
    voice.targetGainLeft = 0.0f;
    voice.targetGainRight = 0.0f;
    voice.increment = 0;
    voice.incrementFraction = 0;
  } else if (period > 0) {
    // The pitch to the increment's full precision: a frequency cut to whole hertz is up to 1.2e-4
    // off at C-3, and a long held note drifts out of phase with the same note played elsewhere.
    double hz = linear ? 8363.0 * std::pow(2.0, static_cast<double>(4608 - period) / 768.0)
                       : 8363.0 * 1712.0 / static_cast<double>(period);
    if (!linear && !(hz >= static_cast<double>(lowestFrequency))) hz = static_cast<double>(lowestFrequency);
    setIncrementForStep(voice, hz / static_cast<double>(replayerOf(song).outputRate));
  }
}

}  // namespace

void updateVoice(Channel& channel, Sample* sample, const Song* song) {
  Voice& voice = *channel.voice;
  const bool tracker = replayerOf(song).profile->tracker;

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
    // A new note starts from silence and rises to its volume in the short attack ramp, whatever
    // the note before it left the voice at; that note fades out beside it instead of stopping dead.
    if (tracker) {
      Replayer& replayer = replayerOf(song);
      if (replayer.fading != nullptr && (voice.gainLeft != 0.0f || voice.gainRight != 0.0f)) {
        Voice& tail = replayer.fading[&voice - replayer.voices];
        tail = previous;
        tail.targetGainLeft = 0.0f;
        tail.targetGainRight = 0.0f;
        tail.rampLeft = 0;
      }
      voice.gainLeft = 0.0f;
      voice.gainRight = 0.0f;
      voice.rampLeft = 0;
    }
  }

  if (tracker) {
    updateTrackerVoice(channel, song);
  } else if (channel.updateFlags & volumeChanged) {
    const double product = static_cast<double>(channel.volume + channel.volumeDelta) *
                           channel.volumeEnvelopeState.value * channel.fadeoutVolume *
                           song->globalVolume;
    int32_t v = static_cast<int32_t>(product * static_cast<double>(volumeScale));
    // Out-of-range data (envelope points above 64, say) must not wrap the 8-bit targets.
    if (v < 0) v = 0;
    if (v > 127) v = 127;
    voice.volume = v;
    voice.targetLeft = targetFor(v, voice.panning);
    voice.targetRight = targetFor(v, 255 - voice.panning);
  }

  if (!tracker && (channel.updateFlags & panningChanged)) {
    int32_t away = channel.panning - 128;
    if (away < 0) away = -away;
    // The envelope may swing the panning by up to 128 at the centre, and not at all at the sides.
    const int32_t swing = (128 - away) / 32;
    int32_t p = swing * (channel.panningEnvelopeState.value - 32) + channel.panning;
    if (p < 0) p = 0;
    if (p > 255) p = 255;
    voice.panning = p;
    voice.targetLeft = targetFor(voice.volume, p);
    voice.targetRight = targetFor(voice.volume, 255 - p);
  }

  if (!tracker && (channel.updateFlags & frequencyChanged)) {
    const int64_t rate = replayerOf(song).outputRate;
    setIncrement(voice, frequencyOf(channel, song, rate), rate);
  }

  if (channel.updateFlags & stop) {
    voice.positionFraction = 0;
    voice.position = 0;
    voice.sample = nullptr;
    voice.startOffset = 0;
  }
}
