// Text-matrix model of a grid control: cell texts, current cell, cell
// background colours, redraw flag and top row. Every accessor fails softly on
// a cell outside the grid, so a routine's failing grid step is simply skipped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace protocol {

// Told of changes so a view can repaint only what moved.
class GridListener {
 public:
  virtual ~GridListener() = default;
  virtual void GridReshaped() = 0;  // rows or columns changed
  // Texts or colours of the cells in these rows and columns; row 0 holds
  // the headings.
  virtual void CellsChanged(int firstRow, int lastRow, int firstCol, int lastCol) = 0;
};

enum class CellAlignment { General = 0, Left = 1, Centre = 4, Right = 7 };

class ParamGrid {
 public:
  // The system window colour: a cell that carries no colour of its own.
  static constexpr std::uint32_t kWindowColour = 0xFFFFFFFFu;

  ParamGrid();

  int Rows() const { return rows_; }
  int Cols() const { return cols_; }
  // Resizing keeps the texts of the cells that stay.
  void SetRows(int rows);
  void SetCols(int cols);
  // Lays out the storage of `rows` rows of the present columns, in memory
  // already written once, so that growing up to them later neither moves
  // the cells nor waits for fresh pages; no cell changes. Nothing happens
  // when the storage is already that large.
  void ReserveRows(int rows);
  bool Contains(int row, int col) const;

  // Empty text outside the grid.
  const std::string& TextMatrix(int row, int col) const;
  // False (and nothing changes) outside the grid.
  bool SetTextMatrix(int row, int col, std::string text);

  // Current cell; setting one outside the grid fails and keeps the old one.
  int Row() const { return row_; }
  int Col() const { return col_; }
  bool SetRow(int row);
  bool SetCol(int col);
  const std::string& Text() const { return TextMatrix(row_, col_); }
  bool SetText(std::string text) { return SetTextMatrix(row_, col_, std::move(text)); }

  std::uint32_t CellBackColour(int row, int col) const;
  bool SetCellBackColour(int row, int col, std::uint32_t rgb);

  // Column layout (widths in twips, as the catalogue's settings rows give them).
  int ColWidth(int col) const;
  void SetColWidth(int col, int twips);
  bool MergeCol(int col) const;
  void SetMergeCol(int col, bool merge);
  CellAlignment ColAlignment(int col) const;
  void SetColAlignment(int col, CellAlignment alignment);

  bool Redraw() const { return redraw_; }
  void SetRedraw(bool on);
  int TopRow() const { return topRow_; }
  void SetTopRow(int row);

  void SetListener(GridListener* listener) { listener_ = listener; }

 private:
  struct ColumnFormat {
    int widthTwips = 1000;
    bool merge = false;
    CellAlignment alignment = CellAlignment::General;
  };
  std::size_t Index(int row, int col) const {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_) +
           static_cast<std::size_t>(col);
  }
  void Reshape(int rows, int cols);
  void Changed(int row, int col);
  void AnnounceHeldChanges();

  // Columns of a row changed while redrawing was off.
  struct ColumnSpan {
    int first = -1;
    int last = -1;
  };

  int rows_ = 0;
  int cols_ = 0;
  std::vector<std::string> cells_;
  std::vector<std::uint32_t> colours_;
  std::vector<ColumnFormat> columns_;
  int row_ = 0;
  int col_ = 0;
  bool redraw_ = true;
  int topRow_ = 1;
  GridListener* listener_ = nullptr;
  // What changed while redrawing was off, announced when it comes back on.
  std::vector<ColumnSpan> heldSpans_;  // by row
  std::vector<int> heldRows_;
};

// Suspends redrawing for a scope and restores it, however the scope ends.
class RedrawPause {
 public:
  explicit RedrawPause(ParamGrid& grid) : grid_(grid), was_(grid.Redraw()) { grid_.SetRedraw(false); }
  ~RedrawPause() { grid_.SetRedraw(was_); }
  RedrawPause(const RedrawPause&) = delete;
  RedrawPause& operator=(const RedrawPause&) = delete;

 private:
  ParamGrid& grid_;
  bool was_;
};

}  // namespace protocol
