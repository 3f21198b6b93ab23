#include "app/frame_dump.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace app {

void WidenPixel(uint16_t pixel, uint8_t* red, uint8_t* green, uint8_t* blue) {
  const unsigned r5 = (pixel >> 11) & 0x1F;
  const unsigned g6 = (pixel >> 5) & 0x3F;
  const unsigned b5 = pixel & 0x1F;
  *red = static_cast<uint8_t>((r5 << 3) | (r5 >> 2));
  *green = static_cast<uint8_t>((g6 << 2) | (g6 >> 4));
  *blue = static_cast<uint8_t>((b5 << 3) | (b5 >> 2));
}

std::string FramePath(const std::string& directory, int64_t frame) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%05lld.png", static_cast<long long>(frame));
  return directory + "/" + name;
}

bool WritePng(const std::string& path, const uint16_t* pixels, int width, int height, std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    if (error != nullptr) *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    if (error != nullptr) *error = "cannot encode " + path;
    return false;
  }
  png_init_io(png, file);
  // Fixed settings and no time stamp, so the same frame always gives the same bytes.
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 6);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    const uint16_t* source = pixels + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) WidenPixel(source[x], &row[3 * x], &row[3 * x + 1], &row[3 * x + 2]);
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  const bool closed = std::fclose(file) == 0;
  if (!closed && error != nullptr) *error = "cannot finish " + path + ": " + std::strerror(errno);
  return closed;
}

}  // namespace app
