// The intro's music, in the player's own terms: one module source installed for the program, one
// player with its real-time playback, and the calls start-up and shutdown make. Each is a thin call
// on that one player.
#pragma once

#include <cstdint>

#include "player/playback.h"
#include "player/player.h"
#include "player/song.h"
#include "player/source.h"

namespace platform {
class AudioDevice;
}

// The intro's one player and its playback through the sound device.
extern vantrel::Player introPlayer;
extern vantrel::Playback introPlayback;

// The installed module source: either all five callbacks are set or none is.
extern vantrel::ModuleSource moduleSource;
void setModuleSource(vantrel::ModuleOpen open, vantrel::ModuleClose close, vantrel::ModuleRead read,
                     vantrel::ModuleSeek seek, vantrel::ModuleTell tell);
bool moduleSourceComplete();

// Loads `name` through the installed source; null on failure, with the reason in loadSongError().
vantrel::Song* loadSong(const char* name);
const char* loadSongError();

// Stops the playback of `song` if it is playing, then releases it. False for a null song.
bool freeSong(vantrel::Song* song);

// The device the music plays through (owned by the caller), or null.
void setOutputDevice(platform::AudioDevice* device);

// Fails at once, without touching the device, unless the module source is complete; otherwise
// opens the device at `rate` and sets the player up for it. outputError() says what failed.
bool openOutput(int32_t rate);
const char* outputError();
void closeOutput();

bool startPlayback(vantrel::Song* song);
bool stopPlayback(vantrel::Song* song);
void setFeederThread(bool enabled);
int32_t feedOnce();
bool feederThreadRunning();
