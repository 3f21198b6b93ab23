// The C interface for embedding: one vantrel_player holds a song, the player that renders it and
// the watcher that tells where the song ends.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vantrel/vantrel.h"
#include "player/loader.h"
#include "player/mixer.h"
#include "player/module_info.h"
#include "player/player.h"
#include "player/song_end.h"

// The C interface itself is C's, in the global namespace; behind it is the player's.
using namespace vantrel;

namespace {

// An hour is far more than any song lasts once through; past it a song is taken to play for ever.
constexpr int64_t kLongestSongSeconds = 3600;

void writeError(char* error, size_t size, const std::string& text) {
  if (error == nullptr || size == 0) return;
  std::snprintf(error, size, "%s", text.c_str());
}

const PlaybackProfile& profileFor(int profile) {
  return profile == VANTREL_PROFILE_INTRO ? introProfile : trackerProfile;
}

// Where the song ends, and how loud each channel was over the last block rendered (while asked for).
class LevelWatcher : public SongEndWatcher {
 public:
  void channelLevels(int64_t end, const float* peaks, int channels) override {
    count = channels < kVoiceCount ? channels : kVoiceCount;
    for (int i = 0; i < count; ++i) levels[i] = peaks[i];
  }
  float levels[kVoiceCount] = {};
  int count = 0;
};

// Brings floats on the scale of 1.0 = full scale back to the 16-bit scale the player mixes on (a
// power of two: exact), and gives their highest and lowest values (0 when all are of one sign;
// NaN passed over). Four at a time where the processor has SSE2: a comparison the compiler may not
// reorder would keep the plain loop from being vectorized, and this runs on every value rendered.
void toSixteenBitScale(float* values, size_t count, float* highest, float* lowest) {
  float high = 0.0f, low = 0.0f;
  size_t i = 0;
#if defined(__SSE2__)
  const __m128 scale = _mm_set1_ps(32768.0f);
  __m128 high4 = _mm_setzero_ps(), low4 = _mm_setzero_ps();
  for (; i + 4 <= count; i += 4) {
    const __m128 v = _mm_mul_ps(_mm_loadu_ps(values + i), scale);
    _mm_storeu_ps(values + i, v);
    // With a NaN in v, maxps and minps give their second operand: the running value.
    high4 = _mm_max_ps(v, high4);
    low4 = _mm_min_ps(v, low4);
  }
  float highs[4], lows[4];
  _mm_storeu_ps(highs, high4);
  _mm_storeu_ps(lows, low4);
  for (int k = 0; k < 4; ++k) {
    high = std::max(high, highs[k]);
    low = std::min(low, lows[k]);
  }
#endif
  for (; i < count; ++i) {
    const float v = values[i] * 32768.0f;
    values[i] = v;
    high = v > high ? v : high;
    low = v < low ? v : low;
  }
  *highest = high;
  *lowest = low;
}

}  // namespace

struct vantrel_player {
  Song* song = nullptr;
  Player player;
  LevelWatcher watcher;
  ModuleInfo info;
  int rate = 44100;
  int loops = 1;
  int profile = VANTREL_PROFILE_TRACKER;
  int startOrder = 0;       // where playback was last moved to
  int endsBefore = 0;       // times the watcher had seen the song come round by then
  bool ended = false;
  bool metering = false;    // channel levels asked for
  int64_t framesOut = 0;    // frames handed out since the start (rendering runs up to a block ahead)
  int64_t songFrames = -2;  // not yet worked out
  // The module's bytes, kept for reading it again when the profile changes: the intro and the
  // trackers read a module differently (older layouts, damaged counts, a file cut short).
  std::vector<unsigned char> bytes;
  std::string warnings;     // what reading the song took (the trackers' reading only)
  // The song read for a newly chosen profile, played from the next restart.
  Song* pendingSong = nullptr;
  std::string pendingWarnings;
  // The player's frame that the caller gets next: Player::framesRendered, less what was rendered
  // past the song's end.
  int64_t nextFrame = 0;
  // Nothing handed out since opening, a restart or a seek: the position is that of the next frame,
  // whose row, when a tick reading it is due, is worked out ahead.
  bool repositioned = true;
  RowEvent upcoming{};
  bool upcomingKnown = false;
  // The song once through from its start (where its rows and order positions are first played),
  // and, for a seek's end, as many times through as asked for.
  std::shared_ptr<const SongTiming> timing;
  std::shared_ptr<const SongTiming> loopTiming;
  int loopTimingTimes = 0;
  // Where rendering stops, when known from the song's timing rather than from the rows seen (after
  // a seek by time, which may go on from a checkpoint, past rows no watcher saw); -1 never, -2 not
  // known this way.
  int64_t knownEnd = -2;
  // What vantrel_render_s16 clipped: values, and the highest level before clipping (16-bit scale).
  int64_t clippedValues = 0;
  float peakLevel = 0.0f;
  std::vector<float> mix;  // the floats a 16-bit render is converted from

  ~vantrel_player() {
    player.end();
    releaseSong(song);
    releaseSong(pendingSong);
  }

  // Starts the song again from its beginning; mutes, gain and separation stay as set.
  void restart() {
    if (pendingSong != nullptr) {
      player.end();
      releaseSong(song);
      song = pendingSong;
      pendingSong = nullptr;
      warnings = std::move(pendingWarnings);
      info = moduleInfo(song);
      songFrames = -2;
      // The new song may have the old one's address: nothing worked out for that one is kept.
      timing.reset();
      loopTiming.reset();
      player.setSongTiming(nullptr);
      player.forgetCheckpoints();
    }
    player.setProfile(profileFor(profile));
    player.setCheckpoints(true);
    player.begin(song, rate);
    player.setObserver(&watcher);
    player.setLevelMetering(metering);
    watcher.reset();
    watcher.count = 0;
    ended = false;
    knownEnd = -2;
    framesOut = 0;
    if (startOrder != 0) songFrames = -2;
    startOrder = 0;
    endsBefore = 0;
    nextFrame = 0;
    repositioned = true;
    upcoming = player.upcomingRow(&upcomingKnown);
  }

  // The timing of the song that plays, worked out when first needed (it runs the song's ticks once
  // through) and handed to the player for its clock.
  const SongTiming& songTiming() {
    if (!timing || timing->song != song || timing->profile != &player.profile()) {
      timing = std::make_shared<const SongTiming>(
          ::songTiming(song, rate, kLongestSongSeconds * rate, player.profile(), 0));
    }
    if (player.songTiming() != timing.get()) player.setSongTiming(timing);
    return *timing;
  }

  // Where `of`, played from its start as `playedAs` plays it, ends its `times`-th time through; -1
  // when it does not come round that often within an hour each.
  int64_t songEnd(const Song* of, const PlaybackProfile& playedAs, int times) {
    if (of == song && &playedAs == &player.profile() && times == 1) return songTiming().frames;
    if (!loopTiming || loopTiming->song != of || loopTiming->profile != &playedAs || loopTimingTimes != times) {
      loopTiming = std::make_shared<const SongTiming>(
          ::songTiming(of, rate, kLongestSongSeconds * rate * times, playedAs, 0, times));
      loopTimingTimes = times;
    }
    return static_cast<int>(loopTiming->ends.size()) >= times ? loopTiming->ends[static_cast<size_t>(times - 1)] : -1;
  }

  // Renders and cuts the output where the song has been played as often as asked for.
  template <typename Sample, typename Render>
  size_t render(Sample* out, size_t frames, Render renderFrames) {
    if (ended || out == nullptr || frames == 0) return 0;
    // The clock needs the timing before the song first comes round.
    songTiming();
    const int64_t start = player.framesRendered();
    renderFrames(out, static_cast<int64_t>(frames));
    int64_t kept = static_cast<int64_t>(frames);
    if (loops > 0) {
      const int64_t end = knownEnd != -2 ? knownEnd : watcher.endFrame(endsBefore + loops);
      if (end >= 0 && end < start + kept) {
        ended = true;
        kept = end > start ? end - start : 0;
      }
    }
    framesOut += kept;
    nextFrame = start + kept;
    if (kept > 0) {
      repositioned = false;
      upcomingKnown = false;
    }
    return static_cast<size_t>(kept);
  }
};

extern "C" {

vantrel_player* vantrel_open_memory_as(const void* data, size_t size, int rate, int profile, char* error,
                                       size_t error_size) try {
  if (rate < Player::kMinimumOutputRate || rate > Player::kMaximumOutputRate) {
    writeError(error, error_size,
               "rate " + std::to_string(rate) + " Hz out of range (" + std::to_string(Player::kMinimumOutputRate) +
                   " to " + std::to_string(Player::kMaximumOutputRate) + ")");
    return nullptr;
  }
  if (profile != VANTREL_PROFILE_TRACKER && profile != VANTREL_PROFILE_INTRO) {
    writeError(error, error_size, "unknown profile " + std::to_string(profile));
    return nullptr;
  }
  auto player = std::make_unique<vantrel_player>();
  std::string why;
  player->song = loadSongFromMemory(data, size, &why, loadOptionsFor(profileFor(profile), &player->warnings));
  if (player->song == nullptr) {
    writeError(error, error_size, why);
    return nullptr;
  }
  if (data != nullptr && size > 0) {
    const auto* first = static_cast<const unsigned char*>(data);
    player->bytes.assign(first, first + size);
  }
  player->profile = profile;
  player->rate = rate;
  player->info = moduleInfo(player->song);
  player->restart();
  if (player->player.currentSong == nullptr) {
    writeError(error, error_size, "out of memory");
    return nullptr;
  }
  return player.release();
} catch (const std::bad_alloc&) {
  writeError(error, error_size, "out of memory");
  return nullptr;
}

vantrel_player* vantrel_open_file_as(const char* path, int rate, int profile, char* error, size_t error_size) try {
  std::FILE* file = path != nullptr ? std::fopen(path, "rb") : nullptr;
  if (file == nullptr) {
    writeError(error, error_size, std::strerror(path != nullptr ? errno : EINVAL));
    return nullptr;
  }
  std::vector<unsigned char> bytes;
  unsigned char chunk[65536];
  size_t got = 0;
  bool tooLarge = false;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (bytes.size() > static_cast<size_t>(INT32_MAX)) {
      tooLarge = true;
      break;
    }
  }
  const bool failed = std::ferror(file) != 0;
  const int why = errno;
  std::fclose(file);
  if (failed || tooLarge) {
    writeError(error, error_size, tooLarge ? "file of 2 GiB or more" : std::strerror(why));
    return nullptr;
  }
  return vantrel_open_memory_as(bytes.data(), bytes.size(), rate, profile, error, error_size);
} catch (const std::bad_alloc&) {
  writeError(error, error_size, "out of memory");
  return nullptr;
}

vantrel_player* vantrel_open_memory(const void* data, size_t size, int rate, char* error, size_t error_size) {
  return vantrel_open_memory_as(data, size, rate, VANTREL_PROFILE_TRACKER, error, error_size);
}

vantrel_player* vantrel_open_file(const char* path, int rate, char* error, size_t error_size) {
  return vantrel_open_file_as(path, rate, VANTREL_PROFILE_TRACKER, error, error_size);
}

const char* vantrel_load_warnings(const vantrel_player* p) {
  if (p == nullptr) return "";
  return p->pendingSong != nullptr ? p->pendingWarnings.c_str() : p->warnings.c_str();
}

size_t vantrel_render_s16(vantrel_player* p, int16_t* out, size_t frames) try {
  if (p == nullptr || out == nullptr) return 0;
  // Rendered as floats and converted here by the player's own conversion, so that what it clips
  // can be counted: the 16-bit values are those Player::render gives, to the bit. In pieces, so
  // the floats take little memory however many frames are asked for.
  constexpr size_t piece = 16384;
  if (p->mix.size() < 2 * piece) p->mix.resize(2 * piece);
  size_t done = 0;
  while (done < frames) {
    const size_t asked = std::min(piece, frames - done);
    int16_t* at = out + 2 * done;
    float highest = 0.0f, lowest = 0.0f;
    const size_t got = p->render(at, asked, [&](int16_t* o, int64_t n) {
      float* mix = p->mix.data();
      p->player.renderFloat(mix, n);
      toSixteenBitScale(mix, static_cast<size_t>(2 * n), &highest, &lowest);
      convertToPcm16(o, mix, static_cast<int32_t>(n));
    });
    // Only what is handed out counts (frames past the song's end were rendered, not given).
    const float* mix = p->mix.data();
    if (got < asked) {
      highest = 0.0f;
      lowest = 0.0f;
      for (size_t i = 0; i < 2 * got; ++i) {
        highest = std::max(highest, mix[i]);
        lowest = std::min(lowest, mix[i]);
      }
    }
    // Clipped: the values that round (half to even) outside 16 bits, from 32767.5 up and below
    // -32768.5.
    int64_t clipped = 0;
    if (highest >= 32767.5f || lowest < -32768.5f) {
      for (size_t i = 0; i < 2 * got; ++i) clipped += (mix[i] >= 32767.5f) | (mix[i] < -32768.5f);
    }
    p->peakLevel = std::max(p->peakLevel, std::max(highest, -lowest));
    p->clippedValues += clipped;
    done += got;
    if (got < asked) break;
  }
  return done;
} catch (const std::bad_alloc&) {
  return 0;
}

size_t vantrel_render_float(vantrel_player* p, float* out, size_t frames) {
  if (p == nullptr) return 0;
  return p->render(out, frames, [p](float* o, int64_t n) { p->player.renderFloat(o, n); });
}

int vantrel_channel_levels(vantrel_player* p, float* levels, int count) {
  if (p == nullptr) return 0;
  if (!p->metering) {
    p->metering = true;
    p->player.setLevelMetering(true);
  }
  const int n = count < p->watcher.count ? count : p->watcher.count;
  for (int i = 0; i < n && levels != nullptr; ++i) levels[i] = p->watcher.levels[i] / 32768.0f;
  return levels != nullptr ? n : 0;
}

void vantrel_restart(vantrel_player* p) {
  if (p != nullptr) p->restart();
}

int vantrel_set_option(vantrel_player* p, int option, int value) {
  if (p == nullptr) return -1;
  switch (option) {
    case VANTREL_OPTION_PROFILE: {
      if (value != VANTREL_PROFILE_TRACKER && value != VANTREL_PROFILE_INTRO) return -1;
      // The module is read again the way the new profile reads it; a module the intro's reading
      // refuses keeps the profile it has.
      std::string why;
      std::string warnings;
      Song* song = loadSongFromMemory(p->bytes.data(), p->bytes.size(), &why, loadOptionsFor(profileFor(value), &warnings));
      if (song == nullptr) return -1;
      releaseSong(p->pendingSong);
      p->pendingSong = song;
      p->pendingWarnings = std::move(warnings);
      p->profile = value;
      p->songFrames = -2;
      // Before the first frame the song simply starts again under the new profile.
      if (p->player.framesRendered() == 0) p->restart();
      return 0;
    }
    case VANTREL_OPTION_LOOPS:
      if (value < 0) return -1;
      p->loops = value;
      // Since a seek by time the end comes from the song's timing, for the new count too.
      if (p->knownEnd != -2 && value > 0) p->knownEnd = p->songEnd(p->song, p->player.profile(), value);
      return 0;
    case VANTREL_OPTION_GAIN_MILLIBEL:
      if (value < -10000 || value > 2400) return -1;
      p->player.setGain(value == 0 ? 1.0f : static_cast<float>(std::pow(10.0, value / 2000.0)));
      return 0;
    case VANTREL_OPTION_STEREO_SEPARATION:
      if (value < 0 || value > 200) return -1;
      p->player.setStereoSeparation(value);
      return 0;
    case VANTREL_OPTION_INTERPOLATION: {
      static constexpr Interpolation kinds[] = {Interpolation::kNearest, Interpolation::kLinear, Interpolation::kCubic,
                                                Interpolation::kSinc};
      static_assert(VANTREL_INTERPOLATION_NEAREST == 0 && VANTREL_INTERPOLATION_LINEAR == 1 &&
                    VANTREL_INTERPOLATION_CUBIC == 2 && VANTREL_INTERPOLATION_SINC == 3);
      if (value < 0 || value > 3) return -1;
      // The mixer reads it for voices with float gains only: the intro profile's stay linear.
      p->player.mixer.interpolation = kinds[value];
      return 0;
    }
    default:
      return -1;
  }
}

void vantrel_get_position_size(const vantrel_player* p, vantrel_position* position, size_t size) {
  if (p == nullptr || position == nullptr) return;
  // Rendering runs up to a block ahead of the frames handed out, and frames past the song's end
  // were rendered but not handed out: the row of the last frame given, or, when nothing has been
  // given since the last move, of the next.
  const int64_t at = p->nextFrame;
  const bool next = p->repositioned && !p->ended;
  const RowEvent row = next && p->upcomingKnown ? p->upcoming : p->watcher.rowAt(next ? at : (at > 0 ? at - 1 : 0));
  vantrel_position whole{};
  whole.order = row.orderPosition;
  whole.pattern = row.pattern;
  whole.row = row.row;
  whole.rows = row.rowCount;
  whole.speed = row.speed;
  whole.bpm = row.bpm;
  whole.frame = p->framesOut;
  whole.seconds = static_cast<double>(row.songFrame + (at > row.frame ? at - row.frame : 0)) / p->rate;
  std::memcpy(position, &whole, size < sizeof whole ? size : sizeof whole);
}

// The function as programs built before `seconds` call it: their struct ends after `frame`.
#undef vantrel_get_position
void vantrel_get_position(const vantrel_player* p, vantrel_position* position) {
  vantrel_get_position_size(p, position, offsetof(vantrel_position, seconds));
}

int64_t vantrel_song_frames(vantrel_player* p) {
  if (p == nullptr) return -1;
  // Until the next restart the song that plays is the one read before the profile changed.
  if (p->songFrames == -2) {
    p->songFrames = p->startOrder == 0 ? p->songTiming().frames
                                       : songTiming(p->song, p->rate, kLongestSongSeconds * p->rate,
                                                    p->player.profile(), p->startOrder)
                                             .frames;
  }
  return p->songFrames;
}

int vantrel_set_channel_mute(vantrel_player* p, int channel, int muted) {
  if (p == nullptr || channel < 0 || channel >= vantrel_channels(p) || channel >= kVoiceCount) return -1;
  const uint32_t bit = uint32_t{1} << channel;
  const uint32_t mask = p->player.mutedChannels();
  p->player.setMutedChannels(muted != 0 ? mask | bit : mask & ~bit);
  return 0;
}

int vantrel_seek_order(vantrel_player* p, int order) {
  if (p == nullptr || order < 0 || order >= playedLength(p->song)) return -1;
  // The clock goes to where the song first reaches the position.
  p->songTiming();
  p->player.dropRenderedAhead();
  if (!p->player.seekOrder(order)) return -1;
  p->startOrder = order;
  p->endsBefore = p->watcher.timesThrough();
  p->knownEnd = -2;
  p->songFrames = -2;
  p->ended = false;
  p->nextFrame = p->player.framesRendered();
  p->repositioned = true;
  p->upcoming = p->player.upcomingRow(&p->upcomingKnown);
  return 0;
}

int vantrel_seek_seconds(vantrel_player* p, double seconds) {
  if (p == nullptr || !(seconds >= 0.0)) return -1;
  const double frames = seconds * p->rate;
  // Times are those of the song once through (the time goes back when it comes round): a seek
  // reaches its end, or an hour into one that does not come round within an hour.
  if (!(frames <= static_cast<double>(kLongestSongSeconds * p->rate))) return -1;
  const auto target = static_cast<int64_t>(std::llround(frames));
  // The song that plays from here: the one read for a profile chosen since the last restart, if any.
  const Song* song = p->pendingSong != nullptr ? p->pendingSong : p->song;
  const PlaybackProfile& playedAs = profileFor(p->profile);
  const int64_t length = p->songEnd(song, playedAs, 1);
  if (length >= 0 && target > length) return -1;
  // Where rendering stops: the end of the last time through asked for, counted from the start.
  const int64_t end = p->loops > 0 ? p->songEnd(song, playedAs, p->loops) : -1;
  if (p->pendingSong != nullptr || !p->player.seekGoesOn(target)) {
    // Started again (the player goes on from the last state it kept before the point, if any); the
    // frames handed out so far stay counted.
    const int64_t handedOut = p->framesOut;
    p->restart();
    p->framesOut = handedOut;
  }
  p->songTiming();
  if (!p->player.seekExactly(target)) return -1;
  p->nextFrame = target;
  p->repositioned = true;
  p->upcomingKnown = false;
  // A song that does not come round (within an hour a time) is left to the rows seen.
  p->knownEnd = end >= 0 ? end : -2;
  // At the very end (of a song asked for once through) there is nothing left to render.
  p->ended = end >= 0 && target >= end;
  return 0;
}

int vantrel_order_pattern(const vantrel_player* p, int order) {
  if (p == nullptr || p->song == nullptr || order < 0 || order >= playedLength(p->song)) return -1;
  return p->song->orders[order];
}

namespace {

// Rows of a pattern of the song: those it holds, 64 for one an order position names that the file
// does not hold (it plays as 64 empty rows), -1 for any other.
int patternRows(const Song* song, int pattern) {
  if (song == nullptr || pattern < 0 || pattern > 255) return -1;
  if (pattern < song->patternCount && song->patterns != nullptr) return song->patterns[pattern].rowCount;
  for (int i = 0; i < playedLength(song); ++i) {
    if (song->orders[i] == pattern) return orderRowCount(song, i);
  }
  return -1;
}

}  // namespace

int vantrel_pattern_rows(const vantrel_player* p, int pattern) {
  return p != nullptr ? patternRows(p->song, pattern) : -1;
}

int vantrel_get_cell(const vantrel_player* p, int pattern, int row, int channel, vantrel_cell* cell) {
  if (p == nullptr || cell == nullptr) return -1;
  const Song* song = p->song;
  const int rows = patternRows(song, pattern);
  if (rows < 0 || row < 0 || row >= rows || channel < 0 || channel >= song->channelCount) return -1;
  *cell = vantrel_cell{};
  const Pattern* stored = pattern < song->patternCount ? &song->patterns[pattern] : nullptr;
  // Rows past those the file holds (a pattern cut short) are empty.
  if (stored == nullptr || stored->notes == nullptr || row >= stored->heldRows) return 0;
  const PatternNote& note = stored->notes[static_cast<size_t>(row) * static_cast<size_t>(song->channelCount) +
                                          static_cast<size_t>(channel)];
  // Key-off is held as 255 for playing; the module says 97.
  cell->note = note.note == 255 ? 97 : note.note;
  cell->instrument = note.instrument;
  cell->volume = note.volume;
  cell->effect = note.effect;
  cell->parameter = note.parameter;
  return 0;
}

int vantrel_set_channel_volume(vantrel_player* p, int channel, float volume) {
  if (p == nullptr || channel < 0 || channel >= vantrel_channels(p) || channel >= kVoiceCount) return -1;
  if (!(volume >= 0.0f && volume <= 1.0f)) return -1;
  p->player.setChannelVolume(channel, volume);
  return 0;
}

const char* vantrel_title(const vantrel_player* p) { return p != nullptr ? p->info.name.c_str() : ""; }

const char* vantrel_tracker(const vantrel_player* p) { return p != nullptr ? p->info.tracker.c_str() : ""; }

int vantrel_count(const vantrel_player* p, int what) {
  if (p == nullptr) return -1;
  switch (what) {
    case VANTREL_COUNT_ORDERS: return p->info.orders;
    case VANTREL_COUNT_PATTERNS: return p->info.patterns;
    case VANTREL_COUNT_INSTRUMENTS: return p->info.instruments;
    case VANTREL_COUNT_SAMPLES: return p->info.samples;
    default: return -1;
  }
}

const char* vantrel_instrument_name(const vantrel_player* p, int instrument) {
  if (p == nullptr || instrument < 0 || instrument >= p->info.instruments) return nullptr;
  return p->info.instrumentNames[static_cast<size_t>(instrument)].c_str();
}

int vantrel_instrument_samples(const vantrel_player* p, int instrument) {
  if (p == nullptr || instrument < 0 || instrument >= p->info.instruments) return -1;
  return static_cast<int>(p->info.sampleNames[static_cast<size_t>(instrument)].size());
}

const char* vantrel_sample_name(const vantrel_player* p, int instrument, int sample) {
  if (vantrel_instrument_samples(p, instrument) <= sample || sample < 0) return nullptr;
  return p->info.sampleNames[static_cast<size_t>(instrument)][static_cast<size_t>(sample)].c_str();
}

const char* vantrel_version(void) { return VANTREL_VERSION; }

int vantrel_api_version(void) { return VANTREL_API_VERSION; }

int vantrel_probe(const void* data, size_t size) {
  // The header as the loaders read it: the signature, the fields up to the default BPM (80
  // bytes), then the order table. Both readings refuse a file that is cut short within these or
  // has more than 32 channels; only the trackers' reads the 1.02 and 1.03 layouts, or a file
  // that ends before its patterns.
  static const char signature[17] = {'E', 'x', 't', 'e', 'n', 'd', 'e', 'd', ' ', 'M', 'o', 'd', 'u', 'l', 'e', ':', ' '};
  constexpr size_t fixedHeaderEnd = 80;
  const auto* bytes = static_cast<const unsigned char*>(data);
  if (bytes == nullptr || size < fixedHeaderEnd || std::memcmp(bytes, signature, sizeof signature) != 0) {
    return VANTREL_PROBE_NOT_XM;
  }
  const auto u16 = [bytes](size_t at) { return static_cast<unsigned>(bytes[at] | bytes[at + 1] << 8); };
  const unsigned version = u16(58);
  const unsigned songLength = u16(64);
  const unsigned channels = u16(68);
  if (channels > 32) return VANTREL_PROBE_NOT_XM;
  const size_t orderTableEnd = fixedHeaderEnd + std::min(songLength, 256u);
  if (size < orderTableEnd) return VANTREL_PROBE_NOT_XM;
  if (version == 0x0102 || version == 0x0103) return VANTREL_PROBE_XM_TRACKER;
  // Fewer bytes than the probe reads are the whole file: one that ends before its patterns start.
  const uint32_t headerSize = bytes[60] | bytes[61] << 8 | bytes[62] << 16 | static_cast<uint32_t>(bytes[63]) << 24;
  if (size < VANTREL_PROBE_SIZE && size < 60 + static_cast<uint64_t>(headerSize)) return VANTREL_PROBE_XM_TRACKER;
  return VANTREL_PROBE_XM;
}

int64_t vantrel_clipped_values(const vantrel_player* p, double* peak) {
  if (peak != nullptr) *peak = p != nullptr ? p->peakLevel / 32768.0 : 0.0;
  return p != nullptr ? p->clippedValues : -1;
}

int vantrel_channels(const vantrel_player* p) { return p != nullptr && p->song != nullptr ? p->song->channelCount : 0; }

int vantrel_rate(const vantrel_player* p) { return p != nullptr ? p->rate : 0; }

void vantrel_free(vantrel_player* p) { delete p; }

}  // extern "C"
