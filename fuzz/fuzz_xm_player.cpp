// Loads arbitrary bytes as an XM module from memory (read and played as the intro or as the
// trackers do), plays every loaded sample
// through the mixer (forward and ping-pong loops as loaded, several increments, with volume
// ramps), plays the song for two seconds through the offline render, then frees the song. Any
// out-of-bounds access, hang or leak is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "player/loader.h"
#include "player/mixer.h"
#include "player/player.h"

using namespace vantrel;

namespace {

// Enough to pass several loop edges of a short loop and to finish a ramp more than once.
constexpr int32_t framesPerSample = 2048;
// A module can reference the same sample data many times over (instrument headers may overlap);
// playing a few hundred is plenty and keeps each input fast.
constexpr int maxSamplesPlayed = 256;

// Increments in 32.32: 0.19 (a middle C at 44.1 kHz), 1.0, 2.5 and 11.5 (near the highest pitch).
constexpr uint64_t increments[] = {0x00000000'30A3D70Aull, 0x00000001'00000000ull, 0x00000002'80000000ull,
                                   0x0000000B'80000000ull};

void playSample(Mixer& mixer, Sample* sample, int index, float* buffer) {
  Voice& v = mixer.voices[index % 4];
  v.sample = sample;
  const uint32_t loopEnd = sample->loopStart + sample->loopLength;
  // A trigger starts inside the loop end; try the start and a point a third of the way in.
  v.position = static_cast<int32_t>((index & 1) && loopEnd > 0 ? loopEnd / 3 : 0);
  v.positionFraction = 0;
  v.direction = 1;
  const uint64_t increment = increments[index % 4];
  v.increment = static_cast<int32_t>(increment >> 32);
  v.incrementFraction = static_cast<uint32_t>(increment);
  // New targets each time, so ramps start, run across run boundaries and restart.
  v.targetLeft = static_cast<uint8_t>(index * 97);
  v.targetRight = static_cast<uint8_t>(255 - index * 31);
  for (int32_t done = 0; done < framesPerSample;) {
    // Uneven chunks, like ticks falling inside blocks.
    const int32_t n = 1 + (done * 7 + index) % 300;
    std::fill(buffer, buffer + 2 * n, 0.0f);
    mixVoices(mixer, buffer, n);
    done += n;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<float> buffer(2 * 300);
  // Half the inputs (by their last byte) are read and played the trackers' way, whose reading
  // also takes the older layouts and recovers damaged and cut-short files.
  const PlaybackProfile& profile = size > 0 && (data[size - 1] & 1) != 0 ? trackerProfile : introProfile;
  Song* song = loadSongFromMemory(data, size, nullptr, loadOptionsFor(profile));
  if (song == nullptr) return 0;

  static Player player;
  player.setProfile(profile);
  Mixer& mixer = player.mixer;
  setMixerRate(mixer, 44100);
  resetVoices(mixer);
  int played = 0;
  for (int i = 0; i < song->instrumentCount && played < maxSamplesPlayed; ++i) {
    const Instrument& in = song->instruments[i];
    for (int j = 0; j < in.sampleCount && played < maxSamplesPlayed; ++j) {
      playSample(mixer, in.samples[j], played++, buffer.data());
    }
  }
  resetVoices(mixer);

  // Then the song itself, two seconds through the offline block render: rows, effects, envelopes
  // and voice updates on whatever the loader accepted. A low rate keeps each input quick.
  static std::vector<int16_t> pcm(2 * 16000);
  if (player.begin(song, 8000)) {
    player.render(pcm.data(), 16000);
    player.end();
  }
  releaseSong(song);
  return 0;
}
