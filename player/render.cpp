#include "player/render.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "player/output.h"
#include "player/replayer.h"

namespace {

Song* renderSong = nullptr;
TickHandler songHandler = nullptr;
std::unordered_set<uint32_t> playedRows;
int64_t nextTickFrame = 0;
int64_t repeatFrame = -1;
int64_t framesHandedOut = 0;
// Block of the ring rendered last and how much of it has been handed out.
int32_t lastBlock = 0;
int32_t lastBlockUsed = 0;

// Wraps the song's tick handler to note where each row starts. Ticks fall on exact frames: the
// first at frame 0, each following one samplesPerTick frames after the one before.
void trackingTick(Song* song) {
  const bool readsRow = song->tick == 0;
  const int64_t frame = nextTickFrame;
  songHandler(song);
  if (readsRow && repeatFrame < 0) {
    const uint32_t key = (static_cast<uint32_t>(song->orderPosition & 0xFF) << 16) |
                         static_cast<uint32_t>(song->row & 0xFFFF);
    if (!playedRows.insert(key).second) repeatFrame = frame;
  }
  nextTickFrame += song->samplesPerTick > 0 ? song->samplesPerTick : 1;
}

}  // namespace

bool beginOfflineRender(Song* song, int32_t rate) {
  endOfflineRender();
  if (song == nullptr || !configureOutput(rate)) return false;
  if (!allocateRing() || !allocateMixBuffer()) {
    releaseRing();
    releaseMixBuffer();
    return false;
  }
  renderSong = song;
  songHandler = song->tickHandler != nullptr ? song->tickHandler : tickSong;
  song->tickHandler = trackingTick;
  playedRows.clear();
  nextTickFrame = 0;
  repeatFrame = -1;
  framesHandedOut = 0;
  resetPlayback(song);
  writeBlock = 0;
  lastBlockUsed = blockFrames;  // nothing rendered yet
  return true;
}

void renderOffline(int16_t* out, int64_t frames) {
  if (renderSong == nullptr) {
    std::memset(out, 0, sizeof(int16_t) * 2 * static_cast<size_t>(std::max<int64_t>(frames, 0)));
    return;
  }
  while (frames > 0) {
    if (lastBlockUsed == blockFrames) {
      lastBlock = writeBlock;
      renderBlock();
      lastBlockUsed = 0;
    }
    const int64_t n = std::min<int64_t>(frames, blockFrames - lastBlockUsed);
    const int16_t* from = ring + (static_cast<size_t>(lastBlock) * blockFrames + lastBlockUsed) * 2;
    std::memcpy(out, from, sizeof(int16_t) * 2 * static_cast<size_t>(n));
    out += n * 2;
    frames -= n;
    lastBlockUsed += static_cast<int32_t>(n);
    framesHandedOut += n;
  }
}

int64_t offlineFramesRendered() { return framesHandedOut; }

int64_t offlineRepeatFrame() { return repeatFrame; }

void endOfflineRender() {
  if (renderSong != nullptr) renderSong->tickHandler = songHandler;
  if (currentSong == renderSong) currentSong = nullptr;
  renderSong = nullptr;
  songHandler = nullptr;
  playedRows.clear();
  releaseMixBuffer();
  releaseRing();
}
