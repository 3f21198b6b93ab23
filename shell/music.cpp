#include "shell/music.h"

#include <string>

#include "player/loader.h"

using namespace vantrel;

Player introPlayer;
Playback introPlayback{introPlayer};
ModuleSource moduleSource{};

namespace {

std::string loadError;
std::string openError;

}  // namespace

void setModuleSource(ModuleOpen open, ModuleClose close, ModuleRead read, ModuleSeek seek, ModuleTell tell) {
  moduleSource = ModuleSource{open, close, read, seek, tell};
  if (!sourceComplete(moduleSource)) moduleSource = ModuleSource{};
}

bool moduleSourceComplete() { return sourceComplete(moduleSource); }

Song* loadSong(const char* name) {
  loadError.clear();
  ModuleStream* stream = streamOpen(moduleSource, name);
  if (stream == nullptr) {
    loadError = std::string("cannot open module \"") + (name != nullptr ? name : "") + "\"";
    return nullptr;
  }
  Song* song = loadSongFrom(stream, &loadError);
  streamClose(stream);
  return song;
}

const char* loadSongError() { return loadError.c_str(); }

bool freeSong(Song* song) {
  if (song == nullptr) return false;
  // No block render may still be reading the song when it goes.
  if (song == introPlayer.currentSong) introPlayback.stopPlayback(song);
  releaseSong(song);
  return true;
}

void setOutputDevice(platform::AudioDevice* device) { introPlayback.setOutputDevice(device); }

bool openOutput(int32_t rate) {
  openError.clear();
  if (!moduleSourceComplete()) {
    openError = "no module source is installed";
    return false;
  }
  return introPlayback.openOutput(rate);
}

const char* outputError() { return openError.empty() ? introPlayback.outputError() : openError.c_str(); }

void closeOutput() { introPlayback.closeOutput(); }

bool startPlayback(Song* song) { return introPlayback.startPlayback(song); }

bool stopPlayback(Song* song) { return introPlayback.stopPlayback(song); }

void setFeederThread(bool enabled) { introPlayback.setFeederThread(enabled); }

int32_t feedOnce() { return introPlayback.feedOnce(); }

bool feederThreadRunning() { return introPlayback.feederThreadRunning(); }
