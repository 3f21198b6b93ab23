// Writes the loading modules of bench/loading: modules as people have them that the intro's reading
// refuses and the trackers read (FastTracker 2's layouts before 1.04, instruments of more than 16
// samples, a damaged sample count, a file cut short), made with the test XM writer, for
// bench/peer_compare.py to play through xmrender and the other module players side by side. The
// folder's README.md is written from the same table.
//   make_loading_modules <directory>          write every module and README.md
//   make_loading_modules --check <directory>  exit 1 naming each file that is missing or differs
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/generated_files.h"
#include "tests/support/loading_modules.h"

namespace {

std::string readme(const std::vector<xmtest::LoadingModule>& modules) {
  std::string text =
      "# Loading modules\n"
      "\n"
      "XM modules as people have them that the intro's own reading refuses and the trackers read, for\n"
      "comparing how xmrender plays them with other module players:\n"
      "\n"
      "```sh\n"
      "bench/peer_compare.py bench/loading --xmrender-args \"--playback tracker\"\n"
      "```\n"
      "\n"
      "With `--playback intro` each fails with the intro's reason; with the tracker profile (the default)\n"
      "each loads with one warning line on standard error saying what was recovered.\n"
      "\n"
      "Written by `make_loading_modules` (bench/make_loading_modules.cpp, built with the tests); do not\n"
      "edit them by hand. After changing the modules (tests/support/loading_modules.cpp) or the test XM\n"
      "writer:\n"
      "\n"
      "```sh\n"
      "cmake --build --preset release --target make_loading_modules\n"
      "build/release/bench/make_loading_modules bench/loading\n"
      "```\n"
      "\n"
      "The test `loading_modules_current` fails while the folder differs from what the generator writes.\n"
      "Speed 6 and tempo 125 (a row is 0.12 s); C-4 sounds at about 131 Hz.\n"
      "\n"
      "| file | what it holds |\n"
      "|---|---|\n";
  for (const xmtest::LoadingModule& m : modules) text += std::string("| `") + m.file + "` | " + m.what + " |\n";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
  if (!(argc == 2 || check)) {
    std::fprintf(stderr, "usage: %s [--check] <directory>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[argc - 1];
  const std::vector<xmtest::LoadingModule> modules = xmtest::loadingModules();
  xmtest::GeneratedFiles files;
  for (const xmtest::LoadingModule& m : modules) files.emplace_back(m.file, xmtest::writeXm(m.module));
  const std::string text = readme(modules);
  files.emplace_back("README.md", std::vector<uint8_t>(text.begin(), text.end()));

  return xmtest::writeOrCheckFiles(files, dir, check, "make_loading_modules");
}
