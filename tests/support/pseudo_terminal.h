// Programs run in a pseudo-terminal of a given size, as a user's terminal runs them (POSIX only).
#pragma once

#include <string>
#include <vector>

namespace xmtest {

// Runs `argv` (the program first) in a pseudo-terminal of `columns` × 24 and returns all it wrote,
// read until it has been quiet for `quietSeconds`; *status gets its wait status.
std::string runInPseudoTerminal(const std::vector<std::string>& argv, int columns, int quietSeconds, int* status);

// The lines drawn in place: each text after a carriage return, up to the next escape sequence,
// carriage return or newline (empty ones left out).
std::vector<std::string> linesDrawnInPlace(const std::string& output);

}  // namespace xmtest
