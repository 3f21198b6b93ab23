// Modules as people have them and the intro's reading refuses: FastTracker 2's layouts before
// version 1.04, instruments of more than 16 samples, a damaged sample count, a file cut short inside
// its last pattern. Built with the test XM writer; the loader tests read them, and
// make_loading_modules writes them to bench/loading for bench/peer_compare.py.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/xm_writer.h"

namespace xmtest {

struct LoadingModule {
  const char* file;         // e.g. "version_1_02.xm"
  const char* what;         // what the module holds and how the trackers read it (for the README)
  const char* introReason;  // the intro's reading fails with a reason that holds this text
  const char* warning;      // the trackers' reading warns with a text that holds this
  XmModule module;
};

std::vector<LoadingModule> loadingModules();

// The music the two older-layout modules hold, in the 1.04 layout: they load to the same song.
XmModule olderLayoutMusic();

}  // namespace xmtest
