// The replayer: the tick handler that the loader installs in every Song, the steps a tick is made
// of, and the channel table they work on. One code path for every playback profile: where the
// intro's player and the trackers differ, the code of the effect concerned reads the profile.
// It knows nothing of blocks, rings or devices: whoever renders calls the song's tick handler once
// per tick and mixes the voices in between.
//
// player/README.md says which file of player/replayer/ is the home of each effect.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "player/mixer.h"
#include "player/profile.h"
#include "player/replayer/channel.h"
#include "player/song.h"

namespace vantrel {

// The playing state of one song beside its own playback fields: the channel table, the voices it
// drives and the output rate that periods and tempo are turned into frames at.
// An increment worked out for a period before (see updateVoice): what working it out again gives.
struct KnownIncrement {
  int64_t period = 0;
  int32_t rate = 0;
  uint8_t way = 0;  // how it was worked out, plus one: 0 for a slot never filled
  int32_t increment = 0;
  uint32_t fraction = 0;
};
inline constexpr int kKnownIncrementsBits = 10;

struct Replayer {
  Channel channels[kChannelTableSize];
  Voice* voices = nullptr;  // kVoiceCount of them; channel i drives voices[i]
  Voice* fading = nullptr;  // where a note cut off by a new one fades out (kVoiceCount; or none)
  int32_t outputRate = 44100;
  const PlaybackProfile* profile = &introProfile;
  // The player's own: players share nothing, whatever thread they run on.
  std::array<KnownIncrement, std::size_t{1} << kKnownIncrementsBits> knownIncrements{};
};

// Start of playback: `song` is bound to `replayer` (and its voices), its playback fields are reset,
// its tempo set from its default BPM, and the first channelCount channels cleared.
void startSong(Replayer& replayer, Voice* voices, int32_t outputRate, Song* song);

// The replayer a song was started on, and the profile it plays by.
inline Replayer& replayerOf(const Song* song) { return *song->replayer; }
inline const PlaybackProfile& profileOf(const Song* song) { return *song->replayer->profile; }

// Sets the song's bpm and samplesPerTick: 1000 / (bpm × 0.4) × rate × 0.001 output frames, at the
// rate of the replayer the song was started on.
void setTempo(Song* song, int32_t bpm);

// One tick of the song: reads a row on tick 0 (a row a pattern delay repeats is not read again),
// runs the continuous effects on the others.
void tickSong(Song* song);

// Tick 0 of a row: takes every channel's note, instrument, volume column and effect over.
void processRow(Song* song);

// The other ticks of a row: the continuous part of the row's effects.
void processTick(Song* song);

// The pattern loops in progress on the song's channels, as one number (0 when none runs).
uint32_t patternLoopState(const Song* song);

// Turns the channel's state into the voice's sample, position, increment and gains, as far as its
// updateFlags ask for it (all of it, when the profile recomputes voices on every tick).
void updateVoice(Channel& channel, Sample* sample, const Song* song);

// --- Steps of a tick that stand on their own ---------------------------------------------------

// A new instrument number: default volume and panning (of `sample`), envelopes, fade-out,
// auto-vibrato and tremor restart.
void resetChannel(Channel& channel, const Sample& sample, const Instrument& instrument,
                  const PlaybackProfile& profile);

// The row's-tick meaning of a volume-column byte.
void applyVolumeColumn(Channel& channel, uint8_t volume, const PlaybackProfile& profile);

// One tick of an envelope stepped from point to point in 16.16; raises `changeFlag` on the channel.
void stepEnvelope(Channel& channel, EnvelopeState& state, const Envelope& envelope,
                  uint8_t changeFlag);

// Moves an envelope stepped from point to point to tick `position` (effect L).
void setEnvelopePosition(EnvelopeState& state, const Envelope& envelope, int position);

// Moves the channel volume by `delta`, kept within 0..64, and asks for the volume to be recomputed.
void slideVolume(Channel& channel, int delta);

// The vibrato's pitch offset at its position (not moving it), and one step of its position.
void applyVibrato(Channel& channel, const PlaybackProfile& profile);
void advanceVibrato(Channel& channel);
// The tremolo's volume offset at its position, then one step of its position.
void applyTremolo(Channel& channel, const PlaybackProfile& profile);
// One tick of tremor.
void stepTremor(Channel& channel, const PlaybackProfile& profile);
// One tick of tone portamento toward tonePortaTarget.
void stepTonePorta(Channel& channel, const PlaybackProfile& profile);
// The instrument's auto-vibrato added to periodDelta, and one step of its position.
void applyAutoVibrato(Channel& channel, const Instrument& instrument, const PlaybackProfile& profile);

// The instrument a channel plays (whose envelopes, fade-out and auto-vibrato are heard), and the
// sample it plays.
inline const Instrument& channelInstrument(const Song* song, const Channel& channel) {
  return instrumentAt(song, channel.playingInstrument);
}
inline Sample* channelSample(const Channel& channel) {
  return channel.sample != nullptr ? channel.sample : &emptySample;
}

}  // namespace vantrel
