#include <windows.h>
#include <io.h>

#include <csignal>

#include "platform/console.h"

namespace platform {

int ConsoleColumns(int fd) {
  if (_isatty(fd) == 0) return 0;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(handle, &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

int ConsoleRows(int fd) {
  if (_isatty(fd) == 0) return 0;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(handle, &info)) return 0;
  return info.srWindow.Bottom - info.srWindow.Top + 1;
}

// The C runtime raises SIGINT for Ctrl+C and SIGBREAK for Ctrl+Break; closing the console window
// ends the process without a signal. There are no hang-ups to catch.
void CatchStopRequests(void (*handler)(int)) {
  std::signal(SIGINT, handler);
  std::signal(SIGTERM, handler);
  std::signal(SIGBREAK, handler);
}

// No broken-pipe signal: a write to a reader that went away fails and is reported.
void ReportBrokenPipes() {}

}  // namespace platform
