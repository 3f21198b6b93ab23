// Inside the replayer: each effect's code, declared by the file that is its home, for the per-tick
// dispatch (ticks.cpp) and the row reader to call. "OnRow" is the row's tick (tick 0), "OnTick"
// the ticks after it. Nothing outside player/replayer/ includes this.
#pragma once

#include <cstdint>

#include "player/profile.h"
#include "player/replayer/channel.h"
#include "player/replayer/replayer.h"
#include "player/song.h"

namespace vantrel {

// The effect numbers as the patterns store them.
enum Effect : uint8_t {
  kArpeggio = 0x00,
  kPortamentoUp = 0x01,
  kPortamentoDown = 0x02,
  kTonePortamento = 0x03,
  kVibrato = 0x04,
  kTonePortamentoVolumeSlide = 0x05,
  kVibratoVolumeSlide = 0x06,
  kTremolo = 0x07,
  kSetPanning = 0x08,
  kSampleOffset = 0x09,
  kVolumeSlide = 0x0A,
  kPositionJump = 0x0B,
  kSetVolume = 0x0C,
  kPatternBreak = 0x0D,
  kExtended = 0x0E,
  kSpeedOrTempo = 0x0F,
  kGlobalVolume = 0x10,         // G
  kGlobalVolumeSlide = 0x11,    // H
  kKeyOff = 0x14,               // K
  kEnvelopePosition = 0x15,     // L
  kPanningSlide = 0x19,         // P
  kMultiRetrig = 0x1B,          // R
  kTremor = 0x1D,               // T
  kExtraFinePortamento = 0x21,  // X
};

inline int highNibble(uint8_t value) { return value >> 4; }
inline int lowNibble(uint8_t value) { return value & 0x0F; }
inline bool isLinear(const Song* song) { return (song->flags & kSongLinearFrequencies) != 0; }
inline bool isExtended(const PatternNote& n, int x) { return n.effect == kExtended && highNibble(n.parameter) == x; }

// Where the song goes after the row being read: what B, D and E6 decide as the row's channels are
// read in turn.
struct RowContext {
  Song* song;
  bool positionJumped = false;  // a B effect was seen earlier in this row
  int32_t loopTarget = -1;      // the row a pattern loop sends the song back to from this row
  // Where the song goes is worked out at the row's end (rowsMoveOnByOneBreakRow):
  bool loopJump = false;     // a pattern loop goes back this row
  bool patternJump = false;  // a position jump or a pattern break this row
  int32_t jumpOrder = -1;    // the order a position jump names
};

// --- clock.cpp: speed and tempo, and where the song goes next ----------------------------------
void setSpeedOrTempo(Song* song, int parameter);                    // F
void positionJump(RowContext& row, int parameter);                  // B
void patternBreak(RowContext& row, int parameter);                  // D
void patternLoop(RowContext& row, Channel& channel, int count);     // E6
void patternDelay(Song* song, int rows);                            // EE
void endRow(const RowContext& row);

// --- rows.cpp: notes, instruments, key-off, note delays, sample offsets ----------------------
// A finetune (-128..127) as the channel's periods take it: in steps of 8, rounding down, where the
// profile takes that way for this module.
int heardFinetune(const Song* song, int finetune);
// A row whose note is where a tone portamento goes rather than a note to play.
bool isTonePortaRow(const PlaybackProfile& profile, const PatternNote& n);
// EDx with x > 0: the row's note waits for tick x. holdNoteBack keeps such a note for its tick
// (true) and drops one held back before; playHeldNote plays it when its tick comes (true then),
// on every pass of the row.
bool delaysNote(const PlaybackProfile& profile, const PatternNote& n);
bool holdNoteBack(const PlaybackProfile& profile, Channel& channel, const PatternNote& n);
bool playHeldNote(Song* song, Channel& channel);
// The note, instrument number and volume column of `cell` (on the row's tick, or `delayed` on the
// tick a note delay names); `row` is the cell whose effect decides how (the same, but for K00
// dropping the note).
void readNote(Song* song, Channel& channel, const PatternNote& cell, const PatternNote& row, bool delayed);
// Envelopes, fade-out and auto-vibrato start again, with the key down: part of what an
// instrument number does, and all that a delayed cell does besides its note.
void restartEnvelopes(Channel& channel, const Instrument& instrument);
// The cell as the row reader takes it: K00 beside a note may drop the note.
PatternNote keyOffFirst(const PlaybackProfile& profile, const PatternNote& n);
void releaseNote(const Song* song, Channel& channel, const Instrument& instrument, bool withInstrument);
void keyOffOnTick(Song* song, Channel& channel, int parameter);    // K
void sampleOffset(Song* song, Channel& channel, const PatternNote& n);  // 9

// --- ticks.cpp: the order of a channel's tick, and the dispatch -------------------------------
void startRow(Channel& channel, const PatternNote& n, const PlaybackProfile& profile);
void startTick(Channel& channel);
void rowEffect(RowContext& row, Channel& channel, const PatternNote& n);
// What every tick of a channel ends with: envelopes (where they come after the effects), the
// auto-vibrato, and the voice (unless the voices wait for every channel).
void finishChannelTick(Song* song, Channel& channel);
// The voices of every channel, once all have had their tick (where the profile waits for that).
void workOutVoices(Song* song);

// --- pitch.cpp: arpeggio, portamentos, tone portamento, glissando, vibrato, auto-vibrato -------
void arpeggio(Song* song, Channel& channel, int parameter);                       // 0
void rememberPortamentoUp(Channel& channel, int parameter);                       // 1
void portamentoUp(Channel& channel, const PlaybackProfile& profile);
void rememberPortamentoDown(Channel& channel, int parameter);                     // 2
void portamentoDown(Channel& channel, const PlaybackProfile& profile);
void finePortamentoUp(Channel& channel, const PlaybackProfile& profile, int speed);    // E1
void finePortamentoDown(Channel& channel, const PlaybackProfile& profile, int speed);  // E2
void extraFinePortamento(Channel& channel, const PlaybackProfile& profile, int direction,
                         int speed);                                              // X1, X2
void rememberTonePortamento(Channel& channel, const PlaybackProfile& profile, const PatternNote& n);  // 3
void tonePortamento(Song* song, Channel& channel);                                // 3, 5
void slideToNote(const Song* song, Channel& channel);                             // 3, 5, column F
void holdToSemitones(const Song* song, Channel& channel);
void setGlissando(Channel& channel, int on);                                      // E3
void vibratoOnRow(Channel& channel, const PlaybackProfile& profile, int parameter);    // 4
void vibrato(Channel& channel, const PlaybackProfile& profile);                   // 4, 6
void columnVibratoSpeed(Channel& channel, int speed);                             // column A
void columnVibratoOnRow(Channel& channel, const PlaybackProfile& profile, int depth);   // column B
void columnVibratoOnTick(Channel& channel, const PlaybackProfile& profile, int depth);
void columnTonePortamentoOnRow(Channel& channel, const PlaybackProfile& profile, int speed);  // column F

// --- volume.cpp: volume, slides, tremolo, tremor, retrigger, note cut, global volume ------------
void setVolume(Channel& channel, int volume);                                     // C, column 1x-5x
void rememberVolumeSlide(Channel& channel, int parameter);                        // A, 5, 6
void volumeSlide(Channel& channel);
void fineVolumeSlideUp(Channel& channel, int step);                               // EA
void fineVolumeSlideDown(Channel& channel, int step);                             // EB
void keepTremoloOffset(Channel& channel, const PlaybackProfile& profile, uint8_t nextEffect);
void tremoloOnRow(Channel& channel, const PlaybackProfile& profile, int parameter);    // 7
void tremorOnRow(Channel& channel, const PlaybackProfile& profile, int parameter);     // T
void retrigOnRow(Channel& channel, const PlaybackProfile& profile, const PatternNote& n);  // R
void retrigOnTick(const Song* song, Channel& channel);
void retrigNoteOnRow(Channel& channel, int interval);                             // E9
void retrigNote(const Song* song, Channel& channel, int interval);
void noteCut(const Song* song, Channel& channel, int tick);                       // EC
void setGlobalVolume(Song* song, Channel& channel, int parameter);                // G
void rememberGlobalVolumeSlide(Song* song, int parameter);                        // H
void globalVolumeSlide(Song* song);
void columnVolumeSlideOnRow(Channel& channel, const PlaybackProfile& profile, int delta);  // column 6x, 7x

// --- panning.cpp ---------------------------------------------------------------------------------
void setPanning(Channel& channel, int panning);                                   // 8, column C
void rememberPanningSlide(Channel& channel, int parameter);                       // P
void panningSlide(Channel& channel);
void columnPanningSlide(Channel& channel, const PlaybackProfile& profile, int delta);        // column D, E
void columnPanningSlideOnRow(Channel& channel, const PlaybackProfile& profile, int delta);

// --- waves.cpp: the vibrato, tremolo and auto-vibrato waves ------------------------------------
// The vibrato's or tremolo's wave at a position (-32..31, one wave), positive over its first half:
// ±255 at the most (the sine: ±255 or ±256 as the profile tables it).
int32_t waveAt(const PlaybackProfile& profile, int waveform, int8_t position, bool tremolo);
// The tremolo's wave where the channel has it (its ramp may follow the vibrato's position).
int32_t tremoloWave(const PlaybackProfile& profile, const Channel& channel);
// The auto-vibrato's wave of an instrument's vibrato type at a position (0..255), ±64 at the most.
int32_t autoVibratoWave(const PlaybackProfile& profile, uint8_t type, int32_t position);
void advanceWave(int8_t& position, int speed);
void restartWaves(Channel& channel, const PlaybackProfile& profile, WaveRestart cause);
void setVibratoWaveform(Channel& channel, int waveform);                          // E4
void setTremoloWaveform(Channel& channel, int waveform);                          // E7

// --- envelopes.cpp -------------------------------------------------------------------------------
bool envelopeIsOn(const PlaybackProfile& profile, const Envelope& envelope);
uint8_t envelopeFlags(const PlaybackProfile& profile, const Envelope& envelope);
void restartEnvelope(EnvelopeState& state, int32_t value);
// Holds an envelope's output at a whole value (an envelope that is off), in the accumulator too.
void holdEnvelope(EnvelopeState& state, int32_t value);
// One tick of both envelopes and of the fade-out after key-off.
void advanceEnvelopes(const Song* song, Channel& channel);
void setEnvelopePositions(const Song* song, Channel& channel, int position);      // L

}  // namespace vantrel
