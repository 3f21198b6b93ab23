// xmplay's pattern view: the rows around the one being heard as a tracker shows them, each
// channel's cell as "C-4 01 40 A0F" (note, instrument, volume column, effect), as many channels as
// the terminal's width takes. Only text: the cells come from whoever holds the song.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vantrel/vantrel.h"

namespace tools {

// The parts of a cell as FastTracker 2 shows them, with dots where a part is empty:
//   note        "C-4", "C#4" (C-0 .. B-7), "===" key-off, "..." none, "???" a byte no tracker writes
//   instrument  two hex digits ("01" .. "80"), ".." none
//   volume      two hex digits for a volume ("40" is 64), else the command's letter and its digit:
//               - + (slide down, up), D U (fine slide down, up), S V (vibrato speed, vibrato),
//               P (panning), L R (panning slide left, right), M (tone portamento); ".." none
//   effect      the command (0..9, A..Z) and its parameter in hex ("A0F"), "..." none
std::string NoteText(uint8_t note);
std::string InstrumentText(uint8_t instrument);
std::string VolumeText(uint8_t volume);
std::string EffectText(uint8_t effect, uint8_t parameter);

// The four parts in kCellWidth columns: "C-4 01 40 A0F".
constexpr int kCellWidth = 13;
std::string CellText(const vantrel_cell& cell);

// Reads one cell of the song; false for one outside it.
using CellReader = std::function<bool(int pattern, int row, int channel, vantrel_cell* cell)>;

// Where the song is heard: the row being heard of the pattern playing.
struct PatternPlace {
  int pattern = 0;
  int row = 0;
  int rowCount = 0;  // rows of that pattern
  int channels = 0;  // of the song
};

// Rows shown at most: as many as keep the view beside a status line within a 24-line terminal.
constexpr int kMostViewRows = 17;

// The view within `columns` × `lines` (lines it may take at most): a line of channel numbers, then
// the rows around the one heard, that one marked with '>' in the middle line (rows beyond the
// pattern's ends are empty lines, so the mark stays put). Lines keep within `columns - 1`, so the
// cursor never wraps; where channels are left out for want of width, each line ends in '>' rather
// than '|'. Nothing when there is no room for a row (fewer than 2 lines).
std::vector<std::string> PatternViewLines(const CellReader& cells, const PatternPlace& place, int columns, int lines);

}  // namespace tools
