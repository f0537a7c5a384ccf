// Rebuilding the catalogue's meters and parameters from QM.ini.
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <fstream>
#include <iterator>
#include <optional>

#include "catalogue/database.h"
#include "catalogue/parametertables.h"
#include "log.h"

namespace catalogue {
namespace {

constexpr const char* kImportFailed = "参数数据导入失败，仪表数据库未作改动！";

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

std::vector<Category> ReadCategories(Catalogue& db) {
  std::vector<Category> list;
  if (auto q = db.Run(QStringLiteral("SELECT 类别, 类别ID FROM 仪表_类别 ORDER BY 类别ID")))
    while (q->next()) list.push_back({FieldText(*q, 0), FieldText(*q, 1)});
  return list;
}

// Read once per import, before any table is written.
std::vector<ReplacementPair> ReadReplacements(Catalogue& db) {
  std::vector<ReplacementPair> list;
  if (auto q = db.Run(QStringLiteral("SELECT 原字符, 新字符 FROM 字符_替换 ORDER BY ID")))
    while (q->next()) list.push_back({FieldText(*q, 0), FieldText(*q, 1)});
  return list;
}

// One prepared statement run once per row: preparing 50,000 times would
// cost more than the rows themselves.
class RowWriter {
 public:
  RowWriter(Catalogue& db, const QString& sql)
      : query_(QSqlDatabase::database(db.ConnectionName(), false)) {
    ok_ = query_.prepare(sql);
    if (!ok_) qCWarning(lcCatalogue) << "prepare failed:" << sql << query_.lastError().text();
  }

  bool Write(const QVariantList& values) {
    if (!ok_) return false;
    for (int i = 0; i < values.size(); ++i) query_.bindValue(i, values[i]);
    ok_ = query_.exec();
    if (!ok_) qCWarning(lcCatalogue) << "insert failed:" << query_.lastError().text();
    return ok_;
  }

 private:
  QSqlQuery query_;
  bool ok_ = false;
};

bool StoreLibrary(Catalogue& db, const ParsedLibrary& library) {
  Transaction transaction(db);
  if (!transaction.Active()) return false;
  // Parameters first: no stale row may come back under a reused 仪表ID.
  if (!db.Execute(QStringLiteral("DELETE FROM 仪表_参数")) ||
      !db.Execute(QStringLiteral("DELETE FROM 仪表_名称")))
    return false;
  {
    RowWriter meters(db, QStringLiteral(
        "INSERT INTO 仪表_名称 (仪表ID, 仪表名称, 编号, 协议, 编码, 类别, 类别ID) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)"));
    RowWriter parameters(db, QStringLiteral(
        "INSERT INTO 仪表_参数 (ID, 仪表ID, 参数名称, 长度, 地址, 小数点, 属性, 下限值, 上限值) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (const auto& m : library.meters) {
      if (!meters.Write({m.meterId, Q(m.name), Q(m.typeCode), Q(m.protocolName), Q(m.code),
                         Q(m.category), Q(m.categoryId)}))
        return false;
      for (const auto& p : m.parameters) {
        if (!parameters.Write({p.id, m.meterId, Q(p.name), Q(p.width), Q(p.address),
                               Q(p.decimalPoint), Q(p.attribute), Q(p.lowerLimit),
                               Q(p.upperLimit)}))
          return false;
      }
    }
  }
  return transaction.Commit();
}

}  // namespace

ImportReport ImportLibraryFile(Catalogue& db) {
  ImportReport report;
  const auto path = db.ProgramFolder() / kLibraryFileName;
  const auto bytes = ReadWholeFile(path);
  if (!bytes) {
    report.message = "找不到或无法读取参数地址表文件 " + std::string(kLibraryFileName) +
                     "，仪表数据库未作改动！";
    return report;
  }
  if (!db.IsOpen()) {
    report.message = kImportFailed;
    return report;
  }
  const auto library = ParseDeviceLibrary(*bytes, ReadCategories(db), ReadReplacements(db));
  if (!StoreLibrary(db, library)) {
    report.message = kImportFailed;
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
  return report;
}

ImportReport ImportCatalogue(Catalogue& db, protocol::WindowServices& window) {
  auto report = ImportLibraryFile(db);
  window.ShowMessage(report.message);
  ExportCatalogue(db);
  return report;
}

}  // namespace catalogue
