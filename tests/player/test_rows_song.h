// Songs built in code for the replayer tests: a few patterns, instruments with one sample each, and
// the playback state set up the way start of playback leaves it, so a test can call tickSong (or a
// single step) and look at the channels and voices.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "player/replayer/channel.h"
#include "player/mixer.h"
#include "player/player.h"
#include "player/replayer/replayer.h"
#include "player/song.h"

namespace rowtest {

using namespace vantrel;

class CodeSong {
 public:
  explicit CodeSong(int channelCount = 4, int rows = 64, int patternCount = 1) {
    song_.channelCount = static_cast<int16_t>(channelCount);
    song_.songLength = 1;
    song_.defaultSpeed = 6;
    song_.defaultBpm = 125;
    song_.defaultGlobalVolume = 64;
    song_.flags = kSongLinearFrequencies;
    song_.tickHandler = tickSong;
    for (int p = 0; p < patternCount; ++p) {
      notes_.emplace_back(static_cast<size_t>(rows) * channelCount);
      patterns_.push_back(Pattern{rows, rows, nullptr});
    }
  }

  Song* song() {
    for (size_t p = 0; p < patterns_.size(); ++p) patterns_[p].notes = notes_[p].data();
    song_.patterns = patterns_.data();
    song_.patternCount = static_cast<int32_t>(patterns_.size());
    song_.usedPatternCount = song_.patternCount;
    song_.instruments = instruments_.data();
    song_.instrumentCount = static_cast<int16_t>(instruments_.size());
    return &song_;
  }

  PatternNote& cell(int row, int channel, int pattern = 0) {
    return notes_[static_cast<size_t>(pattern)]
                 [static_cast<size_t>(row) * song_.channelCount + channel];
  }

  void setOrders(std::vector<uint8_t> orders) {
    for (size_t i = 0; i < orders.size(); ++i) song_.orders[i] = orders[i];
    song_.songLength = static_cast<int16_t>(orders.size());
  }

  // An instrument whose every note plays one sample of `length` frames holding `level`
  // (no loop unless `loopLength` > 0, then a forward loop). Returns it for further settings.
  Instrument& addInstrument(uint32_t length = 1000, int16_t level = 8192, uint32_t loopStart = 0,
                            uint32_t loopLength = 0) {
    data_.emplace_back(length + 9, level);
    std::vector<int16_t>& frames = data_.back();
    frames.front() = 0;  // the readable zero frame in front of the data
    samples_.push_back(Sample{});
    Sample& s = samples_.back();
    s.data = frames.data() + 1;
    s.length = length;
    s.volume = 64;
    s.panning = 128;
    if (loopLength > 0) {
      s.loopMode = kLoopForward;
      s.loopStart = loopStart;
      s.loopLength = loopLength;
    } else {
      s.loopMode = kLoopNone;
      s.loopStart = 0;
      s.loopLength = length;
      for (size_t i = length + 1; i < frames.size(); ++i) frames[i] = 0;
    }
    instruments_.push_back(Instrument{});
    Instrument& in = instruments_.back();
    in.sampleCount = 1;
    in.samples[0] = &s;
    for (int i = 1; i < 16; ++i) in.samples[i] = &emptySample;
    return in;
  }

  Sample& sample(int instrument) { return *instruments_[static_cast<size_t>(instrument)].samples[0]; }

  // Start of playback at 44 100 Hz: voices cleared, playback fields, tempo and channels reset.
  Song* start() {
    setMixerFor(mixer_, *replayer_.profile, 44100);
    resetVoices(mixer_);
    startSong(replayer_, mixer_.voices, 44100, song());
    return &song_;
  }

  // Plays the song as the trackers do instead of as the intro does (before start()).
  void useTrackerProfile() { replayer_.profile = &trackerProfile; }
  // Plays it by any profile (before start(); the profile must outlive the song).
  void useProfile(const PlaybackProfile& profile) { replayer_.profile = &profile; }

  // Runs `count` ticks.
  void ticks(int count) {
    for (int i = 0; i < count; ++i) tickSong(&song_);
  }

 private:
  Mixer mixer_;
  Replayer replayer_;

 public:
  // The tables the song plays on: channel i drives voice i.
  Channel* const channels = replayer_.channels;
  Voice* const voices = mixer_.voices;

 private:
  Song song_{};
  std::vector<std::vector<PatternNote>> notes_;
  std::vector<Pattern> patterns_;
  std::vector<Instrument> instruments_;
  std::deque<Sample> samples_;  // stable addresses
  std::deque<std::vector<int16_t>> data_;
};

}  // namespace rowtest
