// Rebuilding the catalogue's meters and parameters from QM.ini.
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlDriver>
#include <QSqlQuery>
#include <sqlite3.h>

#include <array>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "catalogue/database.h"
#include "catalogue/parametertables.h"
#include "devicelibrary_store.h"
#include "devicelibrary_text.h"
#include "log.h"

namespace catalogue {
namespace {

constexpr const char* kImportFailed = "参数数据导入失败，仪表数据库未作改动！";
constexpr const char* kImportHeldByLock = "其他程序正在修改仪表数据库，参数数据导入失败，仪表数据库未作改动！";

// Nothing when the table could not be read.
std::optional<std::vector<Category>> ReadCategories(Catalogue& db) {
  return ReadRows(db.Run(QStringLiteral("SELECT 类别, 类别ID FROM 仪表_类别 ORDER BY 类别ID")),
                  [](const Rows& row) { return Category{FieldText(row, 0), FieldText(row, 1)}; });
}

// The rows through the connection's own driver: any engine.
class DriverRows : public RowSink {
 public:
  DriverRows(Catalogue& db, const LibraryTables& tables)
      : db_(db),
        meters_(QSqlDatabase::database(db.ConnectionName(), false)),
        parameters_(QSqlDatabase::database(db.ConnectionName(), false)),
        meterColumns_(tables.meterColumns) {
    ok_ = Prepare(meters_, tables.insertMeter) && Prepare(parameters_, tables.insertParameter);
  }

  bool Meter(const ImportedMeter& m) override {
    QVariantList values{m.meterId, Q(m.name), Q(m.typeCode), Q(m.protocolName), Q(m.code),
                        Q(m.category), Q(m.categoryId)};
    values.resize(meterColumns_);
    return Run(meters_, values);
  }
  bool Parameter(std::int32_t meterId, const ImportedParameter& p) override {
    return Run(parameters_, {p.id, meterId, Q(p.name), Q(p.width), Q(p.address),
                             Q(p.decimalPoint), Q(p.attribute), Q(p.lowerLimit),
                             Q(p.upperLimit)});
  }

 private:
  static QString Q(const std::string& text) { return QString::fromStdString(text); }

  bool Prepare(QSqlQuery& query, const char* sql) { return db_.Prepare(query, QString::fromUtf8(sql)); }

  bool Run(QSqlQuery& query, const QVariantList& values) {
    if (!ok_) return false;
    for (int i = 0; i < values.size(); ++i) query.bindValue(i, values[i]);
    ok_ = db_.ExecPrepared(query);
    return ok_;
  }

  Catalogue& db_;
  QSqlQuery meters_;
  QSqlQuery parameters_;
  int meterColumns_;
  bool ok_ = false;
};

// The rows straight through SQLite's own interface, on the same connection
// and in the same transaction. Binding through the generic driver costs about
// three times the insert itself (every value goes to UTF-16 and back, and
// each positional bind is looked up by a generated name).
class SqliteRows : public RowSink {
 public:
  SqliteRows(sqlite3* handle, const LibraryTables& tables) : handle_(handle), meterColumns_(tables.meterColumns) {
    ok_ = Prepare(tables.insertMeter, &meters_) && Prepare(tables.insertParameter, &parameters_);
    // Without the group statement (an engine built to take fewer values)
    // the rows go one by one.
    if (sqlite3_prepare_v2(handle_, GroupedInsert(tables.insertParameter).c_str(), -1, &parameterGroup_, nullptr) !=
        SQLITE_OK) {
      sqlite3_finalize(parameterGroup_);
      parameterGroup_ = nullptr;
    }
  }
  ~SqliteRows() override {
    sqlite3_finalize(meters_);
    sqlite3_finalize(parameters_);
    sqlite3_finalize(parameterGroup_);
  }
  SqliteRows(const SqliteRows&) = delete;
  SqliteRows& operator=(const SqliteRows&) = delete;

  bool Meter(const ImportedMeter& m) override {
    if (!ok_) return false;
    sqlite3_bind_int(meters_, 1, m.meterId);
    const std::string* texts[] = {&m.name, &m.typeCode, &m.protocolName, &m.code, &m.category, &m.categoryId};
    for (int column = 2; column <= meterColumns_; ++column) Text(meters_, column, *texts[column - 2]);
    return Step(meters_);
  }
  // Bound into the next place of the group; a full group goes in at once.
  bool Parameter(std::int32_t meterId, const ImportedParameter& p) override {
    if (!ok_) return false;
    if (!parameterGroup_) {
      Bind(parameters_, 0, meterId, p);
      return Step(parameters_);
    }
    Bind(parameterGroup_, held_ * kParameterColumns, meterId, p);
    pending_[held_] = {meterId, &p};
    if (++held_ < kGroupRows) return true;
    held_ = 0;
    return Step(parameterGroup_);
  }
  // The rows of a group that did not fill, one by one.
  bool Finish() override {
    for (int i = 0; ok_ && i < held_; ++i) {
      Bind(parameters_, 0, pending_[i].meterId, *pending_[i].parameter);
      Step(parameters_);
    }
    held_ = 0;
    return ok_;
  }

 private:
  // One statement stores this many parameter rows (900 values, within the
  // 999 any SQLite takes): it opens the tables and their cursors once for
  // all of them. A statement per row took 1.7 times the instructions to
  // store 500,000 rows.
  static constexpr int kGroupRows = 100;
  static constexpr int kParameterColumns = 9;

  // The parameter insert with its row of values repeated for a whole group.
  static std::string GroupedInsert(std::string_view insert) {
    const auto values = insert.substr(insert.rfind('('));
    std::string sql(insert);
    for (int i = 1; i < kGroupRows; ++i) (sql += ", ") += values;
    return sql;
  }

  bool Prepare(const std::string& sql, sqlite3_stmt** statement) {
    if (sqlite3_prepare_v2(handle_, sql.c_str(), -1, statement, nullptr) == SQLITE_OK) return true;
    qCWarning(lcCatalogue) << "prepare failed:" << sqlite3_errmsg(handle_);
    return false;
  }

  // The row's values from parameter `first` + 1 on.
  static void Bind(sqlite3_stmt* statement, int first, std::int32_t meterId, const ImportedParameter& p) {
    sqlite3_bind_int(statement, first + 1, p.id);
    sqlite3_bind_int(statement, first + 2, meterId);
    Text(statement, first + 3, p.name);
    Text(statement, first + 4, p.width);
    Text(statement, first + 5, p.address);
    Text(statement, first + 6, p.decimalPoint);
    Text(statement, first + 7, p.attribute);
    Text(statement, first + 8, p.lowerLimit);
    Text(statement, first + 9, p.upperLimit);
  }

  // The rows outlive the step, so SQLite need not copy them.
  static void Text(sqlite3_stmt* statement, int index, const std::string& value) {
    sqlite3_bind_text(statement, index, value.data(), static_cast<int>(value.size()),
                      SQLITE_STATIC);
  }

  bool Step(sqlite3_stmt* statement) {
    ok_ = sqlite3_step(statement) == SQLITE_DONE;
    if (!ok_) qCWarning(lcCatalogue) << "insert failed:" << sqlite3_errmsg(handle_);
    sqlite3_reset(statement);
    return ok_;
  }

  struct Pending {
    std::int32_t meterId;
    const ImportedParameter* parameter;
  };

  sqlite3* handle_;
  int meterColumns_;
  sqlite3_stmt* meters_ = nullptr;
  sqlite3_stmt* parameters_ = nullptr;
  sqlite3_stmt* parameterGroup_ = nullptr;
  std::array<Pending, kGroupRows> pending_{};
  int held_ = 0;  // rows bound into the group and not yet stored
  bool ok_ = false;
};

}  // namespace

sqlite3* SqliteHandle(Catalogue& db) {
  const QVariant handle = QSqlDatabase::database(db.ConnectionName(), false).driver()->handle();
  if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return nullptr;
  return *static_cast<sqlite3* const*>(handle.constData());
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // One read of the whole file: a library of 500,000 lines is some 45 MB.
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad() || static_cast<std::size_t>(in.gcount()) != bytes.size()) return std::nullopt;
  return bytes;
}

// Read once per import, before any table is written.
std::optional<std::vector<ReplacementPair>> ReadReplacementList(Catalogue& db) {
  return ReadRows(db.Run(QStringLiteral("SELECT 原字符, 新字符 FROM 字符_替换 ORDER BY ID")),
                  [](const Rows& row) { return ReplacementPair{FieldText(row, 0), FieldText(row, 1)}; });
}

std::vector<ReplacementPair> ReadReplacements(Catalogue& db) {
  return ReadReplacementList(db).value_or(std::vector<ReplacementPair>());
}

bool StoreLibrary(Catalogue& db, const ParsedLibrary& library, const LibraryTables& tables) {
  return StoreLibrary(db, library, StorePath::Fastest, tables);
}

bool StoreLibrary(Catalogue& db, const ParsedLibrary& library, StorePath path, const LibraryTables& tables) {
  Transaction transaction(db);
  if (!transaction.Active()) return false;
  // Parameters first: no stale row may come back under a reused 仪表ID.
  if (!db.Execute(QStringLiteral("DELETE FROM 仪表_参数")) ||
      !db.Execute(QStringLiteral("DELETE FROM 仪表_名称")))
    return false;
  {
    sqlite3* handle = path == StorePath::Fastest ? SqliteHandle(db) : nullptr;
    std::unique_ptr<RowSink> rows;
    if (handle)
      rows = std::make_unique<SqliteRows>(handle, tables);
    else
      rows = std::make_unique<DriverRows>(db, tables);
    for (const auto& m : library.meters) {
      if (!rows->Meter(m)) return false;
      for (const auto& p : m.parameters)
        if (!rows->Parameter(m.meterId, p)) return false;
    }
    if (!rows->Finish()) return false;
  }
  return transaction.Commit();
}

namespace {

// Why a file that decoded to no meter holds none, when it can be told.
std::string NoMeterReason(std::string_view bytes, const ParsedLibrary& library) {
  if (bytes.empty()) return "文件是空的";
  // Every meter was refused (a control character in its name): say which.
  if (!library.errorList.empty())
    return "没有可导入的仪表：" + library.errorList.substr(std::string_view("、").size());
  if (bytes.find('\r') != std::string_view::npos && bytes.find('\n') == std::string_view::npos)
    return "文件的行以 CR 结束，不是 CR LF";
  return "文件中没有 Device 行开始的仪表";
}

std::string Refused(std::string_view fileName, std::string_view reason) {
  return "参数地址表文件 " + std::string(fileName) + " 无法导入（" + std::string(reason) +
         "），仪表数据库未作改动！";
}

}  // namespace

ImportReport ImportLibrary(Catalogue& db, const LibraryImport& how) {
  ImportReport report;
  const auto bytes = ReadWholeFile(db.ProgramFolder() / how.fileName);
  if (!bytes) {
    report.message = "找不到或无法读取参数地址表文件 " + std::string(how.fileName) +
                     "，仪表数据库未作改动！";
    return report;
  }
  // Names read in the wrong code page would be stored garbled without a word.
  // One pass over the bytes judges them for both the refusal and the note.
  const auto verdict = text::JudgeEncoding(*bytes);
  if (!verdict.fault.empty()) {
    report.message = Refused(how.fileName, verdict.fault + "，应为 GBK（代码页 936）");
    return report;
  }
  if (!db.IsOpen()) {
    report.message = kImportFailed;
    return report;
  }
  // The lists the parse applies: an import without them would store raw
  // category numbers and names left as they stand.
  if (how.readLists)
    if (const auto unread = how.readLists(); !unread.empty()) {
      report.message = "无法读取表格 " + unread + "，参数数据导入失败，仪表数据库未作改动！";
      return report;
    }
  const auto library = how.parse(*bytes);
  // A file that yields no meter would empty the catalogue: the wrong file,
  // a cut file or one with other line ends is refused instead.
  if (library.meters.empty()) {
    report.message = Refused(how.fileName, NoMeterReason(*bytes, library));
    return report;
  }
  if (!how.store(library)) {
    report.unknown = db.CommitAnswerLost();
    if (report.unknown) db.TryAgainNow();
    report.message = report.unknown  ? "参数数据导入结果未知（提交后网络数据库连接中断: " + db.LinkLost() +
                                           "），将重新读取仪表数据库，显示其中实有的仪表！"
                     : db.HeldByLock() ? kImportHeldByLock
                                       : kImportFailed;
    return report;
  }
  report.stored = true;
  report.meters = static_cast<int>(library.meters.size());
  for (const auto& m : library.meters) report.parameters += static_cast<int>(m.parameters.size());
  // The list starts with "、"; the message shows it without that first mark.
  report.message = library.errorList.empty()
                       ? std::string("数据库重置完毕！")
                       : library.errorList.substr(std::string_view("、").size()) +
                             "  参数数据导入出现错误！";
  // A file that reads sensibly in UTF-8 too may have been meant so: the
  // user is told which reading was stored, and where the other differs.
  if (const auto note = verdict.alsoUtf8 ? OtherReadingNote(how.fileName, *bytes, library) : std::string();
      !note.empty())
    report.message = note + "\r\n" + report.message;
  return report;
}

ImportReport ImportLibraryFile(Catalogue& db) {
  std::optional<std::vector<Category>> categories;
  std::optional<std::vector<ReplacementPair>> replacements;
  return ImportLibrary(
      db, {kLibraryFileName,
           [&](std::string_view bytes) { return ParseDeviceLibrary(bytes, *categories, *replacements); },
           [&](const ParsedLibrary& library) { return StoreLibrary(db, library); },
           [&] {
             if (!(categories = ReadCategories(db))) return std::string("仪表_类别");
             if (!(replacements = ReadReplacementList(db))) return std::string("字符_替换");
             return std::string();
           }});
}

ImportReport ImportCatalogue(Catalogue& db, protocol::WindowServices& window) {
  auto report = ImportLibraryFile(db);
  window.ShowMessage(report.message);
  // After a failed import the catalogue is as before, and so is its export;
  // after one of unknown outcome its export waits for the catalogue read.
  if (!report.stored) return report;
  if (const auto exported = ExportCatalogue(db); !exported.message.empty())
    window.ShowMessage(exported.message);
  return report;
}

}  // namespace catalogue
