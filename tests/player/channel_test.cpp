// Note-to-period conversion for both frequency tables, and the voice update that turns a channel's
// period, volume and panning into the mixer's increment and target volumes.
#include <gtest/gtest.h>

#include <cstring>

#include "player/replayer/channel.h"
#include "player/mixer.h"
#include "player/replayer/replayer.h"
#include "player/replayer/replayer.h"

using namespace vantrel;

namespace {

struct PeriodCase {
  int note;
  int finetune;
  int32_t period;
  const char* why;
};

TEST(NotePeriod, LinearTable) {
  const PeriodCase cases[] = {
      {48, 0, 4608, "middle C: the linear table's reference period"},
      {0, 0, 7680, "the lowest note: 7680 − 0"},
      {48, -1, 4608, "−1/2 truncates toward zero to 0"},
      {48, -3, 4609, "−3/2 truncates to −1, so the period grows by 1"},
      {48, 127, 4545, "127/2 = 63 units shorter (higher)"},
      {95, 0, 1600, "the highest note: 7680 − 64 × 95"},
  };
  for (const PeriodCase& c : cases) {
    EXPECT_EQ(periodForNote(c.note, c.finetune, true), c.period) << c.why;
  }
}

TEST(NotePeriod, AmigaTable) {
  const PeriodCase cases[] = {
      {48, 0, 1712, "13.375 × 2^7 with the twelfth in single precision"},
      {48, -1, 1712, "(1712 − 1813) × 1 / −128 truncates to 0"},
      {48, 64, 1664, "half way towards note 49 (1615): 97 × 64 / −128 = −48"},
      {48, -128, 1813, "all the way down to note 47"},
      {0, 0, 27392, "13.375 × 2^11"},
      {96, 0, 107, "13.375 × 2^3"},
      {0, -64, 28161, "note 0 has no note below: −64 interpolates away from note 1 (25854)"},
  };
  for (const PeriodCase& c : cases) {
    EXPECT_EQ(periodForNote(c.note, c.finetune, false), c.period) << c.why;
    EXPECT_EQ(amigaPeriod(c.note, c.finetune), c.period) << c.why;
  }
}

class VoiceUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    setMixerRate(mixer, 44100);
    resetVoices(mixer);
    resetChannels(replayer.channels, kChannelTableSize, mixer.voices);
    std::memset(&song, 0, sizeof song);
    song.flags = kSongLinearFrequencies;
    song.globalVolume = 64;
    replayer.voices = mixer.voices;
    replayer.outputRate = 44100;
    song.replayer = &replayer;
    channel = &replayer.channels[0];
    voice = channel->voice;
    channel->volume = 64;
    channel->volumeEnvelopeState.value = 64;
    channel->panningEnvelopeState.value = 32;
    channel->fadeoutVolume = 65536;
    channel->panning = 128;
    sampleData.assign(110, 0);
    sample.data = sampleData.data() + 1;
    sample.length = 100;
    sample.loopStart = 0;
    sample.loopLength = 100;
    sample.loopMode = kLoopNone;
  }

  void update(uint8_t flags) {
    channel->updateFlags = flags;
    updateVoice(*channel, &sample, &song);
  }

  Mixer mixer;
  Replayer replayer;
  Song song;
  Channel* channel = nullptr;
  Voice* voice = nullptr;
  Sample sample{};
  std::vector<int16_t> sampleData;
};

struct FrequencyCase {
  bool linear;
  int32_t period;
  int32_t increment;
  uint32_t incrementFraction;
  const char* why;
};

TEST_F(VoiceUpdate, IncrementFromPeriod) {
  const FrequencyCase cases[] = {
      {true, 4608, 0, 814485521u, "8363 Hz: 8363 / 44100 × 2^32"},
      {true, 56, 11, 2313244063u, "the portamento-up limit gives 508852 Hz"},
      {true, 7680, 0, 50838388u, "note 0: 522 Hz"},
      {false, 27392, 0, 50838388u, "Amiga note 0: 14317056 / 27392 = 522 Hz"},
      {false, 1712, 0, 814388129u, "Amiga 1712: 8362 Hz"},
      {true, 20000, 0, 9739154u, "below 100 Hz resamples at 100 Hz"},
      {false, -1712, 0, 9739154u, "a negative Amiga frequency resamples at 100 Hz too"},
  };
  for (const FrequencyCase& c : cases) {
    song.flags = c.linear ? kSongLinearFrequencies : 0;
    channel->period = c.period;
    channel->periodDelta = 0;
    update(frequencyChanged);
    EXPECT_EQ(voice->increment, c.increment) << c.why;
    EXPECT_EQ(voice->incrementFraction, c.incrementFraction) << c.why;
  }
}

TEST_F(VoiceUpdate, PeriodDeltaDirectionDependsOnTable) {
  // Linear: +768 is one octave up (16726 Hz). Amiga: a positive delta lengthens the period.
  channel->period = 4608;
  channel->periodDelta = 768;
  update(frequencyChanged);
  EXPECT_EQ(voice->increment, 0);
  EXPECT_EQ(voice->incrementFraction, static_cast<uint32_t>((16726ull << 32) / 44100));

  song.flags = 0;
  channel->period = 1712;
  channel->periodDelta = 1712;  // double period: 4181 Hz
  update(frequencyChanged);
  EXPECT_EQ(voice->incrementFraction, static_cast<uint32_t>((4181ull << 32) / 44100));
}

TEST_F(VoiceUpdate, ZeroAmigaPeriodKeepsTheIncrement) {
  song.flags = 0;
  voice->increment = 3;
  voice->incrementFraction = 77;
  channel->period = 100;
  channel->periodDelta = -100;
  update(frequencyChanged);
  EXPECT_EQ(voice->increment, 3) << "period + delta = 0 must not divide by zero";
  EXPECT_EQ(voice->incrementFraction, 77u);
}

TEST_F(VoiceUpdate, ExtremePeriodsStayWithinTheMixerRange) {
  // Long runs of extra-fine portamento up can drive a linear period far below 0; the increment
  // is held at 255 frames per output frame instead of overflowing.
  channel->period = -2000000000;
  update(frequencyChanged);
  EXPECT_EQ(voice->increment, 255);
  song.flags = 0;
  channel->period = 1;  // 14 MHz on the Amiga table
  update(frequencyChanged);
  EXPECT_EQ(voice->increment, 255);
}

struct VolumeCase {
  int32_t volume;
  int32_t envelope;
  int32_t fadeout;
  int32_t globalVolume;
  int32_t voiceVolume;
  uint8_t left;
  uint8_t right;
  const char* why;
};

TEST_F(VoiceUpdate, VolumeAndTargets) {
  const VolumeCase cases[] = {
      {64, 64, 65536, 64, 127, 63, 63, "full scale: 2^34 × 255 / 2^35 = 127.5 → 127, split at 128"},
      {32, 64, 65536, 64, 63, 31, 31, "half the channel volume"},
      {64, 32, 65536, 64, 63, 31, 31, "half the envelope"},
      {64, 64, 32768, 64, 63, 31, 31, "half faded out"},
      {64, 64, 65536, 0, 0, 0, 0, "global volume 0 silences"},
      {64, 1000, 65536, 64, 127, 63, 63, "an envelope value beyond 64 is held at full scale"},
      {64, -64, 65536, 64, 0, 0, 0, "a negative envelope value is silence, not a wrapped byte"},
  };
  for (const VolumeCase& c : cases) {
    voice->panning = 128;
    channel->volume = c.volume;
    channel->volumeEnvelopeState.value = c.envelope;
    channel->fadeoutVolume = c.fadeout;
    song.globalVolume = c.globalVolume;
    update(volumeChanged);
    EXPECT_EQ(voice->volume, c.voiceVolume) << c.why;
    EXPECT_EQ(voice->targetLeft, c.left) << c.why;
    EXPECT_EQ(voice->targetRight, c.right) << c.why;
  }
}

struct PanningCase {
  int32_t panning;
  int32_t envelope;
  int32_t result;
  uint8_t left;
  uint8_t right;
  const char* why;
};

TEST_F(VoiceUpdate, PanningAndEnvelopeSwing) {
  const PanningCase cases[] = {
      {255, 32, 255, 127, 0, "hard left-channel: the whole volume goes to the first output"},
      {0, 32, 0, 0, 127, "the reverse"},
      {128, 64, 255, 127, 0, "centre swings by 4 × 32 = 128, limited to 255"},
      {128, 0, 0, 0, 127, "centre swings down to 0"},
      {32, 64, 64, 31, 95, "96 from the centre: multiplier 1"},
      {0, 64, 0, 0, 127, "the extremes ignore the envelope"},
      {255, 0, 255, 127, 0, "the extremes ignore the envelope"},
      {127, 64, 223, 111, 15, "1 from the centre: multiplier 3"},
  };
  for (const PanningCase& c : cases) {
    voice->volume = 127;
    channel->panning = c.panning;
    channel->panningEnvelopeState.value = c.envelope;
    update(panningChanged);
    EXPECT_EQ(voice->panning, c.result) << c.why;
    EXPECT_EQ(voice->targetLeft, c.left) << c.why;
    EXPECT_EQ(voice->targetRight, c.right) << c.why;
  }
}

TEST_F(VoiceUpdate, VolumeUsesThePreviousPanningAndPanningWins) {
  voice->panning = 255;
  voice->volume = 0;
  channel->panning = 0;
  update(volumeChanged);
  EXPECT_EQ(voice->targetLeft, 127) << "the volume step splits with the voice's old panning";
  update(volumeChanged | panningChanged);
  EXPECT_EQ(voice->targetLeft, 0) << "with both changed, the panning step's targets stay";
  EXPECT_EQ(voice->targetRight, 127);
}

TEST_F(VoiceUpdate, TriggerUsesAndConsumesTheStartOffset) {
  voice->startOffset = 50;
  voice->direction = 2;
  voice->positionFraction = 99;
  update(trigger);
  EXPECT_EQ(voice->sample, &sample);
  EXPECT_EQ(voice->position, 50);
  EXPECT_EQ(voice->positionFraction, 0u);
  EXPECT_EQ(voice->direction, 1);
  EXPECT_EQ(voice->startOffset, 0u) << "the offset is for one trigger only";
  update(trigger);
  EXPECT_EQ(voice->position, 0);

  voice->startOffset = 100;  // at the loop end: not a place to start from
  update(trigger);
  EXPECT_EQ(voice->position, 0);
}

TEST_F(VoiceUpdate, StopSilencesTheVoice) {
  update(trigger);
  voice->position = 12;
  voice->startOffset = 7;
  update(stop);
  EXPECT_EQ(voice->sample, nullptr);
  EXPECT_EQ(voice->position, 0);
  EXPECT_EQ(voice->startOffset, 0u);
}

TEST(ChannelTable, ResetZeroesAndBindsToVoices) {
  Channel channels[kChannelTableSize] = {};
  Voice voices[kVoiceCount] = {};
  channels[1].volume = 33;
  channels[5].volume = 44;
  resetChannels(channels, 4, voices);
  EXPECT_EQ(channels[1].volume, 0);
  EXPECT_EQ(channels[5].volume, 44) << "only the song's channels are zeroed";
  for (int i = 0; i < kChannelTableSize; ++i) EXPECT_EQ(channels[i].voice, &voices[i]);
  resetChannels(channels, 1000, voices);  // more channels than the table holds must not write past it
  EXPECT_EQ(channels[31].volume, 0);
}

}  // namespace
