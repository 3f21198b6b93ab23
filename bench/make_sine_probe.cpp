// Writes the sine probe module (tests/support/sine_probe.h) to a file, for bench/interpolation.py
// to render with xmrender and the other module players.
//   make_sine_probe FILE
#include <cstdio>

#include "tests/support/sine_probe.h"
#include "tests/support/xm_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sine_probe FILE\n");
    return 2;
  }
  const std::vector<uint8_t> bytes = xmtest::writeXm(xmtest::sineProbeModule());
  std::FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !written) {
    std::fprintf(stderr, "make_sine_probe: %s: could not write the module\n", argv[1]);
    return 1;
  }
  return 0;
}
