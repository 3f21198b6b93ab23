// What the command-line tools need of the system's console: its size, and hearing the user ask
// the program to stop (Ctrl+C, a terminal closed, a kill), so a file being written is finished
// before the program ends.
#pragma once

namespace platform {

// Columns of the terminal (the console window on Windows) on `fd`; 0 when it is none or does not
// say.
int ConsoleColumns(int fd);

// Lines of the terminal (the console window on Windows) on `fd`; 0 when it is none or does not say.
int ConsoleRows(int fd);

// Calls `handler` with the signal's number when the user asks the program to stop: SIGINT, SIGTERM
// and SIGHUP on POSIX systems; Ctrl+C and Ctrl+Break on Windows, through the C runtime's signals.
void CatchStopRequests(void (*handler)(int));

// From now on a write to a pipe whose reader has gone fails (EPIPE), to be reported like any
// failed write, instead of ending the program without a word: SIGPIPE is ignored. Windows has no
// such signal; the write fails there anyway.
void ReportBrokenPipes();

}  // namespace platform
