// Writing the whole catalogue to its device-library file, in either form.
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <sqlite3.h>

#include <array>
#include <memory>
#include <new>

#include "catalogue/database.h"
#include "catalogue/parametertables.h"
#include "devicelibrary_store.h"
#include "exportrows.h"
#include "log.h"
#include "primitives/ascii.h"
#include "safefile/safefile.h"

namespace catalogue {
namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Whether a text surely comes back byte for byte when the driver reads it,
// which it does through UTF-16: well-formed UTF-8 without overlong forms,
// surrogates or characters past U+10FFFF, and without U+FFFE and U+FFFF,
// which some SQLite versions give as U+FFFD. Any other text is read the
// driver's way.
bool SurvivesUtf16(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  for (std::size_t i = primitives::AsciiRunEnd(text, 0); i < size; i = primitives::AsciiRunEnd(text, i)) {
    const unsigned char c = bytes[i];
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (size - i < length || bytes[i + 1] < low || bytes[i + 1] > high) return false;
    for (std::size_t k = 2; k < length; ++k)
      if (!IsContinuation(bytes[i + k])) return false;
    if (c == 0xEF && bytes[i + 1] == 0xBF && bytes[i + 2] >= 0xBE) return false;  // U+FFFE, U+FFFF
    i += length;
  }
  return true;
}

// A column's value as the driver makes it of a row.
QVariant DriverValue(sqlite3_value* value) {
  switch (sqlite3_value_type(value)) {
    case SQLITE_BLOB:
      return QByteArray(static_cast<const char*>(sqlite3_value_blob(value)), sqlite3_value_bytes(value));
    case SQLITE_INTEGER:
      return static_cast<qlonglong>(sqlite3_value_int64(value));
    case SQLITE_FLOAT:
      return sqlite3_value_double(value);
    case SQLITE_NULL:
      return QVariant(QMetaType::fromType<QString>());
    default:
      return QString(static_cast<const QChar*>(sqlite3_value_text16(value)),
                     sqlite3_value_bytes16(value) / static_cast<int>(sizeof(QChar)));
  }
}

// A column as FieldText gives it through the driver; no column (-1) is the
// empty text. A text that comes back as it stands is taken as it stands,
// until the next step; one the driver's way is kept in `made`. The value is
// read as the row holds it, where each column call would take the
// connection's lock again: the connection serves this thread alone.
std::string_view Field(sqlite3_stmt* rows, int column, std::string& made) {
  if (column < 0) return {};
  sqlite3_value* value = sqlite3_column_value(rows, column);
  if (sqlite3_value_type(value) == SQLITE_TEXT) {
    const std::string_view text(reinterpret_cast<const char*>(sqlite3_value_text(value)),
                                static_cast<std::size_t>(sqlite3_value_bytes(value)));
    if (SurvivesUtf16(text)) return text;
  }
  const QVariant driverValue = DriverValue(value);
  made = driverValue.isNull() ? std::string() : driverValue.toString().toStdString();
  return made;
}

// The fields of an export row, by name, in the row's order: 参数名称, the
// address (合成地址, or the older form's 地址), 小数点, 属性, 下限值, 上限值,
// 仪表名称, 编号 (none in the older form) and 仪表ID.
constexpr std::size_t kExportFields = 9;
std::array<std::string_view, kExportFields> ExportFieldNames(bool older) {
  return {"参数名称", older ? "地址" : "合成地址", "小数点", "属性", "下限值", "上限值",
          "仪表名称", older ? "" : "编号",      "仪表ID"};
}

// The position of each export field in a statement's result, as the driver
// would find it (case does not matter); -1 for a field it lacks.
std::array<int, kExportFields> SqlitePositions(sqlite3_stmt* rows, bool older) {
  std::array<int, kExportFields> positions{};
  const auto names = ExportFieldNames(older);
  for (std::size_t f = 0; f < kExportFields; ++f) {
    positions[f] = -1;
    const std::string name(names[f]);
    for (int column = 0; !name.empty() && column < sqlite3_column_count(rows); ++column)
      if (const char* own = sqlite3_column_name(rows, column); own && sqlite3_stricmp(own, name.c_str()) == 0) {
        positions[f] = column;
        break;
      }
  }
  return positions;
}

std::array<int, kExportFields> DriverPositions(const Rows& rows, bool older) {
  std::array<int, kExportFields> positions{};
  const auto names = ExportFieldNames(older);
  for (std::size_t f = 0; f < kExportFields; ++f) positions[f] = names[f].empty() ? -1 : FieldPosition(rows, names[f]);
  return positions;
}

// The export's rows, each field read by its name. False when the query
// fails. A local catalogue is read through SQLite's own interface, where the
// driver would turn every text to UTF-16 and back and keep each row as
// variants; the fields are the same.
bool ReadRows(Catalogue& db, const LibraryExport& how, ExportRows& rows) {
  const bool older = how.form == LibraryForm::Older;
  if (sqlite3* handle = SqliteHandle(db)) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(handle, how.rowsQuery.data(), static_cast<int>(how.rowsQuery.size()), &raw, nullptr) !=
        SQLITE_OK) {
      qCWarning(lcCatalogue) << "query failed:" << sqlite3_errmsg(handle);
      sqlite3_finalize(raw);
      return false;
    }
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> q(raw, sqlite3_finalize);
    const auto f = SqlitePositions(raw, older);
    std::array<std::string, ExportRows::kTexts> made;
    std::array<std::string_view, ExportRows::kTexts> texts;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(raw)) == SQLITE_ROW) {
      for (std::size_t t = 0; t < texts.size(); ++t) texts[t] = Field(raw, f[t], made[t]);
      rows.Add(texts, f[8] < 0 ? 0 : DriverValue(sqlite3_column_value(raw, f[8])).toInt());
    }
    // A step that fails (a damaged page, a locked or vanished file) leaves
    // the rows short: nothing is written from them.
    if (step != SQLITE_DONE) {
      qCWarning(lcCatalogue) << "reading rows failed:" << sqlite3_errmsg(handle);
      return false;
    }
    return true;
  }
  auto q = db.Run(QString::fromUtf8(how.rowsQuery.data(), static_cast<qsizetype>(how.rowsQuery.size())));
  if (!q) return false;
  const auto f = DriverPositions(*q, older);
  std::array<std::string, ExportRows::kTexts> made;
  while (q->next()) {
    for (std::size_t t = 0; t < made.size(); ++t) made[t] = FieldText(*q, f[t]);
    rows.Add({made[0], made[1], made[2], made[3], made[4], made[5], made[6], made[7]},
             f[8] < 0 ? 0 : q->value(f[8]).toInt());
  }
  return !q->Failed();
}

// The local catalogue's write lock (SQLite's RESERVED lock), held from the
// read of the rows to the rename of the file: another program's import can
// neither commit between the two nor export meanwhile, so the file written
// last holds the catalogue committed last. Readers are not held up. Another
// program's lock is waited for as every statement waits for one. Inside a
// transaction of its own, or on a network engine, nothing is taken.
class ExportLock {
 public:
  explicit ExportLock(sqlite3* handle) {
    if (!handle || !sqlite3_get_autocommit(handle)) return;
    if (sqlite3_exec(handle, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
      handle_ = handle;
      return;
    }
    qCWarning(lcCatalogue) << "export lock refused:" << sqlite3_errmsg(handle);
    refused_ = true;
  }
  ~ExportLock() {
    // Nothing was written in it: the end of the read ends it.
    if (handle_ && sqlite3_exec(handle_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
      sqlite3_exec(handle_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  ExportLock(const ExportLock&) = delete;
  ExportLock& operator=(const ExportLock&) = delete;

  bool Refused() const { return refused_; }

 private:
  sqlite3* handle_ = nullptr;
  bool refused_ = false;
};

CatalogueExportReport ExportUnderLock(Catalogue& db, const LibraryExport& how) {
  CatalogueExportReport report;
  const std::string file(how.fileName);
  const ExportLock lock(SqliteHandle(db));
  if (lock.Refused()) {
    report.message = "本地数据库文件正被另一个程序使用，" + file + " 未写出，请稍后再导入";
    return report;
  }
  const bool older = how.form == LibraryForm::Older;
  ExportRows rows;
  if (!ReadRows(db, how, rows)) {
    report.message = "无法读取仪表数据库，" + file + " 未写出";
    return report;
  }
  // Read back with the pairs a later import applies.
  const auto replacements = ReadReplacements(db);
  // A fresh file each time: a catalogue appended behind an older one would
  // never be read back, as reading stops at the first file end line.
  const auto bytes = older ? WriteOlderDeviceLibrary(rows, &report.notReadBack, replacements)
                           : WriteDeviceLibrary(rows, &report.notReadBack, replacements);
  // The saved query joins meters to their parameters: a meter without any
  // is not written at all.
  if (const auto empty = ReadRows(db.Run(QStringLiteral(
                                      "SELECT 仪表名称, 编号 FROM 仪表_名称 WHERE NOT EXISTS "
                                      "(SELECT 1 FROM 仪表_参数 WHERE 仪表_参数.仪表ID = 仪表_名称.仪表ID) ORDER BY 仪表ID")),
                                  [&](const Rows& row) {
                                    return "仪表 " + FieldText(row, 0) + (older ? "" : " (" + FieldText(row, 1) + ")") +
                                           " 没有参数，未写出，读回时不会出现";
                                  }))
    report.notReadBack.insert(report.notReadBack.end(), empty->begin(), empty->end());
  report.written = !safefile::ReplaceFile(db.ProgramFolder() / how.fileName, bytes);
  report.message = report.written ? NotReadBackMessage(file, report.notReadBack) : "无法写入文件 " + file;
  return report;
}

}  // namespace

CatalogueExportReport ExportLibrary(Catalogue& db, const LibraryExport& how) {
  try {
    return ExportUnderLock(db, how);
  } catch (const std::bad_alloc&) {
    CatalogueExportReport report;
    report.message = "内存不足，" + std::string(how.fileName) + " 未写出";
    return report;
  }
}

CatalogueExportReport ExportCatalogue(Catalogue& db) {
  return ExportLibrary(db, {.fileName = kLibraryExportFileName,
                            .rowsQuery = "SELECT 参数名称, 合成地址, 小数点, 属性, 下限值, 上限值, 仪表名称, 编号, 仪表ID "
                                         "FROM 仪表参数 ORDER BY 排序, 仪表ID, ID",
                            .form = LibraryForm::Current});
}

}  // namespace catalogue
