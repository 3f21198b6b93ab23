#include "app/win32/bmp_dump.h"

#include <windows.h>
#include <shlobj.h>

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

// The system's words for a Windows error code, on one line without its closing full stop.
std::string SystemMessage(DWORD code) {
  char text[512];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                sizeof text, nullptr);
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' ' ||
                        text[length - 1] == '.')) {
    --length;
  }
  if (length == 0) return "error " + std::to_string(code);
  return std::string(text, length);
}

}  // namespace

bool CreateDumpDirectory(const std::string& directory, std::string* error) {
  // The shell makes every missing folder of a path, given the whole path: relative to the
  // current folder, "a/b" and "a\b" alike.
  char full[MAX_PATH];
  const DWORD length = GetFullPathNameA(directory.c_str(), sizeof full, full, nullptr);
  DWORD result = length == 0 ? GetLastError() : length >= sizeof full ? ERROR_FILENAME_EXCED_RANGE : ERROR_SUCCESS;
  if (result == ERROR_SUCCESS) result = static_cast<DWORD>(SHCreateDirectoryExA(nullptr, full, nullptr));
  if (result == ERROR_ALREADY_EXISTS || result == ERROR_FILE_EXISTS) {  // a folder, or a file of that name
    const DWORD attributes = GetFileAttributesA(full);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) result = ERROR_SUCCESS;
  }
  if (result == ERROR_SUCCESS) return true;
  if (error != nullptr) *error = "cannot create " + directory + ": " + SystemMessage(result);
  return false;
}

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
