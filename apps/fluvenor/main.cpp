// Fluvenor, the flow-meter edition: the main window on the edition's cycle
// is the start-up object; the program folder is the executable's folder
// (catalogue Velmora.mdb), the settings the user's store of "CommTest", which
// it shares with the main program.
#include <QApplication>
#include <QSettings>

#include "mainwindow/commconnectwindow.h"
#include "flowedition/fluvenoredition.h"
#include "mainwindow/storedsettings.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Fluvenor"));

  auto store = mainwindow::OpenUserSettings();
  mainwindow::StoredSettings settings(*store);
  mainwindow::WindowSetup setup;
  setup.programFolder = QCoreApplication::applicationDirPath().toStdString();
  setup.settings = &settings;
  setup.version = {FLUVENOR_VERSION_MAJOR, FLUVENOR_VERSION_MINOR, FLUVENOR_VERSION_PATCH};
  setup.edition = &flowedition::FluvenorEdition();

  mainwindow::CommConnectWindow window(setup);
  window.show();
  // A second copy, or a start of the updater, ends the program at once.
  if (!window.Form_Activate()) return 0;
  return QApplication::exec();
}
