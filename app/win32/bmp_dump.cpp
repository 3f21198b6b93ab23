#include "app/win32/bmp_dump.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace app {
namespace {

void Put16(std::vector<uint8_t>& out, std::size_t at, uint32_t value) {
  out[at] = static_cast<uint8_t>(value);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(std::vector<uint8_t>& out, std::size_t at, uint32_t value) {
  Put16(out, at, value & 0xFFFF);
  Put16(out, at + 2, value >> 16);
}

}  // namespace

std::string BmpFramePath(const std::string& directory, int64_t frame) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%05lld.bmp", static_cast<long long>(frame));
  return directory + "/" + name;
}

bool WriteBmp565(const std::string& path, const uint16_t* pixels, int width, int height, std::string* error) {
  constexpr std::size_t kHeaders = 14 + 40 + 12;  // file header, info header, three colour masks
  const std::size_t rowBytes = (static_cast<std::size_t>(width) * 2 + 3) & ~std::size_t{3};
  std::vector<uint8_t> file(kHeaders + rowBytes * static_cast<std::size_t>(height), 0);
  file[0] = 'B';
  file[1] = 'M';
  Put32(file, 2, static_cast<uint32_t>(file.size()));
  Put32(file, 10, kHeaders);
  Put32(file, 14, 40);
  Put32(file, 18, static_cast<uint32_t>(width));
  Put32(file, 22, static_cast<uint32_t>(-height));  // negative: the top row comes first
  Put16(file, 26, 1);
  Put16(file, 28, 16);
  Put32(file, 30, 3);  // bit fields
  Put32(file, 34, static_cast<uint32_t>(rowBytes * static_cast<std::size_t>(height)));
  Put32(file, 54, 0xF800);
  Put32(file, 58, 0x07E0);
  Put32(file, 62, 0x001F);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      Put16(file, kHeaders + rowBytes * static_cast<std::size_t>(y) + 2 * static_cast<std::size_t>(x),
            pixels[static_cast<std::size_t>(y) * width + x]);
    }
  }
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    if (error != nullptr) *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
  const bool closed = std::fclose(out) == 0;
  if (!written || !closed) {
    if (error != nullptr) *error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace app
