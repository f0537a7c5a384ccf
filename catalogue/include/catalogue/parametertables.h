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
  // The link went with the commit's answer: the catalogue holds either the
  // file's meters or the old ones, and is to be read again to tell.
  bool unknown = false;
  int meters = 0;
  int parameters = 0;
  std::string message;  // the closing message
};

// Reads the whole QM.ini of the program folder, then replaces every meter and
// parameter row in one transaction. A missing or unreadable file, a file
// that is not code page 936 text, one that holds no meter, or a failed write
// leaves the catalogue as it was and says why.
ImportReport ImportLibraryFile(Catalogue& db);

// The insert statements of an edition's meter and parameter rows. The meter
// row binds 仪表ID, 仪表名称, 编号, 协议 and, with seven columns, 编码, 类别
// and 类别ID; the parameter row binds ID, 仪表ID, 参数名称, the width digit,
// the address, 小数点, 属性, 下限值 and 上限值.
struct LibraryTables {
  const char* insertMeter;
  int meterColumns;
  const char* insertParameter;
};
// The main program's 仪表_名称 and 仪表_参数.
inline constexpr LibraryTables kCatalogueTables{
    .insertMeter = "INSERT INTO 仪表_名称 (仪表ID, 仪表名称, 编号, 协议, 编码, 类别, 类别ID) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?)",
    .meterColumns = 7,
    .insertParameter = "INSERT INTO 仪表_参数 (ID, 仪表ID, 参数名称, 长度, 地址, 小数点, 属性, 下限值, 上限值) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"};

// Replaces every meter and parameter row with the library's in one
// transaction, each statement prepared once; false, with the catalogue as it
// was, when any statement fails.
bool StoreLibrary(Catalogue& db, const ParsedLibrary& library, const LibraryTables& tables = kCatalogueTables);

// How an edition reads and stores its device-library file.
struct LibraryImport {
  std::string_view fileName;  // in the program folder
  std::function<ParsedLibrary(std::string_view fileBytes)> parse;
  std::function<bool(const ParsedLibrary& library)> store;  // false: nothing stored
  // Reads the catalogue's lists that `parse` applies, before it runs; the
  // name of a table that could not be read, empty when all were. A table
  // read with no rows is read.
  std::function<std::string()> readLists = {};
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

// How an edition writes its whole catalogue.
struct LibraryExport {
  std::string_view fileName;  // in the program folder
  // The rows of the saved query 仪表参数 in the export's order, read by the
  // fields' names: 参数名称, the address (合成地址, or the older form's 地址),
  // 小数点, 属性, 下限值, 上限值, 仪表名称, 编号 (the current form only) and
  // 仪表ID.
  std::string_view rowsQuery;
  LibraryForm form;
};
// The export of either edition: every parameter row to a fresh file in the
// program folder; not written when the query or the file fails. The file is
// read back as the import reads it (with the catalogue's replacement pairs),
// and the report names every stored row and meter that would not come back
// as it was, meters without parameters (which the query cannot give)
// among them.
CatalogueExportReport ExportLibrary(Catalogue& db, const LibraryExport& how);

// Writes the whole catalogue to a fresh OutQM.ini in the program folder.
CatalogueExportReport ExportCatalogue(Catalogue& db);

// Steps the imports and exports share. The whole file's bytes; nothing when
// it is missing or unreadable.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);
// The rows of 字符_替换 in their order; none when the table cannot be
// read, or nothing from ReadReplacementList.
std::vector<ReplacementPair> ReadReplacements(Catalogue& db);
std::optional<std::vector<ReplacementPair>> ReadReplacementList(Catalogue& db);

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
