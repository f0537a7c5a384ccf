// Mouse-wheel scrolling of the window's grids: only the grid that has the
// keyboard focus scrolls, one row per wheel event whatever its size; the
// grids do not scroll with the wheel by themselves.
#pragma once

#include <QObject>

#include <functional>
#include <vector>

class QAbstractItemView;

namespace mainwindow {

class GridWheelHook final : public QObject {
 public:
  // `wheel` gets the grid index and the rotation (positive: turned away
  // from the user).
  GridWheelHook(std::vector<QAbstractItemView*> grids, std::function<void(int grid, int rotation)> wheel);
  ~GridWheelHook() override;

  int WheelGridIndex() const { return wheelGridIndex_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int IndexOf(QObject* watched, bool viewport) const;

  std::vector<QAbstractItemView*> grids_;
  std::function<void(int, int)> wheel_;
  int wheelGridIndex_ = 0;
  bool hooked_ = false;
};

}  // namespace mainwindow
