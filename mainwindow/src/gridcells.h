// What the window does to the parameter grid without widgets: the value
// explanation of the current cell, clearing a column, the wheel step.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "protocol/commstate.h"
#include "protocol/paramgrid.h"

namespace mainwindow {

// The current cell's value to explain (column 6 when that is the current
// column, else column 7; data format 4 always column 7, its last
// blank-separated word); nothing when it has fewer than two characters.
std::optional<std::string> CellToExplain(const protocol::ParamGrid& grid,
                                         const protocol::GridColumns& columns,
                                         std::string_view meterTypeCode);

// The explanation of a value by the data format of the meter type code:
// "未编写" for format 9, empty for 11 and codes outside the table.
std::string ExplainCellValue(std::string& value, std::string_view meterTypeCode);

// Empties the current column from row 6 down; columns below 5 stay.
void ClearColumn(protocol::ParamGrid& grid);

// The top row after one wheel message: one row up when turned away from the
// user (rotation > 0), else one down, never above row 1 nor past the last.
int WheelTopRow(int topRow, int rows, int rotation);

}  // namespace mainwindow
