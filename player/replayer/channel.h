// Channel state: what the row reader and the tick effects change for each pattern channel, and
// what the voice update turns into mixer parameters at the end of every tick. Also the conversion
// from notes to periods for both frequency tables.
#pragma once

#include <cstdint>

#include "player/mixer.h"
#include "player/song.h"

namespace vantrel {

// Progress through one of an instrument's envelopes. Values run in 16.16 fixed point.
struct EnvelopeState {
  int32_t tick;         // ticks since the envelope started
  int32_t point;        // index of the point being approached
  int32_t accumulator;  // current value, 16.16
  int32_t value;        // current output: 0..64 (panning: 32 = centre)
  int32_t step;         // 16.16 change per tick on the current segment
  uint8_t done;         // 1 once the last point has been reached
};

// What a tick changed; the voice update recomputes only these.
enum ChannelUpdate : uint8_t {
  frequencyChanged = 0x01,
  volumeChanged = 0x02,
  panningChanged = 0x04,
  trigger = 0x08,
  stop = 0x20,
};

struct Channel {
  uint8_t note;           // last note, 0-based; index into the instrument's sample map
  uint8_t updateFlags;    // ChannelUpdate bits
  Voice* voice;           // the mixer voice this channel drives
  int32_t period;
  int32_t volume;         // 0..64
  int32_t panning;        // 128 = centre
  int32_t volumeDelta;    // this tick only (tremolo, tremor)
  int32_t periodDelta;    // this tick only (vibrato, arpeggio, auto-vibrato)
  EnvelopeState volumeEnvelopeState;
  EnvelopeState panningEnvelopeState;
  int32_t fadeoutVolume;  // 65536 = no fade
  int32_t autoVibratoPosition;
  int32_t autoVibratoSweep;
  uint8_t keyOff;
  uint8_t instrument;     // 0-based; the next note takes its sample from it
  uint8_t playingInstrument;  // whose envelopes, fade-out and auto-vibrato are heard (0-based)
  uint8_t realNote;       // note + relative note, low 8 bits
  int32_t notePeriod;     // period of the last note read, slid to or not
  uint8_t lastEffect;
  int32_t sampleOffset;
  uint8_t portaDownSpeed;
  uint8_t portaUpSpeed;
  uint8_t extraFineDownSpeed;
  uint8_t extraFineUpSpeed;
  uint8_t volumeSlide;    // shared by A, 5 and 6
  uint8_t panningSlide;
  uint8_t retrigVolume;
  uint8_t retrigInterval;
  int32_t tonePortaTarget;
  uint8_t tonePortaSpeed;
  uint8_t tonePortaShortens;  // the slide goes to a shorter period (up) until it lands
  int8_t vibratoPosition;  // -32..31, one wave per 64
  uint8_t vibratoSpeed;
  uint8_t vibratoDepth;
  int8_t tremoloPosition;  // -32..31
  uint8_t tremoloSpeed;
  uint8_t tremoloDepth;
  uint8_t tremorCounter;   // ticks into the cycle, or the phase's count and (bit 7) that it is heard
  uint8_t tremorOn;
  uint8_t tremorOff;

  // --- What only the trackers' rules use --------------------------------------------------------
  int32_t finetune;          // of the note playing (or as E5x set it)
  uint8_t waveforms;         // vibrato (low nibble) and tremolo (high nibble) waves of E4x / E7x
  uint8_t glissando;         // E3x: tone portamento moves in semitones
  uint8_t finePortaUpSpeed;  // E1x, E2x, EAx, EBx memories
  uint8_t finePortaDownSpeed;
  uint8_t fineVolumeUpSpeed;
  uint8_t fineVolumeDownSpeed;
  uint8_t loopRow;           // E6x: where this channel's pattern loop starts, and loops left
  uint8_t loopCount;
  uint8_t retrigCounter;     // ticks since the last retrigger (E9x, Rxy)
  int32_t autoVibratoDepth;  // auto-vibrato depth reached so far, in 1/256 steps
  // The sample the channel plays: looked up on every row, or the one its last note started (null
  // before its first note), as the profile has it.
  Sample* sample;
  PatternNote delayed;       // a note held back by EDx until its tick
  uint8_t delayTick;         // the row's tick it comes on; 0: nothing held back
  uint8_t tremorMute;        // silenced by a tremor until a note or an instrument number
  float outVolume;           // final volume, 0..1, with envelope, fade-out and global volume
  int32_t outPanning;        // final panning, 0..255, with the panning envelope
  int32_t lastPanning;       // the channel's own panning as the tick before left it
};

constexpr int kChannelTableSize = 64;

// Zeroes the first `count` channels of a table of kChannelTableSize (at most all of them) and
// binds channel i to voices[i].
void resetChannels(Channel* channels, int count, Voice* voices);

// Amiga period of a 0-based note with a signed finetune (-128..127).
int amigaPeriod(int note, int finetune);

// Period of a 0-based note with the sample's finetune, for the song's frequency table.
int32_t periodForNote(int realNote, int finetune, bool linearTable);

// Number of channels a song actually drives: its channel count, limited to the table.
int activeChannelCount(const Song* song);

}  // namespace vantrel
