#include "player/profile.h"

#include <cstring>

namespace vantrel {

const PlaybackProfile introProfile{
    .name = "intro",
    .recoversDamagedModules = false,
    .zeroTempoPlaysAtDefaults = false,
    .speedZeroIsIgnored = false,
    .rowsMoveOnByOneBreakRow = false,
    .extendedCommands = 0,
    .sampleNamedByInstrumentAndNote = true,
    .notesOutsideTheRangeIgnored = false,
    .volumeColumnPortaIsTonePortaRow = false,
    .slideTargetIsLastNoteRead = true,
    .tonePortaKeepsItsWay = false,
    .columnSlideOutranksEffects = false,
    .unknownInstrumentStopsTheNote = false,
    .waveRestart = WaveRestart::kInstrumentNumber,
    .releaseWithoutEnvelopeZeroesVolume = false,
    .keyOffBesideInstrumentOnlyRecalls = false,
    .keyOffEffectWaitsForItsTick = false,
    .keyOffEffectDropsItsNote = false,
    .sampleOffsetNeedsNote = false,
    .sampleOffsetLimitIsLength = false,
    .envelopesAfterEffects = false,
    .voicesAfterEveryChannel = false,
    .everyTickRecomputesVoices = false,
    .volumeColumnSlidesOnTickZero = true,
    .volumeColumnPanningSlidesClamp = false,
    .columnSlideLeftByZeroIsHardLeft = false,
    .volumeColumnVibratoOnTickZero = false,
    .volumeColumnDepthOnEveryTick = true,
    .slidesKeepThePitchOffset = false,
    .vibratoKeepsItsLowestBits = false,
    .linearDeltaRaisesPitch = true,
    .vibratosWrittenAsPitch = true,
    .arpeggioFromTicksLeft = false,
    .arpeggioFromNearestNote = false,
    .waveSine = WaveSine::kMagnitude256,
    .autoVibratoSine = AutoVibratoSine::kTruncated,
    .autoVibratoSweep = AutoVibratoSweep::kTicksScaleTheDepth,
    // Slides down have no musical ceiling: past about 9 500 (linear) or 143 000 (Amiga) every
    // period plays at the 100 Hz floor, and extra-fine slides up have no floor; these bounds only
    // keep endless slides from overflowing. Portamento up stops at 56.
    .lowestPeriod = -(1 << 24),
    .highestPeriod = 1 << 24,
    .lowestPortamentoPeriod = 56,
    .pitchPrecision = PitchPrecision::kWholeHertz,
    .slidesDownWrapAtSixteenBits = false,
    .farLinearPeriodsMisconverted = false,
    .tremoloOnTickZero = false,
    .tremoloOffsetStaysWhenItEnds = true,
    .tremoloRampFollowsVibrato = false,
    .tremorOnTickZero = true,
    .tremorSilenceLasts = false,
    .tremorCountsPhasesDown = false,
    .retrigRemembersNibblesApart = false,
    .retrigCountsThroughRows = false,
    .retrigCountSetByTheCell = false,
    .envelopeModel = EnvelopeModel::kSteppedSegments,
    .onePointEnvelopeIsOff = true,
    .envelopeOffReadsFullLevel = false,
    .envelopePositionMovesPanning = false,
    .finetuneInEighths = {.on = false, .since = 0},
    .squareRootPanning = {.on = false, .since = 0},
    .releaseWithoutEnvelopeFades = {.on = false, .since = 0},
    .voiceGains = VoiceGains::kVolumeBytes,
    .panningHighIsLeft = true,
    .panningEnvelopeInQuarters = true,
    .panningEnvelopeSlidesOverTheTick = false,
    .cutNotesFadeOut = false,
    .notesStartFromSilence = false,
    .rampUpFrames = 128,
    .rampDownFrames = 128,
    .unloopedSampleEndsDyingAway = false,
};

const PlaybackProfile trackerProfile{
    .name = "tracker",
    .recoversDamagedModules = true,
    .zeroTempoPlaysAtDefaults = true,
    .speedZeroIsIgnored = true,
    .rowsMoveOnByOneBreakRow = true,
    // All but E0 (the Amiga's filter), E8 (unused) and EF (the Amiga's funk repeat).
    .extendedCommands = extendedCommand(0x1) | extendedCommand(0x2) | extendedCommand(0x3) |
                        extendedCommand(0x4) | extendedCommand(0x5) | extendedCommand(0x6) |
                        extendedCommand(0x7) | extendedCommand(0x9) | extendedCommand(0xA) |
                        extendedCommand(0xB) | extendedCommand(0xC) | extendedCommand(0xD) |
                        extendedCommand(0xE),
    .sampleNamedByInstrumentAndNote = false,
    .notesOutsideTheRangeIgnored = true,
    .volumeColumnPortaIsTonePortaRow = true,
    .slideTargetIsLastNoteRead = false,
    .tonePortaKeepsItsWay = true,
    .columnSlideOutranksEffects = true,
    .unknownInstrumentStopsTheNote = true,
    .waveRestart = WaveRestart::kNote,
    .releaseWithoutEnvelopeZeroesVolume = true,
    .keyOffBesideInstrumentOnlyRecalls = true,
    .keyOffEffectWaitsForItsTick = true,
    .keyOffEffectDropsItsNote = true,
    .sampleOffsetNeedsNote = true,
    .sampleOffsetLimitIsLength = true,
    .envelopesAfterEffects = true,
    .voicesAfterEveryChannel = true,
    .everyTickRecomputesVoices = true,
    .volumeColumnSlidesOnTickZero = false,
    .volumeColumnPanningSlidesClamp = true,
    .columnSlideLeftByZeroIsHardLeft = true,
    .volumeColumnVibratoOnTickZero = true,
    .volumeColumnDepthOnEveryTick = false,
    .slidesKeepThePitchOffset = true,
    .vibratoKeepsItsLowestBits = true,
    .linearDeltaRaisesPitch = false,
    .vibratosWrittenAsPitch = false,
    .arpeggioFromTicksLeft = true,
    .arpeggioFromNearestNote = true,
    .waveSine = WaveSine::kMagnitude255,
    .autoVibratoSine = AutoVibratoSine::kRounded,
    .autoVibratoSweep = AutoVibratoSweep::kDepthGrowsUntilKeyOff,
    // A slide never takes a note past audibility or below one unit.
    .lowestPeriod = 1,
    .highestPeriod = 31999,
    .lowestPortamentoPeriod = 1,
    .pitchPrecision = PitchPrecision::kExact,
    // 13 octaves below the table's top, where a sample tuned to 8363 Hz at C-4 plays at 8363 / 128
    // Hz. openmpt123 stops its voices beyond it, xmp a little further down.
    .slidesDownWrapAtSixteenBits = true,
    // The bounds measured on openmpt123 by the earlier study with slides of one unit: a 128-frame
    // sine still at 14847 and sounding at 14848, a level held from 10740 on.
    .farLinearPeriodsMisconverted = true,
    .tremoloOnTickZero = true,
    .tremoloOffsetStaysWhenItEnds = false,
    .tremoloRampFollowsVibrato = true,
    .tremorOnTickZero = false,
    .tremorSilenceLasts = true,
    .tremorCountsPhasesDown = true,
    .retrigRemembersNibblesApart = true,
    .retrigCountsThroughRows = true,
    .retrigCountSetByTheCell = true,
    .envelopeModel = EnvelopeModel::kTickPosition,
    .onePointEnvelopeIsOff = false,
    .envelopeOffReadsFullLevel = true,
    .envelopePositionMovesPanning = true,
    // OpenMPT took both up in 1.22.07.19: the same module rendered by openmpt123 under each tracker
    // name changes its finetune and its panning law between 1.22.07.18 and .19.
    .finetuneInEighths = {.on = true, .since = modPlugVersion(1, 22, 7, 19)},
    .squareRootPanning = {.on = true, .since = modPlugVersion(1, 22, 7, 19)},
    // And the fade-out after a key-off without a volume envelope in 1.27.00.49, found the same way.
    .releaseWithoutEnvelopeFades = {.on = true, .since = modPlugVersion(1, 27, 0, 49)},
    .voiceGains = VoiceGains::kFloat,
    .panningHighIsLeft = false,
    .panningEnvelopeInQuarters = false,
    .panningEnvelopeSlidesOverTheTick = true,
    .cutNotesFadeOut = true,
    .notesStartFromSilence = true,
    // Short on the way up, so percussive attacks keep their edge, a little longer on the way down.
    .rampUpFrames = 16,
    .rampDownFrames = 42,
    .unloopedSampleEndsDyingAway = true,
};

const PlaybackProfile* profileNamed(const char* name) {
  if (name == nullptr) return nullptr;
  if (std::strcmp(name, introProfile.name) == 0) return &introProfile;
  if (std::strcmp(name, trackerProfile.name) == 0) return &trackerProfile;
  return nullptr;
}

}  // namespace vantrel
