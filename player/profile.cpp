#include "player/profile.h"

#include <cstring>

const PlaybackProfile introProfile{"intro", false};
const PlaybackProfile trackerProfile{"tracker", true};

const PlaybackProfile* profileNamed(const char* name) {
  if (name == nullptr) return nullptr;
  if (std::strcmp(name, introProfile.name) == 0) return &introProfile;
  if (std::strcmp(name, trackerProfile.name) == 0) return &trackerProfile;
  return nullptr;
}
