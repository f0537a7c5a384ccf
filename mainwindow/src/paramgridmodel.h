// A Qt table model over a ParamGrid: grid row 0 is the header, grid rows
// 1.. are model rows 0.., columns map one to one. The model reads the grid's
// precomputed cell texts only; it follows the grid through its listener.
#pragma once

#include <QAbstractTableModel>
#include <QStyledItemDelegate>

#include <vector>

#include "protocol/paramgrid.h"

namespace mainwindow {

class ParamGridModel final : public QAbstractTableModel, private protocol::GridListener {
 public:
  explicit ParamGridModel(protocol::ParamGrid& grid, QObject* parent = nullptr);
  ~ParamGridModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // Held, changes wait for AnnounceChanges(): a view then repaints once for
  // what several events changed (a poll clears a cell, its reply fills it).
  void HoldChanges(bool hold);
  void AnnounceChanges();

  protocol::ParamGrid& Grid() { return grid_; }
  static int GridRow(int modelRow) { return modelRow + 1; }
  static int ModelRow(int gridRow) { return gridRow - 1; }

 private:
  void GridReshaped() override;
  void CellsChanged(int firstRow, int lastRow, int firstCol, int lastCol) override;
  void Announce(int firstRow, int lastRow, int firstCol, int lastCol);

  struct Block {
    int firstRow, lastRow, firstCol, lastCol;
    bool operator==(const Block&) const = default;
  };

  protocol::ParamGrid& grid_;
  // The shape last announced to views; the grid may already differ when its
  // listener is told.
  int rows_ = 0;
  int cols_ = 0;
  bool hold_ = false;
  std::vector<Block> held_;
};

// Paints a grid cell: its colour, its text on one line (cut with "…" when it
// does not fit) and the focus frame. The style's item painting lays a cell's
// text out three times per paint; a poll repaints its cells every refresh.
class GridCellPainter final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Column widths of the grid's layout, from twips to pixels of a 96-dpi
// screen (15 twips a pixel).
int TwipsToPixels(int twips);

}  // namespace mainwindow
