// The grid's cells across resizing: whatever the order of row and column
// changes, a cell inside the grid holds what was last written to it while it
// stayed inside, and a cell that left the grid comes back empty.
#include "protocol/paramgrid.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>

namespace protocol {
namespace {

TEST(ParamGridResize, KeepsTheCellsThatStayAndEmptiesTheRest) {
  std::mt19937 random(7);
  ParamGrid grid;
  std::map<std::pair<int, int>, std::pair<std::string, std::uint32_t>> expected;
  for (int step = 0; step < 3000; ++step) {
    const int what = static_cast<int>(random() % 10);
    if (what == 0 || what == 1) {
      const int rows = what == 0 ? 0 : static_cast<int>(random() % 12);
      grid.SetRows(rows);
      std::erase_if(expected, [&](const auto& cell) { return cell.first.first >= rows; });
    } else if (what == 2) {
      const int cols = static_cast<int>(random() % 8);
      grid.SetCols(cols);
      std::erase_if(expected, [&](const auto& cell) { return cell.first.second >= cols; });
    } else {
      const int r = static_cast<int>(random() % 13);
      const int c = static_cast<int>(random() % 9);
      const std::string text = "t" + std::to_string(step);
      const auto colour = static_cast<std::uint32_t>(random() % 4);
      const bool inside = grid.Contains(r, c);
      EXPECT_EQ(grid.SetTextMatrix(r, c, text), inside);
      EXPECT_EQ(grid.SetCellBackColour(r, c, colour), inside);
      if (inside) expected[{r, c}] = {text, colour};
    }
    for (int r = 0; r < grid.Rows(); ++r) {
      for (int c = 0; c < grid.Cols(); ++c) {
        const auto found = expected.find({r, c});
        const std::string text = found == expected.end() ? "" : found->second.first;
        const std::uint32_t colour = found == expected.end() ? ParamGrid::kWindowColour : found->second.second;
        ASSERT_EQ(grid.TextMatrix(r, c), text) << "step " << step << " cell " << r << "," << c;
        ASSERT_EQ(grid.CellBackColour(r, c), colour) << "step " << step << " cell " << r << "," << c;
      }
    }
  }
}

}  // namespace
}  // namespace protocol
