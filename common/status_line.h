// One line of progress or status on a terminal, redrawn in place and kept to the terminal's width
// (a line that wrapped would scroll the screen on every redraw). Shared by the intro's recording,
// xmrender's progress bar and xmplay's status line (with its pattern view above it: a few lines
// redrawn in place as one).
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace common {

// Columns of the terminal on `fd`; 0 when it is no terminal or does not say.
int TerminalColumns(int fd);

// Columns UTF-8 text takes on a terminal (one per character; the programs print nothing wider).
size_t DisplayWidth(const std::string& text);

// The text cut to at most `columns` columns, never inside a character.
std::string CutToWidth(const std::string& text, size_t columns);

// "head [#####-----] tail" in at most `columns` columns: the bar takes what the two texts leave
// (up to `widest` cells) and is left out below 5; the tail, then the head, are cut when even that
// is not enough.
std::string ProgressText(const std::string& head, double fraction, const std::string& tail, int columns,
                         int widest = 30);

class StatusLine {
 public:
  // Draws on `stream` when `enabled` and the stream is a terminal; otherwise does nothing.
  StatusLine(std::FILE* stream, bool enabled);
  ~StatusLine();
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;

  bool active() const { return active_; }

  // The terminal's width and height as of now (80 and 24 when it does not say).
  int Columns() const;
  int Rows() const;

  // Shows the text in place of what was drawn before, each line cut to one column less than the
  // terminal (so the cursor never wraps). The text may hold several lines, separated by '\n':
  // they are drawn as one block, from where the block drawn before began, the cursor left on the
  // last; lines past the terminal's height are left out from the top. Without `force`, at most ten
  // redraws a second; false when this one was skipped.
  bool Show(const std::string& text, bool force = false);

  // Wipes what was drawn (every line of it), so other output can take its place (Show draws it
  // again below that output).
  void Clear();

  // Ends the line drawn last with a newline; nothing when none was drawn.
  void Finish();

 private:
  std::FILE* stream_;
  bool active_;
  bool shown_ = false;
  int lines_ = 1;  // lines in the block drawn last, the cursor on its last
  std::chrono::steady_clock::time_point last_;
};

}  // namespace common
