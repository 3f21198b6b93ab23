#include "common/status_line.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "platform/console.h"

namespace common {

int TerminalColumns(int fd) { return platform::ConsoleColumns(fd); }

size_t DisplayWidth(const std::string& text) {
  size_t width = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;  // not a continuation byte
  }
  return width;
}

std::string CutToWidth(const std::string& text, size_t columns) {
  size_t width = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (width == columns) return text.substr(0, i);
    ++width;
  }
  return text;
}

std::string ProgressText(const std::string& head, double fraction, const std::string& tail, int columns, int widest) {
  const auto room = static_cast<int>(columns) - static_cast<int>(DisplayWidth(head) + DisplayWidth(tail)) - 4;
  const int cells = std::min(widest, room);
  if (cells < 5) {
    // No room for a bar: the numbers matter more than the label, which is cut first.
    const int forHead = columns - static_cast<int>(DisplayWidth(tail)) - 1;
    if (forHead < 1) return CutToWidth(tail, static_cast<size_t>(std::max(columns, 0)));
    return CutToWidth(head, static_cast<size_t>(forHead)) + " " + tail;
  }
  const double f = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
  const int filled = static_cast<int>(f * cells);
  return head + " [" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(cells - filled), '-') +
         "] " + tail;
}

StatusLine::StatusLine(std::FILE* stream, bool enabled)
    : stream_(stream),
      active_(enabled && stream != nullptr && ::isatty(::fileno(stream)) != 0),
      last_(std::chrono::steady_clock::now() - std::chrono::seconds(1)) {}

StatusLine::~StatusLine() { Finish(); }

int StatusLine::Columns() const {
  const int columns = active_ ? TerminalColumns(::fileno(stream_)) : 0;
  return columns > 0 ? columns : 80;
}

int StatusLine::Rows() const {
  const int rows = active_ ? platform::ConsoleRows(::fileno(stream_)) : 0;
  return rows > 0 ? rows : 24;
}

namespace {

// Up to the top line of a block of `lines`, the cursor on its last.
std::string UpToTheTop(int lines) { return lines > 1 ? "\033[" + std::to_string(lines - 1) + "A" : ""; }

}  // namespace

bool StatusLine::Show(const std::string& text, bool force) {
  if (!active_) return false;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - last_ < std::chrono::milliseconds(100)) return false;
  last_ = now;
  const size_t width = static_cast<size_t>(std::max(Columns() - 1, 1));
  std::vector<std::string> lines;
  for (size_t start = 0;;) {
    const size_t end = text.find('\n', start);
    lines.push_back(CutToWidth(text.substr(start, end == std::string::npos ? std::string::npos : end - start), width));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // A block taller than the terminal would scroll its top out of reach of the next redraw.
  const auto rows = static_cast<size_t>(Rows());
  if (lines.size() > rows) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(rows));
  // Each line is wiped to its end as it is drawn; what a taller block drew before below the new
  // one's last line is wiped with the rest of the screen.
  std::string out = UpToTheTop(lines_) + "\r";
  for (size_t i = 0; i < lines.size(); ++i) out += lines[i] + (i + 1 < lines.size() ? "\033[K\n" : "\033[K");
  if (static_cast<int>(lines.size()) < lines_) out += "\033[J";
  std::fputs(out.c_str(), stream_);
  std::fflush(stream_);
  lines_ = static_cast<int>(lines.size());
  shown_ = true;
  return true;
}

void StatusLine::Clear() {
  if (!active_ || !shown_) return;
  std::fputs(lines_ > 1 ? (UpToTheTop(lines_) + "\r\033[J").c_str() : "\r\033[K", stream_);
  std::fflush(stream_);
  lines_ = 1;
}

void StatusLine::Finish() {
  if (!active_ || !shown_) return;
  std::fputc('\n', stream_);
  std::fflush(stream_);
  shown_ = false;
  lines_ = 1;
}

}  // namespace common
