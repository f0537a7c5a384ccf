// Moving parameter tables between the catalogue database and files: the
// device-library import and export, and the Excel address tables.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/parameterfiles.h"
#include "protocol/commstate.h"

namespace catalogue {

class Catalogue;

struct ImportReport {
  bool stored = false;  // the catalogue now holds the file's meters
  int meters = 0;
  int parameters = 0;
  std::string message;  // the closing message
};

// Reads the whole QM.ini of the program folder, then replaces every meter and
// parameter row in one transaction. A missing or unreadable file, a file
// that is not code page 936 text, one that holds no meter, or a failed write
// leaves the catalogue as it was and says why.
ImportReport ImportLibraryFile(Catalogue& db);

// How an edition reads and stores its device-library file.
struct LibraryImport {
  std::string_view fileName;  // in the program folder
  std::function<ParsedLibrary(std::string_view fileBytes)> parse;
  std::function<bool(const ParsedLibrary& library)> store;  // false: nothing stored
};
// The import of either edition: reads the whole file, refuses one that is
// missing, not code page 936 text or holds no meter before anything is
// stored, then stores what `how.parse` read. The report's message names the
// file and the reason of a refusal.
ImportReport ImportLibrary(Catalogue& db, const LibraryImport& how);

// The toolbar's import: ImportLibraryFile and its closing message shown on
// the window; after a stored import ExportCatalogue, whose report is shown
// when some row would not read back.
ImportReport ImportCatalogue(Catalogue& db, protocol::WindowServices& window);

struct CatalogueExportReport {
  bool written = false;
  std::vector<std::string> notReadBack;  // rows the file cannot give back as stored
  std::string message;                   // for the user; empty when all is well
};

// Writes the whole catalogue to a fresh OutQM.ini in the program folder.
CatalogueExportReport ExportCatalogue(Catalogue& db);

// Steps the imports and exports share. The whole file's bytes; nothing when
// it is missing or unreadable.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);
// The rows of 字符_替换 in their order.
std::vector<ReplacementPair> ReadReplacements(Catalogue& db);
// Writes a fresh file beside `target` and moves it into place once complete;
// false, with `target` as it was, when writing fails.
bool ReplaceFile(const std::filesystem::path& target, std::string_view bytes);

struct ExcelExportReport {
  bool saved = false;
  std::filesystem::path file;
  std::string message;  // why the workbook was not saved
};

// Saves the address table of one meter, read from the catalogue, as a
// workbook in 自动保存通讯记录 under the program folder (created when
// missing). The parameter grid is not touched.
ExcelExportReport ExportExcel(Catalogue& db, const std::string& protocolName,
                              const std::string& meterName, AddressTableKind kind);
// Saves a table read by the caller in the same place and form.
ExcelExportReport SaveAddressTable(Catalogue& db, const AddressTable& table);

}  // namespace catalogue
