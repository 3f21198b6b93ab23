// Folders whose files a program generates (the behaviour and loading modules with their READMEs):
// written, or checked against what is committed.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace xmtest {

using GeneratedFiles = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

// Writes `files` into `dir`, or with `check` says which are missing or differ there (naming
// `program` as the one that writes them). Returns the exit status: 0, or 1 on any failure.
int writeOrCheckFiles(const GeneratedFiles& files, const std::string& dir, bool check, const char* program);

}  // namespace xmtest
