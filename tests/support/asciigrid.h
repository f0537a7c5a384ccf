// Parameter grids and frames for the ASCII-line protocol tests.
#pragma once

#include <string>
#include <string_view>

#include "protocol/commstate.h"
#include "protocol/hexframe.h"
#include "paramrows.h"

namespace testsupport {

// Rows from `firstRow` on of the parameter grid, in the state's layout (a
// layout without a width column takes the width digit in the address).
template <typename Rows>
void FillGridRows(protocol::CommConnect& w, const Rows& rows, int firstRow) {
  w.Grid.SetCols(w.Columns.newValue + 1);
  w.Grid.SetRows(firstRow + static_cast<int>(rows.size()));
  int r = firstRow;
  for (const auto& row : rows) {
    w.Grid.SetTextMatrix(r, w.Columns.number, std::to_string(r));
    w.Grid.SetTextMatrix(r, w.Columns.name, row.name);
    w.Grid.SetTextMatrix(r, w.Columns.address, row.address);
    if (w.Columns.width >= 0) w.Grid.SetTextMatrix(r, w.Columns.width, row.width);
    w.Grid.SetTextMatrix(r, w.Columns.attribute, row.attribute);
    w.Grid.SetTextMatrix(r, w.Columns.decimals, row.decimals);
    ++r;
  }
}

// Rows 1.. of the parameter grid, in the columns of the main layout.
inline void FillGrid(protocol::CommConnect& w, std::initializer_list<ParamRow> rows, int firstRow = 1) {
  FillGridRows(w, rows, firstRow);
}

// Frame text of characters ("@01RD17\r" gives " 40 30 31 52 44 31 37 0D").
inline std::string Frame(std::string_view characters) { return protocol::HexByteText(characters); }

inline const std::string& At(const protocol::CommConnect& w, int row, int col) {
  return w.Grid.TextMatrix(row, col);
}

}  // namespace testsupport
