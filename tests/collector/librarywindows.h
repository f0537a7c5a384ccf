// What a Qt test acting as the host sees of the library's windows: they are
// the library's own classes, so the test finds them as plain widgets.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace trellantest {

// The library's open view of the meter titled `title` (a view's title is
// its meter's name): a visible top-level window.
inline QPointer<QWidget> OpenView(const QString& title) {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->isVisible() && window->windowTitle() == title) return window;
  return nullptr;
}

// Keeps windows from being painted: Qt's raster engine would paint in a
// thread pool of its own, which ThreadSanitizer cannot follow. Only a
// widget's events are looked at: an event another thread posts to the
// application reaches this thread through Qt's own locks, which
// ThreadSanitizer does not see either.
struct NoPaint : QObject {
  bool eventFilter(QObject* watched, QEvent* event) override {
    return watched->isWidgetType() && event->type() == QEvent::Paint;
  }
};

}  // namespace trellantest
