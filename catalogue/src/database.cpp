#include "catalogue/database.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTemporaryDir>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <utility>

#include "log.h"

Q_LOGGING_CATEGORY(lcCatalogue, "catalogue", QtCriticalMsg)

namespace catalogue {
namespace {

constexpr const char* kStatusLocal = "    本地数据库";
constexpr const char* kStatusNetwork = "    网络数据库";

// A server that does not answer should not hold up start-up for the driver's
// default (often a minute or more).
constexpr const char* kLoginTimeout = "SQL_ATTR_LOGIN_TIMEOUT=10";

// Every catalogue has this table; a file or database without it is not one.
constexpr const char* kProbe = "SELECT COUNT(*) FROM 表格_设置";

std::optional<std::string> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Holds `needle`, ASCII letters compared in any case.
bool ContainsNoCase(std::string_view text, std::string_view needle) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                     [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

// The driver's words on a refused connection, without the password should
// a driver ever echo it.
std::string DriverText(const QSqlError& error, const std::string& password) {
  std::string text = error.databaseText().trimmed().toStdString();
  if (text.empty()) text = error.driverText().trimmed().toStdString();
  if (!password.empty())
    for (auto at = text.find(password); at != std::string::npos; at = text.find(password, at))
      text.replace(at, password.size(), "***");
  return text;
}

}  // namespace

std::string OdbcDatabaseName(const std::string& connectionText, const std::string& emptyFileDsn) {
  if (!ContainsNoCase(connectionText, ".dsn")) return connectionText;
  return emptyFileDsn + ";" + connectionText;
}

Catalogue::Catalogue(std::filesystem::path programFolder, std::string localFileName)
    : folder_(std::move(programFolder)),
      localFileName_(std::move(localFileName)),
      // Named per object, so that several catalogues (tests, tools) can be
      // open side by side in one process.
      connectionName_(QStringLiteral("catalogue-%1").arg(reinterpret_cast<quintptr>(this), 0, 16)) {}

Catalogue::~Catalogue() { Close(); }

void Catalogue::Close() {
  inTransaction_ = false;
  if (!QSqlDatabase::contains(connectionName_)) return;
  {
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    db.close();
  }
  QSqlDatabase::removeDatabase(connectionName_);
}

bool Catalogue::IsOpen() const {
  return QSqlDatabase::contains(connectionName_) &&
         QSqlDatabase::database(connectionName_, false).isOpen();
}

void Catalogue::Fail(OpenFailure failure, std::string message) {
  failure_ = failure;
  message_ = std::move(message);
  qCWarning(lcCatalogue) << "open failed:" << QString::fromStdString(message_);
}

bool Catalogue::OpenDatabase(int mode, std::string& statusPanel,
                             const std::function<void()>& beforeNetworkOpen) {
  Close();
  failure_ = OpenFailure::None;
  message_.clear();
  bool opened = false;
  if (mode == kNetworkDatabase) {
    opened = OpenNetwork(beforeNetworkOpen);
  } else if (mode == kLocalDatabase) {
    opened = OpenLocal();
  } else {
    Fail(OpenFailure::UnknownMode, "数据库类型无效");
  }
  if (!opened) {
    if (mode == kNetworkDatabase) networkFailure_ = message_;
    return false;
  }

  statusPanel += mode == kLocalDatabase ? kStatusLocal : kStatusNetwork;
  // The user chose the network database: the fall-back says why it is not.
  if (mode == kLocalDatabase && !networkFailure_.empty())
    statusPanel += "（" + networkFailure_ + "）";
  networkFailure_.clear();
  return true;
}

bool Catalogue::OpenNetwork(const std::function<void()>& beforeNetworkOpen) {
  const auto path = folder_ / kSetupFileName;
  const auto bytes = ReadFile(path);
  if (!bytes) {
    Fail(OpenFailure::NoSetupFile, "找不到网络数据库设置文件 Setup.ini");
    return false;
  }
  const auto setup = ParseSetupIni(*bytes, setupLines_);
  if (!setup) {
    Fail(OpenFailure::ShortSetupFile, "网络数据库设置文件 Setup.ini 不足五行");
    return false;
  }
  dbServer_ = setup->server;
  dbUser_ = setup->user;
  if (beforeNetworkOpen) beforeNetworkOpen();

  // Qt's ODBC driver reads a text holding ".dsn" as a file DSN; the empty
  // one it is then put behind lives for the open only.
  const auto text = NetworkConnectionText(*setup);
  QTemporaryDir fileDsnFolder;
  const QString fileDsn = fileDsnFolder.filePath(QStringLiteral("catalogue.dsn"));
  if (QFile file(fileDsn); file.open(QIODevice::WriteOnly)) file.write("[ODBC]\r\n");
  return OpenWith(QStringLiteral("QODBC"),
                  QString::fromStdString(OdbcDatabaseName(text, fileDsn.toStdString())),
                  OpenFailure::ServerRefused, "无法连接网络数据库 " + setup->server, setup->password);
}

bool Catalogue::OpenLocal() {
  const auto path = folder_ / localFileName_;
  // The SQLite driver would create a missing file, and every query would
  // then fail on the empty database; a missing catalogue is said as such.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    Fail(OpenFailure::NoLocalFile, "找不到本地数据库文件 " + path.string());
    return false;
  }
  if (!OpenWith(QStringLiteral("QSQLITE"), QString::fromStdString(path.string()),
                OpenFailure::NotACatalogue, "本地数据库文件无法打开 " + path.string()))
    return false;
  // Removing a meter removes its parameter rows (the schema's cascade).
  Execute(QStringLiteral("PRAGMA foreign_keys = ON"));
  return true;
}

bool Catalogue::OpenWith(const QString& driver, const QString& databaseName,
                         OpenFailure refused, const std::string& refusedMessage,
                         const std::string& password) {
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, connectionName_);
    if (!db.isValid()) {
      Fail(refused, refusedMessage);
    } else {
      db.setDatabaseName(databaseName);
      if (driver == QLatin1String("QODBC")) db.setConnectOptions(QString::fromLatin1(kLoginTimeout));
      if (!db.open()) {
        const auto why = DriverText(db.lastError(), password);
        Fail(refused, why.empty() ? refusedMessage : refusedMessage + ": " + why);
      } else if (QSqlQuery probe(db); !probe.exec(QString::fromUtf8(kProbe))) {
        qCWarning(lcCatalogue) << "not a catalogue:" << probe.lastError().text();
        Fail(OpenFailure::NotACatalogue, "数据库中没有仪表目录表格");
      } else {
        return true;
      }
    }
  }
  Close();
  return false;
}

std::optional<QSqlQuery> Catalogue::Run(const QString& sql, const QVariantList& values) {
  if (!IsOpen()) return std::nullopt;
  QSqlQuery query(QSqlDatabase::database(connectionName_, false));
  query.setForwardOnly(true);
  if (!query.prepare(sql)) {
    qCWarning(lcCatalogue) << "prepare failed:" << sql << query.lastError().text();
    return std::nullopt;
  }
  for (const auto& value : values) query.addBindValue(value);
  if (!query.exec()) {
    qCWarning(lcCatalogue) << "query failed:" << sql << query.lastError().text();
    return std::nullopt;
  }
  return query;
}

bool Catalogue::Execute(const QString& sql, const QVariantList& values) {
  return Run(sql, values).has_value();
}

Transaction::Transaction(Catalogue& catalogue) : catalogue_(catalogue) {
  if (catalogue_.inTransaction_ || !catalogue_.IsOpen()) return;
  active_ = QSqlDatabase::database(catalogue_.connectionName_, false).transaction();
  catalogue_.inTransaction_ = active_;
}

Transaction::~Transaction() {
  if (!active_) return;
  QSqlDatabase::database(catalogue_.connectionName_, false).rollback();
  catalogue_.inTransaction_ = false;
}

bool Transaction::Commit() {
  if (!active_) return false;
  active_ = false;
  catalogue_.inTransaction_ = false;
  return QSqlDatabase::database(catalogue_.connectionName_, false).commit();
}

std::string FieldText(const QSqlQuery& query, int index) {
  const QVariant value = query.value(index);
  if (value.isNull()) return {};
  return value.toString().toStdString();
}

}  // namespace catalogue
