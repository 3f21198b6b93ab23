// The replayer's clock: the tick handler that the loader installs in every Song, and the steps a
// tick is made of (row reading, continuous effects, envelopes, the voice update).
#pragma once

#include "player/channel.h"
#include "player/song.h"

// One tick of the song: reads a row on tick 0, runs the continuous effects on the others.
void tickSong(Song* song);

// Tick 0 of a row: takes every channel's note, instrument, volume column and effect over.
void processRow(Song* song);

// Ticks 1 .. speed − 1 of a row: the continuous part of the row's effects.
void processTick(Song* song);

// A new instrument number: default volume and panning, envelopes, fade-out and phases restart.
void resetChannel(Channel& channel, const Sample& sample);

// The tick-0 meaning of a volume-column byte.
void applyVolumeColumn(Channel& channel, uint8_t volume);

// Turns the channel's state into the voice's sample, position, increment and target volumes, as
// far as its updateFlags ask for it.
void updateVoice(Channel& channel, Sample* sample, const Song* song);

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

// The cells of one row (channelCount of them), or null when the order position names no stored
// pattern or the row lies outside it; such a row plays as empty.
const PatternNote* rowNotes(const Song* song, int32_t orderPosition, int32_t row);

// Rows of the pattern at an order position; 64 (an empty pattern) when none is stored there.
int32_t orderRowCount(const Song* song, int32_t orderPosition);

// The instrument and sample a channel plays with its current instrument number and note; the
// shared empty records stand in for anything that does not exist.
const Instrument& channelInstrument(const Song* song, const Channel& channel);
Sample* channelSample(const Song* song, const Channel& channel);
