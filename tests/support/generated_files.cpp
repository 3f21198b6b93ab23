#include "tests/support/generated_files.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace xmtest {

namespace {

bool readFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

int writeOrCheckFiles(const GeneratedFiles& files, const std::string& dir, bool check, const char* program) {
  int failures = 0;
  for (const auto& [name, bytes] : files) {
    const std::string path = dir + "/" + name;
    if (check) {
      std::vector<uint8_t> stored;
      if (!readFile(path, stored)) {
        std::fprintf(stderr, "%s: missing\n", path.c_str());
        ++failures;
      } else if (stored != bytes) {
        std::fprintf(stderr, "%s: differs from what %s writes\n", path.c_str(), program);
        ++failures;
      }
      continue;
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      if (f != nullptr) std::fclose(f);
      return 1;
    }
    std::fclose(f);
    std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
  }
  if (check) {
    if (failures > 0) {
      std::fprintf(stderr, "%d file(s) out of date: run %s %s\n", failures, program, dir.c_str());
      return 1;
    }
    std::printf("%zu files match\n", files.size());
  }
  return 0;
}

}  // namespace xmtest
