// Fluvenor, the flow-meter edition: the main window on the edition's cycle
// (catalogue Velmora.mdb); it shares the settings store with the main program.
#include "flowedition/fluvenoredition.h"
#include "runmainwindow.h"

int main(int argc, char** argv) {
  return apps::RunMainWindow(argc, argv, QStringLiteral("Fluvenor"),
                             &flowedition::FluvenorEdition());
}
