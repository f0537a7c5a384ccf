/*
 * Works on the parameter grid without widgets: it picks the current cell's value text, explains it
 * with the routine chosen by the meter type's data format, empties a column and steps the top row
 * for the wheel. CellToExplain supplies the text that ExplainCellValue explains, and both read the
 * format through protocol::DataFormatOfType, so a given meter type code takes the same branch in
 * each.
 */
#include "gridcells.h"

#include <algorithm>

#include "explain/explain.h"
#include "primitives/blanks.h"
#include "protocol/protocoltable.h"

namespace mainwindow {

using primitives::TrimBlanks;
using protocol::ParamGrid;

namespace {

// The word indexes of the reads stay.
constexpr int kFirstClearedRow = protocol::kWordIndexRows + 1;
// Columns 0 to 4 are never cleared by ClearColumn; every column from 5 on is.
constexpr int kFirstClearedColumn = 5;
// A data-format-4 cell holds words; at most this many are dropped in front.
constexpr int kMaxDroppedWords = 10;
// The data format whose read value holds blank-separated words, of which the leading ones are
// dropped before explaining.
constexpr int kDisplayDataFormat = 4;

// Counts characters, not bytes: every byte except a UTF-8 continuation byte (10xxxxxx) starts one,
// so "ab" counts 2 and a single three-byte character counts 1.
std::size_t CharacterCount(std::string_view utf8) {
  return static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

std::optional<std::string> CellToExplain(const ParamGrid& grid, const protocol::GridColumns& columns,
                                         std::string_view meterTypeCode) {
  const int r = grid.Row();
  // The re-value column is used only when it is the current column; any other current column reads
  // the read column.
  const int valueColumn = grid.Col() == columns.reValue ? columns.reValue : columns.readValue;
  std::string text = grid.TextMatrix(r, valueColumn);
  if (protocol::DataFormatOfType(meterTypeCode) == kDisplayDataFormat) {
    // Format 4 overrides the choice above and always reads the read column.
    text = grid.TextMatrix(r, columns.readValue);
    for (int i = 0; i < kMaxDroppedWords; ++i) {
      const auto blank = text.find(' ');
      if (blank == std::string::npos) break;
      // Each pass drops the text up to and including the first blank and trims the rest: "A1 B2
      // C3" becomes "B2 C3", then "C3"; the loop stops when no blank is left or after ten drops.
      text = std::string(TrimBlanks(std::string_view(text).substr(blank + 1)));
    }
  }
  // Texts under two characters give nothing, so an empty cell gives nothing too.
  if (CharacterCount(text) < 2) return std::nullopt;
  return text;
}

// Formats 0, 2, 7 and 8 share one routine, and format 9 gives a fixed text; format 11 and any code
// without a case leave the explanation empty.
std::string ExplainCellValue(std::string& value, std::string_view meterTypeCode) {
  std::string explanation;
  switch (protocol::DataFormatOfType(meterTypeCode)) {
    case 0:
    case 2:
    case 7:
    case 8:
      explain::ExplainTwoByteSwapped(value, explanation);
      break;
    case 1:
      explain::ExplainTwosComplement(value, explanation);
      break;
    case 3:
      explain::ExplainIeeeToValue(value, explanation);
      break;
    case 4:
      explain::ExplainMeterDisplayData(value, explanation);
      break;
    case 5:
      explain::ExplainBcd(value, explanation);
      break;
    case 6:
      explain::ExplainTwoByte(value, explanation);
      break;
    case 9:
      explanation = "未编写";
      break;
    case 10:
      explain::ExplainCustomBcd(value, explanation);
      break;
    case 12:
      explain::ExplainFlowMeterData(value, explanation);
      break;
    default:
      break;
  }
  return explanation;
}

void ClearColumn(ParamGrid& grid) {
  const int col = grid.Col();
  if (col < kFirstClearedColumn) return;
  protocol::RedrawPause pause(grid);
  // The word-index rows above stay, and clearing starts on the row after them.
  for (int r = kFirstClearedRow; r < grid.Rows(); ++r) grid.SetTextMatrix(r, col, "");
}

int WheelTopRow(int topRow, int rows, int rotation) {
  // For example, top row 1 stays 1 when turned away from the user, and with 20 rows a top row of
  // 19 stays 19 when turned towards the user.
  if (rotation > 0) return std::max(topRow - 1, 1);
  return std::min(topRow + 1, rows - 1);
}

}  // namespace mainwindow
