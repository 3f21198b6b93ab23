#include "tests/support/pseudo_terminal.h"

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace xmtest

#endif
