// A Qt table model over a ParamGrid: grid row 0 is the header, grid rows
// 1.. are model rows 0.., columns map one to one. The model reads the grid's
// precomputed cell texts only; it follows the grid through its listener.
#pragma once

#include <QAbstractTableModel>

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

  protocol::ParamGrid& Grid() { return grid_; }
  static int GridRow(int modelRow) { return modelRow + 1; }
  static int ModelRow(int gridRow) { return gridRow - 1; }

 private:
  void GridReshaped() override;
  void CellsChanged(int firstRow, int lastRow, int firstCol, int lastCol) override;

  protocol::ParamGrid& grid_;
  // The shape last announced to views; the grid may already differ when its
  // listener is told.
  int rows_ = 0;
  int cols_ = 0;
};

// Column widths of the grid's layout, from twips to pixels of a 96-dpi
// screen (15 twips a pixel).
int TwipsToPixels(int twips);

}  // namespace mainwindow
