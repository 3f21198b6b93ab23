// Playback profiles: where the intro's own player and the trackers play a module differently, the
// player consults its profile. The intro's profile is the player as the intro was built with it,
// bit for bit; the tracker profile follows FastTracker 2 as the trackers and players people use
// reproduce it.
#pragma once

struct PlaybackProfile {
  const char* name;
  // True for the trackers' way throughout; the replayer, the voice update and the mixer ask the
  // finer questions through the members below.
  bool tracker;
};

extern const PlaybackProfile introProfile;
extern const PlaybackProfile trackerProfile;

// The profile with this name ("intro" or "tracker"), or null.
const PlaybackProfile* profileNamed(const char* name);
