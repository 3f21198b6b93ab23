// What the command-line tools need of the system's console: its width, and hearing the user ask
// the program to stop (Ctrl+C, a terminal closed, a kill), so a file being written is finished
// before the program ends.
#pragma once

namespace platform {

// Columns of the terminal (the console window on Windows) on `fd`; 0 when it is none or does not
// say.
int ConsoleColumns(int fd);

// Calls `handler` with the signal's number when the user asks the program to stop: SIGINT, SIGTERM
// and SIGHUP on POSIX systems, where SIGPIPE is ignored as well (a reader that goes away is a
// failed write to report); Ctrl+C and Ctrl+Break on Windows, through the C runtime's signals.
void CatchStopRequests(void (*handler)(int));

}  // namespace platform
