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

// The screen a terminal of `columns` × `rows` shows after `output`, line by line with trailing
// blanks dropped: text (a UTF-8 character to a column), carriage return, newline (scrolling at the
// bottom), the cursor moved up or down (ESC [ n A, B) and erasing to the end of the line or of the
// screen (ESC [ K, J); other sequences are taken as drawing nothing.
std::vector<std::string> screenAfter(const std::string& output, int columns, int rows);

}  // namespace xmtest
