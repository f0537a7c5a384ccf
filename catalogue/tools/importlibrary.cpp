// Imports the device library QM.ini of a program folder into its local
// catalogue, as the toolbar's import does:
//   importlibrary PROGRAM_FOLDER
#include <QCoreApplication>

#include <cstdio>

#include "catalogue/database.h"
#include "catalogue/parametertables.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: importlibrary PROGRAM_FOLDER\n");
    return 2;
  }
  catalogue::Catalogue db(argv[1]);
  std::string status;
  if (!db.OpenDatabase(catalogue::kLocalDatabase, status)) {
    std::fprintf(stderr, "importlibrary: %s\n", db.LastMessage().c_str());
    return 1;
  }
  const auto report = catalogue::ImportLibraryFile(db);
  std::printf("importlibrary: %d meters, %d parameters: %s\n", report.meters, report.parameters,
              report.message.c_str());
  if (!report.stored) return 1;
  const auto exported = catalogue::ExportCatalogue(db);
  if (!exported.message.empty()) std::fprintf(stderr, "importlibrary: %s\n", exported.message.c_str());
  return exported.written ? 0 : 1;
}
