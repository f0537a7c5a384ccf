// Velmora, the main program.
#include "runmainwindow.h"

int main(int argc, char** argv) {
  return apps::RunMainWindow(argc, argv, QStringLiteral("Velmora"), nullptr);
}
