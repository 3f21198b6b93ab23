// The C interface for embedding: one vantrel_player holds a song, the player that renders it and
// the watcher that tells where the song ends.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "vantrel/vantrel.h"
#include "player/loader.h"
#include "player/player.h"
#include "player/song_end.h"

namespace {

// An hour is far more than any song lasts once through; past it a song is taken to play for ever.
constexpr int64_t longestSongSeconds = 3600;

void writeError(char* error, size_t size, const std::string& text) {
  if (error == nullptr || size == 0) return;
  std::snprintf(error, size, "%s", text.c_str());
}

// The module's name: header bytes 17..36, trimmed, with anything a terminal could take for a
// control sequence replaced.
std::string titleOf(const unsigned char* data, size_t size) {
  if (size < 37) return "";
  std::string name(reinterpret_cast<const char*>(data) + 17, 20);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
  for (char& c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u >= 127) c = u == 0 ? ' ' : '?';
  }
  return name;
}

}  // namespace

struct vantrel_player {
  Song* song = nullptr;
  Player player;
  SongEndWatcher watcher;
  std::string title;
  int rate = 44100;
  int loops = 1;
  int profile = VANTREL_PROFILE_TRACKER;
  bool ended = false;
  int64_t songFrames = -2;  // not yet worked out

  ~vantrel_player() {
    player.end();
    releaseSong(song);
  }

  void restart() {
    player.setProfile(profile == VANTREL_PROFILE_INTRO ? introProfile : trackerProfile);
    player.begin(song, rate);
    player.setObserver(&watcher);
    watcher.reset();
    ended = false;
  }

  // Renders and cuts the output where the song has been played as often as asked for.
  template <typename Sample, typename Render>
  size_t render(Sample* out, size_t frames, Render renderFrames) {
    if (ended || out == nullptr || frames == 0) return 0;
    const int64_t start = player.framesRendered();
    renderFrames(out, static_cast<int64_t>(frames));
    if (loops > 0) {
      const int64_t end = watcher.endFrame(loops);
      if (end >= 0 && end < start + static_cast<int64_t>(frames)) {
        ended = true;
        return end > start ? static_cast<size_t>(end - start) : 0;
      }
    }
    return frames;
  }
};

extern "C" {

vantrel_player* vantrel_open_memory(const void* data, size_t size, int rate, char* error, size_t error_size) try {
  if (rate < Player::minimumOutputRate || rate > Player::maximumOutputRate) {
    writeError(error, error_size,
               "rate " + std::to_string(rate) + " Hz out of range (" + std::to_string(Player::minimumOutputRate) +
                   " to " + std::to_string(Player::maximumOutputRate) + ")");
    return nullptr;
  }
  std::string why;
  Song* song = loadSongFromMemory(data, size, &why);
  if (song == nullptr) {
    writeError(error, error_size, why);
    return nullptr;
  }
  auto player = std::make_unique<vantrel_player>();
  player->song = song;
  player->rate = rate;
  player->title = titleOf(static_cast<const unsigned char*>(data), size);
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

vantrel_player* vantrel_open_file(const char* path, int rate, char* error, size_t error_size) try {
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
  return vantrel_open_memory(bytes.data(), bytes.size(), rate, error, error_size);
} catch (const std::bad_alloc&) {
  writeError(error, error_size, "out of memory");
  return nullptr;
}

size_t vantrel_render_s16(vantrel_player* p, int16_t* out, size_t frames) {
  if (p == nullptr) return 0;
  return p->render(out, frames, [p](int16_t* o, int64_t n) { p->player.render(o, n); });
}

size_t vantrel_render_float(vantrel_player* p, float* out, size_t frames) {
  if (p == nullptr) return 0;
  return p->render(out, frames, [p](float* o, int64_t n) { p->player.renderFloat(o, n); });
}

void vantrel_restart(vantrel_player* p) {
  if (p != nullptr) p->restart();
}

int vantrel_set_option(vantrel_player* p, int option, int value) {
  if (p == nullptr) return -1;
  switch (option) {
    case VANTREL_OPTION_PROFILE:
      if (value != VANTREL_PROFILE_TRACKER && value != VANTREL_PROFILE_INTRO) return -1;
      p->profile = value;
      p->songFrames = -2;
      // Before the first frame the song simply starts again under the new profile.
      if (p->player.framesRendered() == 0) p->restart();
      return 0;
    case VANTREL_OPTION_LOOPS:
      if (value < 0) return -1;
      p->loops = value;
      return 0;
    default:
      return -1;
  }
}

void vantrel_get_position(const vantrel_player* p, vantrel_position* position) {
  if (p == nullptr || position == nullptr) return;
  // Rendering runs up to a block ahead of the frames handed out: the row of the last one given.
  const int64_t frame = p->player.framesRendered();
  const RowEvent& row = p->watcher.rowAt(frame > 0 ? frame - 1 : 0);
  position->order = row.orderPosition;
  position->pattern = row.pattern;
  position->row = row.row;
  position->rows = row.rowCount;
  position->speed = row.speed;
  position->bpm = row.bpm;
  position->frame = p->player.framesRendered();
}

int64_t vantrel_song_frames(vantrel_player* p) {
  if (p == nullptr) return -1;
  if (p->songFrames == -2) {
    p->songFrames = songFramesOnceThrough(p->song, p->rate, longestSongSeconds * p->rate, p->player.profile());
  }
  return p->songFrames;
}

const char* vantrel_title(const vantrel_player* p) { return p != nullptr ? p->title.c_str() : ""; }

int vantrel_channels(const vantrel_player* p) { return p != nullptr && p->song != nullptr ? p->song->channelCount : 0; }

int vantrel_rate(const vantrel_player* p) { return p != nullptr ? p->rate : 0; }

void vantrel_free(vantrel_player* p) { delete p; }

}  // extern "C"
