#include "tools/pattern_view.h"

#include <algorithm>
#include <cstdio>

namespace tools {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
// The module's key-off note, and the notes it can name (C-0 .. B-7).
constexpr uint8_t kKeyOff = 97;
constexpr uint8_t kHighestNote = 96;
// A row's number and its mark before the first channel: "> 15 ".
constexpr int kRowWidth = 5;

std::string Hex2(uint8_t value) { return {kHex[value >> 4], kHex[value & 15]}; }

}  // namespace

std::string NoteText(uint8_t note) {
  static const char* const kNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
  if (note == 0) return "...";
  if (note == kKeyOff) return "===";
  if (note > kHighestNote) return "???";
  return std::string(kNames[(note - 1) % 12]) + static_cast<char>('0' + (note - 1) / 12);
}

std::string InstrumentText(uint8_t instrument) { return instrument == 0 ? ".." : Hex2(instrument); }

std::string VolumeText(uint8_t volume) {
  // The commands by the high digit, from 0x60; below that a volume (0x10 is 0, 0x50 is 64).
  static const char kCommands[] = "-+DUSVPLRM";
  if (volume < 0x10) return "..";
  if (volume < 0x60) return Hex2(static_cast<uint8_t>(volume - 0x10));
  return {kCommands[(volume >> 4) - 6], kHex[volume & 15]};
}

std::string EffectText(uint8_t effect, uint8_t parameter) {
  if (effect == 0 && parameter == 0) return "...";
  const char command = effect < 10 ? static_cast<char>('0' + effect) : effect < 36 ? static_cast<char>('A' + effect - 10) : '?';
  return command + Hex2(parameter);
}

std::string CellText(const vantrel_cell& cell) {
  return NoteText(cell.note) + " " + InstrumentText(cell.instrument) + " " + VolumeText(cell.volume) + " " +
         EffectText(cell.effect, cell.parameter);
}

std::vector<std::string> PatternViewLines(const CellReader& cells, const PatternPlace& place, int columns, int lines) {
  std::vector<std::string> view;
  const int rows = std::min(lines - 1, kMostViewRows);
  if (rows < 1 || place.channels < 1) return view;
  const int width = std::max(columns - 1, 1);
  // "|" and a cell for each channel, and one more "|" (or '>') to close the line.
  const int fit = std::clamp((width - kRowWidth - 1) / (kCellWidth + 1), 1, place.channels);
  const char end = fit < place.channels ? '>' : '|';
  const auto finish = [&](std::string line) {
    line += end;
    if (static_cast<int>(line.size()) > width) line.resize(static_cast<size_t>(width));
    return line;
  };

  std::string header = " row ";
  for (int channel = 0; channel < fit; ++channel) {
    const std::string number = std::to_string(channel + 1);
    header += '|';
    header += number;
    header.append(static_cast<size_t>(kCellWidth) - number.size(), ' ');
  }
  view.push_back(finish(header));

  const int above = (rows - 1) / 2;
  for (int i = 0; i < rows; ++i) {
    const int row = place.row - above + i;
    if (row < 0 || row >= place.rowCount) {
      view.emplace_back();
      continue;
    }
    char number[16];
    std::snprintf(number, sizeof number, "%c%3d ", row == place.row ? '>' : ' ', row);
    std::string line = number;
    for (int channel = 0; channel < fit; ++channel) {
      vantrel_cell cell{};
      line += '|';
      if (cells(place.pattern, row, channel, &cell)) {
        line += CellText(cell);
      } else {
        line.append(static_cast<size_t>(kCellWidth), ' ');
      }
    }
    view.push_back(finish(line));
  }
  return view;
}

}  // namespace tools
