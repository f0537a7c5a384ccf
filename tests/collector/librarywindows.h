// What a Qt test acting as the host sees of the library's windows: they are
// the library's own classes, so the test finds them as plain widgets.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace trellantest {

// The library's open view of the meter titled `title` (a view's title is
// its meter's name): a visible top-level window.
inline QPointer<QWidget> OpenView(const QString& title) {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->isVisible() && window->windowTitle() == title) return window;
  return nullptr;
}

// Runs `act` on the library's settings page once it shows, and returns what
// `config` (the library's Config) answered: Config is modal and returns when
// `act` has closed the page; failing that, after a generous bound, which
// fails the test.
inline int OnConfigPage(int (*config)(), const std::function<void(QWidget& page)>& act) {
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (QWidget* page = QApplication::activeModalWidget()) {
      watch.stop();
      act(*page);
    }
  });
  watch.start(10);
  QTimer bound;
  bound.setSingleShot(true);
  QObject::connect(&bound, &QTimer::timeout, [] {
    ADD_FAILURE() << "the settings page was left open";
    if (QWidget* page = QApplication::activeModalWidget()) page->close();
  });
  bound.start(30000);
  return config();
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
