// Playback profiles: where the intro's own player and the trackers play a module differently, the
// profile says so by a named flag or value, and the code of the effect concerned reads it. The
// intro's profile is the player as the intro was built with it, bit for bit; the tracker profile
// follows FastTracker 2 as the trackers and players people use reproduce it.
//
// Every member below is one difference; the comment says what the intro does and what the trackers
// do, in that order where it matters. Nothing in the replayer asks which profile it plays.
#pragma once

#include <cstdint>

#include "player/song.h"

namespace vantrel {

// How an instrument's envelopes run from point to point.
enum class EnvelopeModel : uint8_t {
  // A 16.16 value stepped by each segment's slope, with the point being approached, the end noted
  // as done, a loop jumping on reaching its end point and a sustain point holding until key-off.
  kSteppedSegments,
  // A tick counter that moves on from point to point and is read between them by interpolating,
  // in 16.16 (the accumulator; the fractions are heard); held at the sustain point while the key is
  // down (a panning envelope already held there stays held after the key-off), sent back to the
  // loop start at the loop end.
  kTickPosition,
};

// How the vibrato and tremolo sine is tabled (64 positions, one wave).
enum class WaveSine : uint8_t {
  kMagnitude256,  // |sin| × 256 at a single-precision π / 64 a position, truncated (255 at the peak)
  kMagnitude255,  // 255 × sin over half a wave, truncated
};

// What brings the vibrato and tremolo waves back to their start.
enum class WaveRestart : uint8_t {
  kInstrumentNumber,  // an instrument number, whatever the waveforms say
  kNote,              // a note, unless the waveform (E4x, E7x with x of 4 or more) keeps it going
};

// How the instrument's auto-vibrato sine is tabled (256 positions, one wave, ±64).
enum class AutoVibratoSine : uint8_t {
  kTruncated,  // sin at a single-precision 2π / 256 a position, × 64, truncated
  kRounded,    // 64 × sin, rounded to the nearest
};

// How an auto-vibrato sweep brings its depth in.
enum class AutoVibratoSweep : uint8_t {
  kTicksScaleTheDepth,      // depth × ticks so far / sweep, up to the full depth
  kDepthGrowsUntilKeyOff,   // depth / sweep more every tick while the key is down, in 1/256 steps
};

// How a period becomes a voice's increment.
enum class PitchPrecision : uint8_t {
  // A frequency in whole hertz (the linear table's 1/768 in single precision, the Amiga table's by
  // integer division), 100 Hz at least, then divided into 32.32.
  kWholeHertz,
  // The increment to its full precision, rounded to the nearest 2^-32; the Amiga table's floor of
  // 100 Hz, none on the linear table; a period of 0 or less leaves the increment as it was.
  kExact,
};

// What a voice's loudness is carried in.
enum class VoiceGains : uint8_t {
  // A volume of 0..127 and an 8-bit target a side (panning × volume / 255), mixed in double
  // precision.
  kVolumeBytes,
  // A float gain a side, 0..1, half of full scale for a channel hard to one side ((256 − panning)
  // / 512 and panning / 512), mixed in single precision; the envelopes' 16.16 values are heard.
  kFloat,
};

// A way of FastTracker 2's that the trackers' players take by the tracker that saved the module
// (Song::savedBy), one that ModPlug Tracker and OpenMPT took up in version `since`.
struct SavedByGate {
  bool on;         // off: never taken, and the module's tracker is not looked at
  uint32_t since;  // the ModPlug Tracker / OpenMPT version that took it up (modPlugVersion)
};

// Bit x set: the extended command Ex is carried out.
constexpr uint16_t extendedCommand(int x) { return static_cast<uint16_t>(1u << x); }

struct PlaybackProfile {
  const char* name;

  // --- Reading the module -----------------------------------------------------------------------
  // Off: only the FastTracker 2 1.04 layout, and anything damaged is refused. On: the older layouts,
  // up to 32 samples an instrument, damaged counts and sizes brought within the file, a file cut
  // short read as far as it goes.
  bool recoversDamagedModules;

  // --- The clock ---------------------------------------------------------------------------------
  bool zeroTempoPlaysAtDefaults;  // a header speed or BPM of 0 plays at 6 and 125
  bool speedZeroIsIgnored;        // F00 leaves the speed as it was (else every tick is a row)
  // Where a row sends the song is worked out once the row is read, from one break row that Dxx
  // sets, Bxx clears and a pattern loop sets to its start, used up only as the song moves on to
  // another pattern: a loop going back is taken first, then a jump, a break or the pattern's end
  // moves on, to the next pattern at that break row. So of a loop and a break on one row the one
  // later by channel order decides the row. Off: each B, D or E6x sets the next row and order as
  // it is read.
  bool rowsMoveOnByOneBreakRow;

  // --- Rows: notes, instruments, key-off --------------------------------------------------------
  uint16_t extendedCommands;  // which Ex sub-commands are carried out (extendedCommand(x) bits)
  // On every row the channel's sample is looked up again from its instrument and note, and its
  // defaults, loop end and finetune come from that; off: from the sample the last note started.
  bool sampleNamedByInstrumentAndNote;
  // A real note (note + relative note, 0-based) outside 0..118 is not played, and one a semitone
  // below C-0 plays as C-0; off: kept in 8 bits.
  bool notesOutsideTheRangeIgnored;
  bool volumeColumnPortaIsTonePortaRow;  // volume column Fx holds the row's note and instrument, as 3xx
  // The slide goes to the period of the last note read on any row (a slide row's note becomes the
  // channel's note period and real note without sounding); off: to the slide row's own note.
  bool slideTargetIsLastNoteRead;
  // A slide goes on with the sample playing, which never changes on a slide row (not even on a
  // channel that plays nothing: the note is only the slide's target). The tracker keeps a
  // direction with the target: towards a shorter period or a longer one, turned round once it lands
  // coming from a longer one, so a later slide finding the period past the target lands at once;
  // and before any target there is none to slide to. Off: towards the target from either side,
  // period 0 before any.
  bool tonePortaKeepsItsWay;
  // Beside the volume column's slide to a note, 3xx's parameter is not read (the two share one
  // speed, and both slides run at the column's) and 9xx is ignored, not even remembered.
  bool columnSlideOutranksEffects;
  bool unknownInstrumentStopsTheNote;  // an instrument number the song does not have stops the voice
  WaveRestart waveRestart;
  // A key-off without a volume envelope sets the volume to 0 (a later volume brings it back); off:
  // the envelope's level is held at 0 until the next instrument number.
  bool releaseWithoutEnvelopeZeroesVolume;
  // A key-off with an instrument number beside it only brings back the playing sample's volume and
  // panning: the number is kept for the next note's sample, and the envelopes, fade-out and
  // auto-vibrato heard stay the playing instrument's until a note or a lone number starts one (a
  // note without a number switches the sample, not the envelopes). Off: the number starts its
  // instrument and the key-off then releases it.
  bool keyOffBesideInstrumentOnlyRecalls;
  bool keyOffEffectWaitsForItsTick;  // Kxx releases on tick xx (else any K on tick 0)
  bool keyOffEffectDropsItsNote;     // K00 beside a note: the key-off first, the note never played
  bool sampleOffsetNeedsNote;        // 9xx without a note only remembers (else may stop the voice)
  bool sampleOffsetLimitIsLength;    // an offset at or past the sample's length (else loop end) stops

  // --- The order of a tick ----------------------------------------------------------------------
  bool envelopesAfterEffects;      // envelopes and fade-out step after the row's effects (else before)
  bool voicesAfterEveryChannel;    // voices are worked out once every channel has had its tick
  bool everyTickRecomputesVoices;  // volume, panning and pitch on every tick (else what changed)

  // --- The volume column ------------------------------------------------------------------------
  bool volumeColumnSlidesOnTickZero;     // 6x, 7x, Dx, Ex act on the row's tick too
  bool volumeColumnPanningSlidesClamp;   // Dx, Ex stop at 0 and 255 (else no limit)
  bool columnSlideLeftByZeroIsHardLeft;  // D0 puts the panning at 0 on its ticks (else moves nothing)
  bool volumeColumnVibratoOnTickZero;    // Bx vibrates on the row's tick too
  // Bx takes its depth on every tick, 0 included; off: on the row's tick, B0 keeping the last.
  bool volumeColumnDepthOnEveryTick;

  // --- Pitch --------------------------------------------------------------------------------------
  // A portamento or tone portamento leaves the tick's pitch offset as the volume column's vibrato
  // set it; off: it clears it. (The arpeggio's and the vibratos' offsets always replace the
  // tick's, so a vibrato in both columns moves its wave twice a tick and the later is heard.)
  bool slidesKeepThePitchOffset;
  bool vibratoKeepsItsLowestBits;  // (wave × depth) >> 5 in full; off: the lowest two bits cleared
  // The linear table reads a positive periodDelta as a higher pitch (4608 − period + periodDelta);
  // off: periodDelta is added to the period on both tables.
  bool linearDeltaRaisesPitch;
  // The vibratos (4, 6, column Bx, the instrument's) write periodDelta the same on both tables, as
  // the linear table reads it, so on the Amiga table they run the other way round; off: as a
  // period offset, the effect's first falling and the instrument's first rising on both tables.
  bool vibratosWrittenAsPitch;
  bool arpeggioFromTicksLeft;  // the arpeggio's note by the ticks left in the row (else tick mod 3)
  // The arpeggio takes the channel's period to its nearest note at the channel's finetune and adds
  // its semitones to that note, its notes ending at note 96 (0-based, at finetune 0) as the
  // tracker's table of them does, and its first note sets the tick's offset to none; off: the
  // semitones are added to the note last played (64 units each on the linear table), unbounded.
  bool arpeggioFromNearestNote;
  WaveSine waveSine;
  AutoVibratoSine autoVibratoSine;
  AutoVibratoSweep autoVibratoSweep;
  // Every slide (1, 2, E1, E2, X) keeps the period within lowestPeriod..highestPeriod; portamento
  // up (1, E1) stops at lowestPortamentoPeriod.
  int32_t lowestPeriod;
  int32_t highestPeriod;
  int32_t lowestPortamentoPeriod;
  PitchPrecision pitchPrecision;
  // A slide down (a longer period) has no ceiling and wraps round at 16 bits; off: it keeps to
  // highestPeriod as the slides up do.
  bool slidesDownWrapAtSixteenBits;
  // Linear periods are 16 bits wide and, far down the table, turned into a frequency as
  // FastTracker 2's conversion gets them wrong: past 13 octaves below the top (period 9984) the
  // voice stands still, holding the level it stopped at, and from period 14848 on it sounds 2^21
  // times faster than the period says, 2^32 times more every 32 octaves further. Off: as the
  // period says, however deep.
  bool farLinearPeriodsMisconverted;

  // --- Volume -------------------------------------------------------------------------------------
  bool tremoloOnTickZero;             // 7xy moves the volume on the row's tick too
  bool tremoloOffsetStaysWhenItEnds;  // the row after the last tremolo row keeps its last offset
  // The tremolo's ramp runs 0..248 over each half of its own wave and is turned upside down (255
  // less it) while the vibrato's wave, not the tremolo's, is in its second half (a slip of
  // FastTracker 2's that its players reproduce); off: it falls 255..7, then -0..-248.
  bool tremoloRampFollowsVibrato;
  bool tremorOnTickZero;              // Txy counts the row's tick too
  bool tremorSilenceLasts;            // silenced until a new note or instrument (else for the tick)
  // Each phase counts down from its length (x + 1 ticks heard, y + 1 silent) and the next phase's
  // length is read from the memory only when the count runs out, so a new Txy takes hold at the
  // next switch and a channel that never had a parameter alternates one tick each way; off: one
  // count from 0 to x + y + 2, silent from x + 1 on, with the parameter of the moment.
  bool tremorCountsPhasesDown;
  bool retrigRemembersNibblesApart;   // Rxy with one nibble 0 keeps that nibble's last value
  bool retrigCountsThroughRows;       // by a counter a note restarts (else tick mod interval)
  // On the row's first tick the cell beside Rxy decides the count: a note or an instrument number
  // sets it to 1, a volume set in the volume column leaves the tick out; off: a note's restart
  // leaves the tick out, anything else counts it.
  bool retrigCountSetByTheCell;

  // --- Envelopes ----------------------------------------------------------------------------------
  EnvelopeModel envelopeModel;
  bool onePointEnvelopeIsOff;         // else a constant level that a key-off releases into the fade
  bool envelopeOffReadsFullLevel;     // an envelope that is off reads 64 (panning 32)
  bool envelopePositionMovesPanning;  // Lxx moves the panning envelope too when the volume one sustains

  // --- Ways taken by the tracker that saved the module ------------------------------------------
  // A sample's finetune in steps of 8, its lowest three bits dropped (FastTracker 2's period table
  // holds 16 finetunes a semitone): for every module but one saved by a ModPlug Tracker or OpenMPT
  // older than `since`, which plays the finetune in full; off: always in full.
  SavedByGate finetuneInEighths;
  // FastTracker 2's square-root panning law (each side the square root of its share of the
  // panning, a centred channel 3 dB down on each side): for modules saved by FastTracker 2,
  // MilkyTracker, under a blank name or by OpenMPT from `since`; others keep the linear law (each
  // side its share), as the trackers' players mix them. Float gains only.
  SavedByGate squareRootPanning;
  // Where a key-off sets the volume of an instrument without a volume envelope to 0, it still
  // releases the note and starts its fade-out, so a volume given back afterwards fades: for every
  // module but one saved by a ModPlug Tracker or OpenMPT older than `since`, where such a key-off
  // only cuts the volume unless an instrument number stands beside it. Off: only the cut.
  SavedByGate releaseWithoutEnvelopeFades;

  // --- The voice and the mixer --------------------------------------------------------------------
  VoiceGains voiceGains;
  bool panningHighIsLeft;           // panning 255 puts a channel on the left (else on the right)
  // The envelope's swing in whole quarters; off: scaled from its 16.16 value, rounded down.
  bool panningEnvelopeInQuarters;
  // A step of the panning envelope alone (the volume and the channel's panning as they were, no
  // new note) slides over the whole tick instead of the short ramps. Float gains only.
  bool panningEnvelopeSlidesOverTheTick;
  bool cutNotesFadeOut;             // a note cut off by a new one fades out beside it
  bool notesStartFromSilence;       // a new note rises from silence over the up ramp
  int32_t rampUpFrames;             // volume ramp lengths at 44.1 kHz, toward louder and quieter
  int32_t rampDownFrames;
  bool unloopedSampleEndsDyingAway;  // an unlooped sample's last value dies away (else stops at once)
};

// Whether a module saved as `savedBy` takes the finetune's steps, or FastTracker 2's panning law.
inline bool takesWay(const SavedByGate& gate, const SavedBy& savedBy) {
  return gate.on && !(savedBy.tracker == SavingTracker::kModPlug && savedBy.modPlugVersion < gate.since);
}
inline bool mixesBySquareRootLaw(const SavedByGate& gate, const SavedBy& savedBy) {
  if (!gate.on) return false;
  switch (savedBy.tracker) {
    case SavingTracker::kFastTracker2:
    case SavingTracker::kBlank:
    case SavingTracker::kMilkyTracker: return true;
    case SavingTracker::kModPlug: return savedBy.modPlugVersion >= gate.since;
    default: return false;
  }
}

extern const PlaybackProfile introProfile;
extern const PlaybackProfile trackerProfile;

// The profile with this name ("intro" or "tracker"), or null.
const PlaybackProfile* profileNamed(const char* name);

// Whether the profile carries out the extended command Ex.
inline bool carriesOut(const PlaybackProfile& profile, int x) {
  return (profile.extendedCommands & extendedCommand(x)) != 0;
}

}  // namespace vantrel
