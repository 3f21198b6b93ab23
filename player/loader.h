// The XM module loader: reads a module through a ModuleStream into a Song, and releases it again.
// Loading keeps no state between calls; several loads may run at once on different threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "player/profile.h"
#include "player/song.h"
#include "player/source.h"

namespace vantrel {

// How a module is read.
struct LoadOptions {
  // Off: the intro's own reading, which takes the FastTracker 2 1.04 layout and refuses what it
  // cannot take (an instrument of more than 16 samples, a file that ends inside a pattern, ...).
  // On: the trackers' reading, for modules as people have them: the 1.02 and 1.03 layouts
  // FastTracker 2 wrote before 1.04, up to 32 samples an instrument, impossible sample counts and
  // sample sizes brought within the file, and a file cut short read as far as it goes. A file
  // that is not an XM module, or whose header is cut short, fails all the same.
  bool recover = false;
  // What the trackers' reading took differently from the intro's, in words on one line ("" when
  // nothing); may be null.
  std::string* warnings = nullptr;
};

// The reading a playback profile plays: the intro's for the intro, the trackers' for the trackers.
LoadOptions loadOptionsFor(const PlaybackProfile& profile, std::string* warnings = nullptr);

// Parses the module `stream` holds (from its start) and returns the song, or null on failure with
// the reason in words in *error ("not an XM module", "instrument 3 has 17 samples; at most 16",
// ...; error may be null). The song's tick handler is tickSong. The stream stays open.
Song* loadSongFrom(ModuleStream* stream, std::string* error, const LoadOptions& options = {});

// The same over a block of memory (read, not kept) or a file (the system's reason, such as "No such
// file or directory", when it cannot be read).
Song* loadSongFromMemory(const void* data, size_t size, std::string* error, const LoadOptions& options = {});
Song* loadSongFromFile(const char* path, std::string* error, const LoadOptions& options = {});

// Releases the song with everything it owns. The song must not be playing. Null is ignored.
void releaseSong(Song* song);

// Sample data blocks carry one zero frame before frame 0 (so a ping-pong turn at a loop starting
// at 0 reads silence, not foreign memory) and 8 frames after `frames` (guard frame and padding).
// The pointer returned addresses frame 0; null when frames is 0 or memory runs out.
int16_t* allocateSampleData(uint32_t frames);
void releaseSampleData(int16_t* data);

}  // namespace vantrel
