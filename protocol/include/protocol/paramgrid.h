// Text-matrix model of a grid control: cell texts, current cell, cell
// background colours, redraw flag and top row. Every accessor fails softly on
// a cell outside the grid, so a routine's failing grid step is simply skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace protocol {

// Rows 1 to 5 of the parameter grid carry the word indexes of the reads (0
// to 4 in the read-value column); what a column holds for the parameters
// starts below them.
inline constexpr int kWordIndexRows = 5;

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
  // the cells nor waits for fresh pages; no cell changes. The storage of
  // cells set aside (SetAside) is laid out as well. Nothing happens when the
  // storage is already that large.
  void ReserveRows(int rows);
  // A load that may fail half-way sets the grid aside first (GridRefill
  // does it for a scope): SetAside() keeps every cell and colour, the column
  // formats, the current cell and the top row as they are, and leaves the
  // grid without rows, in the storage of what was set aside the time before
  // (memory already written). PutBack() returns to what was set aside, for
  // a load that failed; Keep() keeps what the load filled, and drops what
  // was set aside, whose storage waits for the next SetAside. Either does
  // nothing unless the grid is set aside.
  void SetAside();
  void PutBack();
  void Keep();
  bool Contains(int row, int col) const { return row >= 0 && col >= 0 && row < rows_ && col < cols_; }

  // Empty text outside the grid.
  const std::string& TextMatrix(int row, int col) const;
  // False (and nothing changes) outside the grid. A text held elsewhere is
  // copied into the cell's own storage, with no string made on the way.
  bool SetTextMatrix(int row, int col, std::string&& text);
  bool SetTextMatrix(int row, int col, std::string_view text);
  bool SetTextMatrix(int row, int col, const char* text) { return SetTextMatrix(row, col, std::string_view(text)); }

  // A stamp that moves on whenever a text of column `col` changes, and for
  // every column when the grid's shape changes or it is set aside or put
  // back: what is worked out from a column once (a frame, an index of
  // addresses) holds while its stamp stands.
  std::uint64_t ColumnStamp(int col) const {
    return col >= 0 && static_cast<std::size_t>(col) < columnStamps_.size() ? columnStamps_[static_cast<std::size_t>(col)]
                                                                            : shapeStamp_;
  }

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
  void StampEveryColumn();
  void AnnounceHeldChanges();

  // Columns of a row changed while redrawing was off.
  struct ColumnSpan {
    int first = -1;
    int last = -1;
  };

  // What SetAside keeps besides the cells and colours.
  struct Shape {
    int rows = 0;
    int cols = 0;
    std::vector<ColumnFormat> columns;
    int row = 0;
    int col = 0;
    int topRow = 1;
  };

  int rows_ = 0;
  int cols_ = 0;
  std::vector<std::string> cells_;
  std::vector<std::uint32_t> colours_;
  std::vector<ColumnFormat> columns_;
  // Set aside, or the storage the next SetAside fills.
  std::vector<std::string> asideCells_;
  std::vector<std::uint32_t> asideColours_;
  std::optional<Shape> aside_;
  int row_ = 0;
  int col_ = 0;
  bool redraw_ = true;
  int topRow_ = 1;
  GridListener* listener_ = nullptr;
  std::uint64_t lastStamp_ = 0;
  std::uint64_t shapeStamp_ = 0;
  std::vector<std::uint64_t> columnStamps_;  // by column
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

// Refills the grid in a scope, for a load that may fail half-way: the
// grid is set aside at once and put back when the scope ends, unless the
// load kept what it filled.
class GridRefill {
 public:
  explicit GridRefill(ParamGrid& grid) : grid_(grid) { grid_.SetAside(); }
  ~GridRefill() { grid_.PutBack(); }
  GridRefill(const GridRefill&) = delete;
  GridRefill& operator=(const GridRefill&) = delete;

  void Keep() { grid_.Keep(); }

 private:
  ParamGrid& grid_;
};

}  // namespace protocol
