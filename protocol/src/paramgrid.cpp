/*
 * Holds a table of text cells and background colours in two row-major vectors, with per-column
 * width, merge and alignment settings, a current cell and a top row. Every text change gives its
 * column a new stamp from one rising counter, and every shape change stamps all columns at once,
 * so a reader can compare stamps to learn what changed. Changes go to the listener, either at once
 * or, while redraw is off, held per row and sent as merged blocks when redraw comes back on.
 * SetAside empties the grid but keeps its old shape and cells, so that PutBack can restore them or
 * Keep can drop them.
 */
#include "protocol/paramgrid.h"

#include <algorithm>

namespace protocol {
namespace {
// Out-of-range reads get a reference to this, so TextMatrix can return by reference.
const std::string kEmpty;
}

ParamGrid::ParamGrid() = default;

void ParamGrid::Reshape(int rows, int cols) {
  rows = std::max(rows, 0);
  cols = std::max(cols, 0);
  // The same shape does nothing: no column is restamped and the listener is not told.
  if (rows == rows_ && cols == cols_) return;
  const std::size_t size = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
  // With the width unchanged, the row-major layout keeps every index: going from 3x4 to 5x4 leaves
  // cell (2,1) at index 9. Resize fills only the new cells, so the colours already set stay.
  if (cols == cols_ || rows_ == 0 || cols_ == 0) {
    // Rows added or dropped at the end (or nothing to keep): the cells that
    // stay stay where they are, and the storage of a grid emptied for the
    // next meter is used again.
    cells_.resize(size);
    colours_.resize(size, kWindowColour);
  } else {
    // The width changed, so the overlap is copied into a new layout: going from 2x3 to 2x5 moves
    // cell (1,2) from index 5 to index 7.
    std::vector<std::string> cells(size);
    std::vector<std::uint32_t> colours(size, kWindowColour);
    const int keepRows = std::min(rows, rows_);
    const int keepCols = std::min(cols, cols_);
    for (int r = 0; r < keepRows; ++r) {
      for (int c = 0; c < keepCols; ++c) {
        const std::size_t to = static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) +
                               static_cast<std::size_t>(c);
        cells[to] = std::move(cells_[Index(r, c)]);
        colours[to] = colours_[Index(r, c)];
      }
    }
    cells_ = std::move(cells);
    colours_ = std::move(colours);
  }
  rows_ = rows;
  cols_ = cols;
  columns_.resize(static_cast<std::size_t>(cols));
  // The cursor and the top row are pulled back inside the new shape, and set to 0 when the grid
  // has no rows.
  row_ = std::clamp(row_, 0, std::max(rows_ - 1, 0));
  col_ = std::clamp(col_, 0, std::max(cols_ - 1, 0));
  topRow_ = std::clamp(topRow_, 0, std::max(rows_ - 1, 0));
  StampEveryColumn();
  if (listener_) listener_->GridReshaped();
}

void ParamGrid::StampEveryColumn() {
  // Shape stamps and cell stamps come from the same counter, so any later change of either kind
  // carries a larger stamp.
  shapeStamp_ = ++lastStamp_;
  columnStamps_.assign(static_cast<std::size_t>(cols_), shapeStamp_);
}

void ParamGrid::SetRows(int rows) { Reshape(rows, cols_); }

namespace {

// Filled and emptied again: a reserve alone would leave the pages to be
// faulted in by the growth it is meant to spare.
void Reserve(std::vector<std::string>& cells, std::vector<std::uint32_t>& colours, std::size_t size) {
  if (size <= cells.capacity()) return;
  const std::size_t kept = cells.size();
  cells.resize(size);
  colours.resize(size, ParamGrid::kWindowColour);
  cells.resize(kept);
  colours.resize(kept);
}

}  // namespace

void ParamGrid::ReserveRows(int rows) {
  // Both stores are sized, because SetAside and PutBack swap them and either one may end up as the
  // live grid.
  const std::size_t size = static_cast<std::size_t>(std::max(rows, 0)) * static_cast<std::size_t>(cols_);
  Reserve(cells_, colours_, size);
  Reserve(asideCells_, asideColours_, size);
}

void ParamGrid::SetAside() {
  // The width is kept, so a later SetRows on the emptied grid takes the same-width path and reuses
  // the storage that was swapped in.
  aside_ = Shape{rows_, cols_, columns_, row_, col_, topRow_};
  cells_.swap(asideCells_);
  colours_.swap(asideColours_);
  cells_.clear();
  colours_.clear();
  rows_ = 0;
  row_ = 0;
  topRow_ = 0;
  StampEveryColumn();
  if (listener_) listener_->GridReshaped();
}

void ParamGrid::PutBack() {
  // Without a shape set aside, nothing is restored. The cells written since then move into the
  // aside store and stay there as capacity.
  if (!aside_) return;
  cells_.swap(asideCells_);
  colours_.swap(asideColours_);
  rows_ = aside_->rows;
  cols_ = aside_->cols;
  columns_ = std::move(aside_->columns);
  row_ = aside_->row;
  col_ = aside_->col;
  topRow_ = aside_->topRow;
  aside_.reset();
  StampEveryColumn();
  if (listener_) listener_->GridReshaped();
}

// The grid built since SetAside stays. The old cells remain in the aside store until the next
// SetAside swaps them in and clears them.
void ParamGrid::Keep() { aside_.reset(); }
void ParamGrid::SetCols(int cols) { Reshape(rows_, cols); }

const std::string& ParamGrid::TextMatrix(int row, int col) const {
  return Contains(row, col) ? cells_[Index(row, col)] : kEmpty;
}

bool ParamGrid::SetTextMatrix(int row, int col, std::string&& text) {
  if (!Contains(row, col)) return false;
  auto& cell = cells_[Index(row, col)];
  // Only a real change stamps the column and reaches the listener, so writing equal text costs
  // nothing.
  if (cell != text) {
    cell = std::move(text);
    columnStamps_[static_cast<std::size_t>(col)] = ++lastStamp_;
    Changed(row, col);
  }
  return true;
}

bool ParamGrid::SetTextMatrix(int row, int col, std::string_view text) {
  if (!Contains(row, col)) return false;
  auto& cell = cells_[Index(row, col)];
  if (cell != text) {
    cell.assign(text);
    columnStamps_[static_cast<std::size_t>(col)] = ++lastStamp_;
    Changed(row, col);
  }
  return true;
}

bool ParamGrid::SetRow(int row) {
  if (row < 0 || row >= rows_) return false;
  row_ = row;
  return true;
}

bool ParamGrid::SetCol(int col) {
  if (col < 0 || col >= cols_) return false;
  col_ = col;
  return true;
}

std::uint32_t ParamGrid::CellBackColour(int row, int col) const {
  return Contains(row, col) ? colours_[Index(row, col)] : kWindowColour;
}

bool ParamGrid::SetCellBackColour(int row, int col, std::uint32_t rgb) {
  if (!Contains(row, col)) return false;
  auto& colour = colours_[Index(row, col)];
  // A colour change is announced but does not restamp the column, because stamps follow text only.
  if (colour != rgb) {
    colour = rgb;
    Changed(row, col);
  }
  return true;
}

int ParamGrid::ColWidth(int col) const {
  return col >= 0 && col < cols_ ? columns_[static_cast<std::size_t>(col)].widthTwips : 0;
}

void ParamGrid::SetColWidth(int col, int twips) {
  if (col >= 0 && col < cols_) columns_[static_cast<std::size_t>(col)].widthTwips = twips;
}

bool ParamGrid::MergeCol(int col) const {
  return col >= 0 && col < cols_ && columns_[static_cast<std::size_t>(col)].merge;
}

void ParamGrid::SetMergeCol(int col, bool merge) {
  if (col >= 0 && col < cols_) columns_[static_cast<std::size_t>(col)].merge = merge;
}

CellAlignment ParamGrid::ColAlignment(int col) const {
  return col >= 0 && col < cols_ ? columns_[static_cast<std::size_t>(col)].alignment
                                 : CellAlignment::General;
}

void ParamGrid::SetColAlignment(int col, CellAlignment alignment) {
  if (col >= 0 && col < cols_) columns_[static_cast<std::size_t>(col)].alignment = alignment;
}

void ParamGrid::SetRedraw(bool on) {
  if (redraw_ == on) return;
  redraw_ = on;
  // Turning redraw off only holds notices. Turning it back on sends everything held while it was
  // off.
  if (on) AnnounceHeldChanges();
}

void ParamGrid::SetTopRow(int row) {
  if (row >= 0 && row < rows_) topRow_ = row;
}

void ParamGrid::Changed(int row, int col) {
  if (!listener_) return;
  // With redraw on, each cell is announced on its own.
  if (redraw_) {
    listener_->CellsChanged(row, row, col, col);
    return;
  }
  const auto r = static_cast<std::size_t>(row);
  // Held spans are indexed by row. A negative first column marks a row with nothing held since the
  // last announcement.
  if (heldSpans_.size() <= r) heldSpans_.resize(r + 1);
  ColumnSpan& span = heldSpans_[r];
  if (span.first < 0) {
    heldRows_.push_back(row);
    span = {col, col};
  } else {
    span.first = std::min(span.first, col);
    span.last = std::max(span.last, col);
  }
}

void ParamGrid::AnnounceHeldChanges() {
  if (heldRows_.empty()) return;
  // Sorting puts neighbouring rows side by side so they can merge into one block.
  std::sort(heldRows_.begin(), heldRows_.end());
  // Neighbouring rows with the same changed columns go out as one block; a
  // reply that fills one column of many rows is one announcement.
  std::size_t i = 0;
  while (i < heldRows_.size()) {
    const int first = heldRows_[i];
    const ColumnSpan span = heldSpans_[static_cast<std::size_t>(first)];
    int last = first;
    std::size_t j = i + 1;
    // For example, rows 7, 8 and 9, each with columns 3 to 3, become one CellsChanged(7, 9, 3, 3),
    // while row 10 with columns 3 to 4 starts a new block.
    while (j < heldRows_.size() && heldRows_[j] == last + 1) {
      const ColumnSpan& next = heldSpans_[static_cast<std::size_t>(heldRows_[j])];
      if (next.first != span.first || next.last != span.last) break;
      last = heldRows_[j++];
    }
    // Rows or columns dropped by a reshape since are no longer there to show.
    const int lastRow = std::min(last, rows_ - 1);
    const int lastCol = std::min(span.last, cols_ - 1);
    if (listener_ && first <= lastRow && span.first <= lastCol)
      listener_->CellsChanged(first, lastRow, span.first, lastCol);
    i = j;
  }
  // Only the rows that were held are reset, which leaves every span empty for the next round.
  for (int row : heldRows_) heldSpans_[static_cast<std::size_t>(row)] = {};
  heldRows_.clear();
}

}  // namespace protocol
