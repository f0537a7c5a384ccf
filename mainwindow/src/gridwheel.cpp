/*
 * Routes wheel turns over the window's grids to one callback and swallows them, so a grid scrolls
 * only as the callback decides. Focus events on a grid record which grid holds the focus. Wheel
 * events arrive on a grid's viewport, and only those over the focused grid reach the callback,
 * with the grid's index and the vertical angle delta.
 */
#include "gridwheel.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QWheelEvent>

namespace mainwindow {

GridWheelHook::GridWheelHook(std::vector<QAbstractItemView*> grids, std::function<void(int, int)> wheel)
    : grids_(std::move(grids)), wheel_(std::move(wheel)) {
  for (auto* grid : grids_) {
    grid->installEventFilter(this);
    // Both filters are needed: focus events come to the view itself, wheel events to its viewport.
    grid->viewport()->installEventFilter(this);
  }
}

GridWheelHook::~GridWheelHook() {
  for (auto* grid : grids_) {
    grid->removeEventFilter(this);
    grid->viewport()->removeEventFilter(this);
  }
}

int GridWheelHook::IndexOf(QObject* watched, bool viewport) const {
  for (std::size_t i = 0; i < grids_.size(); ++i) {
    QObject* target = viewport ? static_cast<QObject*>(grids_[i]->viewport()) : grids_[i];
    if (target == watched) return static_cast<int>(i);
  }
  return -1;
}

bool GridWheelHook::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::FocusIn:
      if (const int i = IndexOf(watched, false); i >= 0) {
        wheelGridIndex_ = i;
        hooked_ = true;
      }
      break;
    case QEvent::FocusOut:
      // Losing focus stops forwarding but keeps the last index for WheelGridIndex.
      if (IndexOf(watched, false) >= 0) hooked_ = false;
      break;
    case QEvent::Wheel: {
      const int i = IndexOf(watched, true);
      if (i < 0) break;
      if (hooked_ && i == wheelGridIndex_)
        wheel_(i, static_cast<QWheelEvent*>(event)->angleDelta().y());
      // The event is consumed even when nothing is forwarded, so no watched grid, focused or not,
      // scrolls by itself.
      return true;
    }
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace mainwindow
