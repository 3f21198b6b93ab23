#include <cstring>

#include "display/surface.h"
#include "resources/resources.h"

namespace {

uint32_t Read32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t Read16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool Fail(const char** error, const char* reason) {
  if (error != nullptr) *error = reason;
  return false;
}

// 24-bit colour to RGB 5:6:5 by truncation: pure black becomes 0, the transparent key.
uint16_t ToRgb565(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

void Scale(Bitmap* bitmap, int32_t width, int32_t height) {
  std::vector<uint16_t> scaled(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int32_t y = 0; y < height; ++y) {
    const int64_t sy = static_cast<int64_t>(y) * bitmap->height / height;
    for (int32_t x = 0; x < width; ++x) {
      const int64_t sx = static_cast<int64_t>(x) * bitmap->width / width;
      scaled[static_cast<std::size_t>(y) * width + x] = bitmap->pixels[static_cast<std::size_t>(sy * bitmap->width + sx)];
    }
  }
  bitmap->pixels.swap(scaled);
  bitmap->width = width;
  bitmap->height = height;
}

bool LoadFrom(const resources::Resource& resource, int32_t width, int32_t height, Bitmap* out) {
  if (!DecodeBitmap(resource.data, resource.size, out)) return false;
  if (width < 0 || height < 0 || width > 16384 || height > 16384) return false;
  if (width == 0) width = out->width;
  if (height == 0) height = out->height;
  if (width != out->width || height != out->height) Scale(out, width, height);
  return true;
}

}  // namespace

bool DecodeBitmap(const unsigned char* data, int size, Bitmap* out, const char** error) {
  constexpr int kFileHeader = 14;
  if (data == nullptr || out == nullptr) return Fail(error, "no bitmap data");
  if (size < kFileHeader + 40) return Fail(error, "bitmap too short for its headers");
  if (data[0] != 'B' || data[1] != 'M') return Fail(error, "not a BMP file");
  const uint32_t pixelOffset = Read32(data + 10);
  const uint32_t infoSize = Read32(data + kFileHeader);
  if (infoSize < 40 || infoSize > static_cast<uint32_t>(size - kFileHeader)) {
    return Fail(error, "unsupported BMP info header");
  }
  const auto width = static_cast<int32_t>(Read32(data + kFileHeader + 4));
  const auto rawHeight = static_cast<int32_t>(Read32(data + kFileHeader + 8));
  const uint16_t planes = Read16(data + kFileHeader + 12);
  const uint16_t bits = Read16(data + kFileHeader + 14);
  const uint32_t compression = Read32(data + kFileHeader + 16);
  uint32_t colours = Read32(data + kFileHeader + 32);
  if (planes != 1 || bits != 8) return Fail(error, "only 8-bit palette bitmaps are supported");
  if (compression != 0) return Fail(error, "compressed bitmaps are not supported");
  if (width <= 0 || width > 16384 || rawHeight == 0 || rawHeight < -16384 || rawHeight > 16384) {
    return Fail(error, "bitmap size out of range");
  }
  const bool bottomUp = rawHeight > 0;
  const int32_t height = bottomUp ? rawHeight : -rawHeight;
  if (colours == 0) colours = 256;
  if (colours > 256) return Fail(error, "bitmap palette has more than 256 colours");
  const uint64_t paletteStart = kFileHeader + static_cast<uint64_t>(infoSize);
  if (paletteStart + 4ull * colours > static_cast<uint64_t>(size)) return Fail(error, "bitmap palette is cut short");
  const uint64_t stride = (static_cast<uint64_t>(width) + 3) & ~3ull;
  if (static_cast<uint64_t>(pixelOffset) + stride * static_cast<uint64_t>(height) > static_cast<uint64_t>(size)) {
    return Fail(error, "bitmap pixel data is cut short");
  }
  uint16_t palette[256] = {};
  for (uint32_t i = 0; i < colours; ++i) {
    const unsigned char* e = data + paletteStart + 4 * i;  // blue, green, red, reserved
    palette[i] = ToRgb565(e[2], e[1], e[0]);
  }
  out->width = width;
  out->height = height;
  out->pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  for (int32_t y = 0; y < height; ++y) {
    const int32_t fileRow = bottomUp ? height - 1 - y : y;
    const unsigned char* row = data + pixelOffset + stride * static_cast<uint64_t>(fileRow);
    for (int32_t x = 0; x < width; ++x) {
      out->pixels[static_cast<std::size_t>(y) * width + x] = palette[row[x]];
    }
  }
  return true;
}

bool LoadBitmapResource(int number, int32_t width, int32_t height, Bitmap* out) {
  resources::Resource resource;
  if (out == nullptr || !resources::FindBitmap(number, &resource)) return false;
  return LoadFrom(resource, width, height, out);
}

bool LoadBitmapResource(const char* name, int32_t width, int32_t height, Bitmap* out) {
  resources::Resource resource;
  if (out == nullptr || !resources::FindBitmap(name, &resource)) return false;
  return LoadFrom(resource, width, height, out);
}
