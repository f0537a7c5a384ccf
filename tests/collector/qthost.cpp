// A Qt host: it owns its QApplication, shows a window of its own, and loads
// and unloads the built library as its command line says (unloadhost.h).
// Its own steps besides:
//   close-view  clicks "退出" on the meter's view and delivers no event after
//               it: the view's deletion is still pending
//   events      runs the event loop for three of the views' 100 ms periods:
//               whatever of the library is left running fires meanwhile
//   clean       no window and no child of the application is left that was
//               not there before the library was loaded
//   page-unload, page-unload-elsewhere, box-unload
//               Config's settings page (LoadSetting's message box for a
//               broken archive) is open when the host unloads the library,
//               on this thread or another; the window then goes on and is
//               closed, and the call returns 0 (nothing applied)
//   page-close  Config's settings page opens and is closed (Esc): 0
// The application is destroyed after the last step, past every unload.
//   qthost <library> <configuration> <step>...
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <cstdio>

#include "unloadhost.h"

// As in the host without Qt (plainhost.cpp).
extern "C" const char* __tsan_default_options() { return "ignore_noninstrumented_modules=1"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// The meter of the host's configuration is named T1, and so is its view.
bool ClickQuitOnTheView() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->isVisible() || window->windowTitle() != "T1") continue;
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
      if (button->text() != "退出") continue;
      button->click();
      return true;
    }
  }
  return false;
}

// What the library may have run on has a 100 ms period: a timer of three
// periods fires after all of theirs that were armed before it.
void RunEventsForThreePeriods() {
  QEventLoop loop;
  QTimer::singleShot(300, &loop, &QEventLoop::quit);
  loop.exec();
}

// Unloads the library from inside the window's modal loop, then closes the
// window at the loop's next turn: its events after the unload run the
// library's code.
bool UnloadUnderModalWindow(trellantest::UnloadHost& host, std::string_view step, const std::string& configuration) {
  const bool box = step == "box-unload";
  const std::string broken = configuration + ".broken";
  if (box) {
    std::FILE* file = std::fopen(broken.c_str(), "wb");
    if (file == nullptr) return false;
    std::fputs("no archive", file);
    std::fclose(file);
  }
  auto config = host.Function<int (*)()>("Config");
  auto loadSetting = host.Function<void (*)(const char*)>("LoadSetting");
  bool unloaded = false;
  bool windowSeen = false;
  QTimer::singleShot(0, [&] {
    windowSeen = QApplication::activeModalWidget() != nullptr;
    unloaded = host.UnloadUnderWindow(step == "page-unload-elsewhere");
    QTimer::singleShot(0, [] {
      if (auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget())) window->reject();
    });
  });
  int result = 0;
  if (box) {
    loadSetting(broken.c_str());
  } else {
    result = config();
  }
  if (!windowSeen || !unloaded || result != 0) {
    std::fprintf(stderr, "window %d, unloaded and still mapped %d, result %d\n", windowSeen, unloaded, result);
    return false;
  }
  return true;
}

template <typename T>
bool NothingNew(const QList<T*>& now, const QSet<T*>& before) {
  for (T* object : now)
    if (!before.contains(object)) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <library> <configuration> <step>...\n", argv[0]);
    return 2;
  }
  // A list like the library's views have: Qt's helpers that such a window
  // calls up (its gesture manager) are the host's from here on.
  QTreeWidget own;
  own.setWindowTitle("host");
  own.show();
  QCoreApplication::processEvents();
  const QWidgetList windows = QApplication::topLevelWidgets();
  const QSet<QWidget*> windowsBefore(windows.begin(), windows.end());
  const QObjectList children = app.children();
  const QSet<QObject*> childrenBefore(children.begin(), children.end());

  trellantest::UnloadHost host(argv[1], argv[2]);
  for (int i = 3; i < argc; ++i) {
    const std::string_view step = argv[i];
    bool passed = true;
    if (step == "close-view") {
      passed = ClickQuitOnTheView();
    } else if (step == "events") {
      RunEventsForThreePeriods();
    } else if (step == "page-close") {
      QTimer::singleShot(0, [] {
        if (auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget())) window->reject();
      });
      passed = host.Function<int (*)()>("Config")() == 0;
    } else if (step == "page-unload" || step == "page-unload-elsewhere" || step == "box-unload") {
      passed = UnloadUnderModalWindow(host, step, argv[2]);
    } else if (step == "clean") {
      passed = NothingNew(QApplication::topLevelWidgets(), windowsBefore) && NothingNew(app.children(), childrenBefore);
    } else {
      if (!host.Run(step)) return 1;
      continue;
    }
    if (!passed) {
      std::fprintf(stderr, "host step %s failed\n", argv[i]);
      return 1;
    }
  }
  return 0;
}
