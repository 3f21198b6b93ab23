// The waves the vibrato (pitch.cpp) and the tremolo (volume.cpp) follow: their position, one wave
// over 64 steps (-32..31, the first half from 0 up), the waveforms E4x and E7x choose, and what
// starts them over; and the instrument's auto-vibrato wave, one over 256 positions.
#include <cmath>
#include <cstdint>

#include "player/replayer/effects.h"

namespace vantrel {

namespace {

// π / 64 in single precision: one sine period spread over the 64 positions.
constexpr float kWavePhaseStep = 0.049087375f;
// 2π / 256 in single precision: one auto-vibrato period over 256 positions.
constexpr float kAutoVibratoPhaseStep = 0.024543688f;

// The sines, each way a profile tables it: the vibrato and tremolo sine's magnitude at each of its
// 64 positions (indexed by position & 63), and the auto-vibrato's at each of its 256.
struct Sines {
  int32_t magnitude256[64];
  int32_t magnitude255[64];
  int32_t autoTruncated[256];
  int32_t autoRounded[256];
  Sines() {
    for (int i = 0; i < 64; ++i) {
      const int position = i < 32 ? i : i - 64;
      magnitude256[i] = static_cast<int32_t>(std::fabs(std::sin(2.0 * position * static_cast<double>(kWavePhaseStep))) * 256.0);
      magnitude255[i] = static_cast<int32_t>(255.0 * std::sin(3.14159265358979323846 * (i & 31) / 32.0));
    }
    for (int q = 0; q < 256; ++q) {
      autoTruncated[q] = static_cast<int32_t>(std::sin(q * static_cast<double>(kAutoVibratoPhaseStep)) * 64.0);
      autoRounded[q] = static_cast<int32_t>(std::lround(64.0 * std::sin(2.0 * 3.14159265358979323846 * q / 256.0)));
    }
  }
};
const Sines sines;

}  // namespace

int32_t waveAt(const PlaybackProfile& profile, int waveform, int8_t position, bool tremolo) {
  const bool firstHalf = position >= 0;
  const int index = position & 31;
  switch (waveform & 3) {
    case 0: {
      const int32_t magnitude = profile.waveSine == WaveSine::kMagnitude256 ? sines.magnitude256[position & 63]
                                                                             : sines.magnitude255[position & 63];
      return firstHalf ? magnitude : -magnitude;
    }
    case 1:  // ramp: rising through the vibrato's wave (the pitch falls all the way, then jumps back
             // up), falling through the tremolo's (so the volume falls)
      if (tremolo) return firstHalf ? 255 - index * 8 : -(index * 8);
      return firstHalf ? index * 8 : -(255 - index * 8);
    default:  // square (and 3, which the trackers play as a square too)
      return firstHalf ? 255 : -255;
  }
}

int32_t tremoloWave(const PlaybackProfile& profile, const Channel& channel) {
  const int waveform = highNibble(channel.waveforms);
  if (profile.tremoloRampFollowsVibrato && (waveform & 3) == 1) {
    // The sign from the tremolo's own half, the ramp's magnitude turned by the vibrato's.
    int32_t magnitude = (channel.tremoloPosition & 31) * 8;
    if (channel.vibratoPosition < 0) magnitude = 255 - magnitude;
    return channel.tremoloPosition >= 0 ? magnitude : -magnitude;
  }
  return waveAt(profile, waveform, channel.tremoloPosition, true);
}

void advanceWave(int8_t& position, int speed) {
  auto next = static_cast<int8_t>(position + speed);
  if (next > 31) next = static_cast<int8_t>(next - 64);
  position = next;
}

void restartWaves(Channel& channel, const PlaybackProfile& profile, WaveRestart cause) {
  if (profile.waveRestart != cause) return;
  // A waveform of 4 or more keeps its wave going through new notes.
  const bool keepVibrato = cause == WaveRestart::kNote && (channel.waveforms & 0x04) != 0;
  const bool keepTremolo = cause == WaveRestart::kNote && (channel.waveforms & 0x40) != 0;
  if (!keepVibrato) channel.vibratoPosition = 0;
  if (!keepTremolo) channel.tremoloPosition = 0;
}

void setVibratoWaveform(Channel& channel, int waveform) {
  channel.waveforms = static_cast<uint8_t>((channel.waveforms & 0xF0) | waveform);
}

void setTremoloWaveform(Channel& channel, int waveform) {
  channel.waveforms = static_cast<uint8_t>((channel.waveforms & 0x0F) | (waveform << 4));
}

int32_t autoVibratoWave(const PlaybackProfile& profile, uint8_t type, int32_t position) {
  const int32_t q = position & 0xFF;
  switch (type) {
    case 0:
      return profile.autoVibratoSine == AutoVibratoSine::kTruncated ? sines.autoTruncated[q] : sines.autoRounded[q];
    case 1:  // square
      return q < 128 ? 64 : -64;
    case 2:  // ramp down
      return (128 - ((q + 128) % 256)) >> 1;
    case 3:  // ramp up
      return (128 - ((384 - q) % 256)) >> 1;
    default:  // not an XM waveform: no modulation
      return 0;
  }
}

}  // namespace vantrel
