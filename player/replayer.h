// The replayer: the tick handler that the loader installs in every Song, the steps a tick is made
// of (row reading, continuous effects, envelopes, the voice update), and the channel table they
// work on. It knows nothing of blocks, rings or devices: whoever renders calls the song's tick
// handler once per tick and mixes the voices in between.
#pragma once

#include <cstdint>

#include "player/channel.h"
#include "player/mixer.h"
#include "player/profile.h"
#include "player/song.h"

// The playing state of one song beside its own playback fields: the channel table, the voices it
// drives and the output rate that periods and tempo are turned into frames at.
struct Replayer {
  Channel channels[channelTableSize];
  Voice* voices = nullptr;  // voiceCount of them; channel i drives voices[i]
  Voice* fading = nullptr;  // where a note cut off by a new one fades out (voiceCount; or none)
  int32_t outputRate = 44100;
  const PlaybackProfile* profile = &introProfile;
};

// Start of playback: `song` is bound to `replayer` (and its voices), its playback fields are reset,
// its tempo set from its default BPM, and the first channelCount channels cleared.
void startSong(Replayer& replayer, Voice* voices, int32_t outputRate, Song* song);

// The replayer a song was started on.
inline Replayer& replayerOf(const Song* song) { return *song->replayer; }

// Sets the song's bpm and samplesPerTick: 1000 / (bpm × 0.4) × rate × 0.001 output frames, at the
// rate of the replayer the song was started on.
void setTempo(Song* song, int32_t bpm);

// One tick of the song: reads a row on tick 0, runs the continuous effects on the others.
void tickSong(Song* song);

// Tick 0 of a row: takes every channel's note, instrument, volume column and effect over.
void processRow(Song* song);

// Ticks 1 .. speed − 1 of a row: the continuous part of the row's effects.
void processTick(Song* song);

// The same three for the tracker profile: a new row, a row repeated by a pattern delay, and the
// ticks after the first.
void trackerRow(Song* song);
void trackerRepeatRow(Song* song);
void trackerTick(Song* song);

// The pattern loops in progress on the song's channels, as one number (0 when none runs).
uint32_t patternLoopState(const Song* song);

// A new instrument number: default volume and panning, envelopes, fade-out and phases restart.
void resetChannel(Channel& channel, const Sample& sample);

// The tick-0 meaning of a volume-column byte.
void applyVolumeColumn(Channel& channel, uint8_t volume);

// Turns the channel's state into the voice's sample, position, increment and target volumes, as
// far as its updateFlags ask for it.
void updateVoice(Channel& channel, Sample* sample, const Song* song);

// --- Steps shared by the row reader and the tick effects ---------------------------------------

// One tick of an envelope; raises `changeFlag` on the channel.
void stepEnvelope(Channel& channel, EnvelopeState& state, const Envelope& envelope,
                  uint8_t changeFlag);

// Moves the volume envelope to tick `position` (effect L).
void setEnvelopePosition(EnvelopeState& state, const Envelope& envelope, int position);

// Moves the channel volume by `delta`, kept within 0..64, and asks for the volume to be recomputed.
void slideVolume(Channel& channel, int delta);

void applyVibrato(Channel& channel);
void advanceVibrato(Channel& channel);
void applyTremolo(Channel& channel);
void stepTremor(Channel& channel);
void stepTonePorta(Channel& channel);
void applyAutoVibrato(Channel& channel, const Instrument& instrument);

// The instrument and sample a channel plays with its current instrument number and note.
inline const Instrument& channelInstrument(const Song* song, const Channel& channel) {
  return instrumentAt(song, channel.instrument);
}
inline Sample* channelSample(const Song* song, const Channel& channel) {
  return sampleFor(song, channel.instrument, channel.note);
}
