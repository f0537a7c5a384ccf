// The grid's cells across resizing: whatever the order of row and column
// changes, a cell inside the grid holds what was last written to it while it
// stayed inside, and a cell that left the grid comes back empty. A grid set
// aside for a load starts empty; put back, it is as it was when set aside,
// with its shape, cells, colours, column widths and current cell; kept, it
// is what the load filled.
#include "protocol/paramgrid.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace protocol {
namespace {

// What the grid should hold.
struct Model {
  int rows = 0;
  int cols = 0;
  std::map<std::pair<int, int>, std::pair<std::string, std::uint32_t>> cells;
  std::map<int, int> widths;  // column -> twips, for columns given one
  int row = 0;
  int col = 0;
};

void ExpectHolds(const ParamGrid& grid, const Model& model, int step) {
  ASSERT_EQ(grid.Rows(), model.rows) << "step " << step;
  ASSERT_EQ(grid.Cols(), model.cols) << "step " << step;
  ASSERT_EQ(grid.Row(), model.row) << "step " << step;
  ASSERT_EQ(grid.Col(), model.col) << "step " << step;
  for (int c = 0; c < grid.Cols(); ++c) {
    const auto width = model.widths.find(c);
    ASSERT_EQ(grid.ColWidth(c), width == model.widths.end() ? 1000 : width->second) << "step " << step << " col " << c;
  }
  for (int r = 0; r < grid.Rows(); ++r) {
    for (int c = 0; c < grid.Cols(); ++c) {
      const auto found = model.cells.find({r, c});
      const std::string text = found == model.cells.end() ? "" : found->second.first;
      const std::uint32_t colour = found == model.cells.end() ? ParamGrid::kWindowColour : found->second.second;
      ASSERT_EQ(grid.TextMatrix(r, c), text) << "step " << step << " cell " << r << "," << c;
      ASSERT_EQ(grid.CellBackColour(r, c), colour) << "step " << step << " cell " << r << "," << c;
    }
  }
}

// A column's stamp and the texts it held when the stamp was seen.
struct Stamped {
  std::uint64_t stamp = 0;
  std::vector<std::string> texts;
};

// What is worked out from a column holds while its stamp stands: a column
// (inside the grid or past its last) whose stamp did not move holds the texts
// it held when that stamp was seen, in as many rows.
void ExpectStampsMoveWithTheirColumns(const ParamGrid& grid, std::map<int, Stamped>& stamped, int step) {
  for (int c = 0; c < 9; ++c) {
    Stamped now{grid.ColumnStamp(c), {}};
    for (int r = 0; r < grid.Rows(); ++r) now.texts.push_back(grid.TextMatrix(r, c));
    const auto seen = stamped.find(c);
    if (seen != stamped.end() && seen->second.stamp == now.stamp) {
      EXPECT_EQ(seen->second.texts, now.texts) << "column " << c << " changed under its stamp at step " << step;
    }
    stamped[c] = std::move(now);
  }
}

TEST(ParamGridResize, KeepsTheCellsThatStayAndEmptiesTheRest) {
  std::mt19937 random(7);
  ParamGrid grid;
  Model model;
  std::optional<Model> aside;
  std::map<int, Stamped> stamped;
  const auto clampCurrent = [&] {
    model.row = std::clamp(model.row, 0, std::max(model.rows - 1, 0));
    model.col = std::clamp(model.col, 0, std::max(model.cols - 1, 0));
  };
  for (int step = 0; step < 4000; ++step) {
    const int what = static_cast<int>(random() % 14);
    if (what == 0 || what == 1) {
      const int rows = what == 0 ? 0 : static_cast<int>(random() % 12);
      grid.SetRows(rows);
      model.rows = rows;
      std::erase_if(model.cells, [&](const auto& cell) { return cell.first.first >= rows; });
      clampCurrent();
    } else if (what == 2) {
      const int cols = static_cast<int>(random() % 8);
      grid.SetCols(cols);
      model.cols = cols;
      std::erase_if(model.cells, [&](const auto& cell) { return cell.first.second >= cols; });
      std::erase_if(model.widths, [&](const auto& width) { return width.first >= cols; });
      clampCurrent();
    } else if (what == 3) {
      const int c = static_cast<int>(random() % 9);
      const int twips = 100 + static_cast<int>(random() % 5000);
      grid.SetColWidth(c, twips);
      if (c < model.cols) model.widths[c] = twips;
    } else if (what == 4) {
      const int r = static_cast<int>(random() % 13);
      const int c = static_cast<int>(random() % 9);
      if (grid.SetRow(r)) model.row = r;
      if (grid.SetCol(c)) model.col = c;
    } else if (what == 5) {
      grid.SetAside();
      aside = model;
      model.rows = 0;
      model.cells.clear();
      model.row = 0;
    } else if (what == 6) {
      grid.PutBack();
      if (aside) model = *aside;
      aside.reset();
    } else if (what == 7) {
      grid.Keep();
      aside.reset();
    } else {
      const int r = static_cast<int>(random() % 13);
      const int c = static_cast<int>(random() % 9);
      const std::string text = "t" + std::to_string(step);
      const auto colour = static_cast<std::uint32_t>(random() % 4);
      const bool inside = grid.Contains(r, c);
      // A text moved in, or copied from where it is held.
      EXPECT_EQ(step % 2 == 0 ? grid.SetTextMatrix(r, c, std::string(text)) : grid.SetTextMatrix(r, c, text), inside);
      EXPECT_EQ(grid.SetCellBackColour(r, c, colour), inside);
      if (inside) model.cells[{r, c}] = {text, colour};
    }
    ExpectHolds(grid, model, step);
    ExpectStampsMoveWithTheirColumns(grid, stamped, step);
  }
}

}  // namespace
}  // namespace protocol
