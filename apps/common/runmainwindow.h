// The start-up both programs share: the main window is the start-up object;
// the program folder is the executable's folder, the settings the user's
// store of "CommTest".
#pragma once

#include <QApplication>
#include <QSettings>
#include <QString>

#include <signal.h>

#include "mainwindow/commconnectwindow.h"
#include "mainwindow/storedsettings.h"

namespace apps {

// Runs the program named `name` on `edition` (null: the main program's).
inline int RunMainWindow(int argc, char** argv, const QString& name,
                         const mainwindow::WindowEdition* edition) {
  // A write past a file-size limit (`ulimit -f`) fails with EFBIG as on a
  // full disk, which every writer of the program tells (a catalogue import
  // into the local database among them), instead of ending the program.
  ::signal(SIGXFSZ, SIG_IGN);
  QApplication app(argc, argv);
  QApplication::setApplicationName(name);

  auto store = mainwindow::OpenUserSettings();
  mainwindow::StoredSettings settings(*store);
  mainwindow::WindowSetup setup;
  setup.programFolder = QCoreApplication::applicationDirPath().toStdString();
  setup.settings = &settings;
  setup.version = {METER_VERSION_MAJOR, METER_VERSION_MINOR, METER_VERSION_PATCH};
  setup.edition = edition;

  mainwindow::CommConnectWindow window(setup);
  window.show();
  // A second copy, or a start of the updater, ends the program at once.
  if (!window.Form_Activate()) return 0;
  return QApplication::exec();
}

}  // namespace apps
