#include "tests/support/pseudo_terminal.h"

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace xmtest {

std::string runInPseudoTerminal(const std::vector<std::string>& argv, int columns, int quietSeconds, int* status) {
  winsize size{};
  size.ws_row = 24;
  size.ws_col = static_cast<unsigned short>(columns);
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) {
    *status = -1;
    return "";
  }
  if (child == 0) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  std::string output;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, quietSeconds * 1000) <= 0) break;
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    output.append(buffer, static_cast<size_t>(n));
  }
  waitpid(child, status, 0);
  close(master);
  return output;
}

std::vector<std::string> linesDrawnInPlace(const std::string& output) {
  std::vector<std::string> lines;
  for (size_t at = output.find('\r'); at != std::string::npos; at = output.find('\r', at + 1)) {
    const size_t end = output.find_first_of("\033\r\n", at + 1);
    std::string line = output.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> screenAfter(const std::string& output, int columns, int rows) {
  // A cell holds one character's bytes (none: a blank); the cursor may stand just past the last
  // column, where the next character wraps (as terminals do).
  std::vector<std::vector<std::string>> screen(static_cast<size_t>(rows), std::vector<std::string>(static_cast<size_t>(columns)));
  int row = 0;
  int column = 0;
  const auto newLine = [&] {
    if (row + 1 < rows) {
      ++row;
    } else {
      screen.erase(screen.begin());
      screen.emplace_back(static_cast<size_t>(columns));
    }
  };
  const auto eraseLine = [&](int from) {
    for (int c = std::max(from, 0); c < columns; ++c) screen[static_cast<size_t>(row)][static_cast<size_t>(c)].clear();
  };
  for (size_t i = 0; i < output.size(); ++i) {
    const char c = output[i];
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      newLine();
    } else if (c == '\033' && i + 1 < output.size() && output[i + 1] == '[') {
      size_t end = i + 2;
      while (end < output.size() && !std::isalpha(static_cast<unsigned char>(output[end]))) ++end;
      if (end == output.size()) break;
      const std::string parameter = output.substr(i + 2, end - i - 2);
      const int n = parameter.empty() || parameter[0] == '?' ? 1 : std::max(std::atoi(parameter.c_str()), 1);
      switch (output[end]) {
        case 'A': row = std::max(row - n, 0); break;
        case 'B': row = std::min(row + n, rows - 1); break;
        case 'K': eraseLine(column); break;
        case 'J':
          eraseLine(column);
          for (int r = row + 1; r < rows; ++r) {
            for (std::string& cell : screen[static_cast<size_t>(r)]) cell.clear();
          }
          break;
        default: break;
      }
      i = end;
    } else if (static_cast<unsigned char>(c) >= 32 && c != 127) {
      size_t length = 1;
      while (i + length < output.size() && (static_cast<unsigned char>(output[i + length]) & 0xC0) == 0x80) ++length;
      if (column == columns) {
        column = 0;
        newLine();
      }
      screen[static_cast<size_t>(row)][static_cast<size_t>(column++)] = output.substr(i, length);
      i += length - 1;
    }
  }
  std::vector<std::string> lines;
  for (const auto& cells : screen) {
    std::string line;
    for (const std::string& cell : cells) {
      if (cell.empty()) {
        line += ' ';
      } else {
        line += cell;
      }
    }
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  return lines;
}

}  // namespace xmtest

#endif
