// Velmora: the main window is the start-up object; the program folder is
// the executable's folder, the settings the user's store of "CommTest".
#include <QApplication>
#include <QSettings>

#include "mainwindow/commconnectwindow.h"
#include "mainwindow/storedsettings.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Velmora"));

  auto store = mainwindow::OpenUserSettings();
  mainwindow::StoredSettings settings(*store);
  mainwindow::WindowSetup setup;
  setup.programFolder = QCoreApplication::applicationDirPath().toStdString();
  setup.settings = &settings;
  setup.version = {VELMORA_VERSION_MAJOR, VELMORA_VERSION_MINOR, VELMORA_VERSION_PATCH};

  mainwindow::CommConnectWindow window(setup);
  window.show();
  // A second copy, or a start of the updater, ends the program at once.
  if (!window.Form_Activate()) return 0;
  return QApplication::exec();
}
