/*
 * Builds program folders that each hold a fresh catalogue for the suite's engine, and adds
 * catalogue rows for tests. For SQLite a folder gets a copy of the local file. For PostgreSQL it
 * gets a database of its own, made over a connection to the server's "postgres" database, laid out
 * by the kind's scripts and named in a Setup.ini written into the folder. The destructor drops
 * that database again. Every server step goes through WithServerConnection and Exec, which throw
 * std::runtime_error on failure, so a bad setup stops the test instead of leaving a half-built
 * catalogue.
 */
#include "catalogueenv.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <stdexcept>

#include "catalogue/sqlscript.h"
#include "protocol/codepage.h"

namespace cataloguetest {
namespace {

std::string ServerAddress(const PgServer& pg) { return "127.0.0.1," + pg.port; }

catalogue::SetupIni PgSetup(const PgServer& pg, const std::string& database) {
  return {ServerAddress(pg), pg.user, pg.password, database, kPgDriver};
}

QString ReadText(const std::filesystem::path& path) {
  QFile file(QString::fromStdString(path.string()));
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.string());
  return QString::fromUtf8(file.readAll());
}

// Runs fn on a direct connection to one database of the test server.
template <typename Fn>
void WithServerConnection(const PgServer& pg, const std::string& database, Fn fn) {
  // The connection name carries the database name, so the "postgres" connection and a catalogue
  // database's connection never share one name.
  const QString name = QStringLiteral("test-server-%1").arg(QString::fromStdString(database));
  // Declared before db, so it is destroyed after db: the connection is removed only once no
  // QSqlDatabase handle holds it, also when open or fn throws.
  struct Remove {
    QString name;
    ~Remove() { QSqlDatabase::removeDatabase(name); }
  } remove{name};
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
  db.setDatabaseName(
      QString::fromStdString(catalogue::NetworkConnectionText(PgSetup(pg, database))));
  if (!db.open()) throw std::runtime_error("server: " + db.lastError().text().toStdString());
  fn(db);
  db.close();
}

void Exec(QSqlDatabase& db, const QString& sql) {
  QSqlQuery query(db);
  if (!query.exec(sql))
    throw std::runtime_error(sql.toStdString() + ": " + query.lastError().text().toStdString());
}

}  // namespace

// One instance for the whole run: main fills it from the command line before the tests run, and
// the folders read it.
Options& TestOptions() {
  static Options options;
  return options;
}

std::string SetupIniBytes(const std::vector<std::string>& lines) {
  std::string text;
  // Every line, the last one too, ends in CR LF before the whole text is converted by FromUtf8.
  for (const auto& line : lines) text += line + "\r\n";
  return protocol::codepage::FromUtf8(text);
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  // Binary mode keeps CR LF as written; trunc replaces any earlier file.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

CatalogueKind MainCatalogue() {
  const std::filesystem::path schema = CATALOGUE_SCHEMA_DIR;
  // The server scripts run in this order (base schema, schema, base seed, seed), joined into one
  // text by LayOutOnServer.
  return {CATALOGUE_LOCAL_FILE, std::string(catalogue::kLocalFileName),
          {schema / "base_postgresql.sql", schema / "postgresql.sql", schema / "base_seed.sql", schema / "seed.sql"}};
}

CatalogueFolder::CatalogueFolder(const CatalogueKind& kind) {
  if (!dir_.isValid()) throw std::runtime_error("no temporary folder");
  // On SQLite database_ stays empty, so Mode reports the local database and the destructor has
  // nothing to drop.
  if (TestOptions().engine == Engine::Sqlite) {
    std::filesystem::copy_file(kind.localFile, Path() / kind.localFileName,
                               std::filesystem::copy_options::overwrite_existing);
    return;
  }
  // Needs TestOptions().pg, which main sets only when the PostgreSQL engine was chosen.
  LayOutOnServer(kind, *TestOptions().pg);
}

CatalogueFolder::CatalogueFolder(const CatalogueKind& kind, const PgServer& server) {
  if (!dir_.isValid()) throw std::runtime_error("no temporary folder");
  LayOutOnServer(kind, server);
}

void CatalogueFolder::LayOutOnServer(const CatalogueKind& kind, const PgServer& pg) {
  server_ = pg;
  static std::atomic<int> counter{0};
  // Process id plus a per-process counter keeps names apart across parallel test processes and
  // folders of one process: the third folder of process 4242 is "catalogue_4242_2".
  database_ = "catalogue_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
  // The new database does not exist yet, so it is created over a connection to the server's
  // "postgres" database.
  WithServerConnection(pg, "postgres", [&](QSqlDatabase& db) {
    // A database whose own order is linguistic (pinyin): the schema must
    // still sort names in binary order.
    Exec(db, QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8' "
                            "LOCALE_PROVIDER icu ICU_LOCALE 'zh' LOCALE 'C'")
                 .arg(QString::fromStdString(database_)));
  });
  WithServerConnection(pg, database_, [&](QSqlDatabase& db) {
    QString scripts;
    // All scripts are joined and run by one RunScript call, which reports its failure through
    // error.
    for (const auto& script : kind.serverScripts) scripts += ReadText(script);
    QString error;
    if (!catalogue::RunScript(db, scripts, &error)) throw std::runtime_error(error.toStdString());
  });
  WriteSetupIni(pg);
}

void CatalogueFolder::WriteSetupIni(const PgServer& pg) {
  WriteFile(Path() / catalogue::kSetupFileName,
            SetupIniBytes({"服务器 " + ServerAddress(pg), "用户 " + pg.user, "密码 " + pg.password,
                           "数据库 " + database_, "备用", "驱动 " + std::string(kPgDriver)}));
}

// Needs server_, which only LayOutOnServer sets; the database name stays, and only the port in
// Setup.ini changes.
void CatalogueFolder::ReachServerAt(int port) {
  PgServer relayed = *server_;
  relayed.port = std::to_string(port);
  WriteSetupIni(relayed);
}

CatalogueFolder::~CatalogueFolder() {
  if (database_.empty()) return;
  try {
    // WITH (FORCE) drops the database even while connections to it remain open. Exceptions are
    // swallowed because a destructor must not throw.
    WithServerConnection(*server_, "postgres", [&](QSqlDatabase& db) {
      Exec(db, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)")
                   .arg(QString::fromStdString(database_)));
    });
  } catch (const std::exception&) {
    // The cluster is removed after the run anyway.
  }
}

std::filesystem::path CatalogueFolder::Path() const { return dir_.path().toStdString(); }

int CatalogueFolder::Mode() const {
  return database_.empty() ? catalogue::kLocalDatabase : catalogue::kNetworkDatabase;
}

// Always copies the main local catalogue file, whatever kind a folder was built from.
void CatalogueFolder::CopyLocalFile(const std::filesystem::path& folder) {
  std::filesystem::copy_file(CATALOGUE_LOCAL_FILE, folder / catalogue::kLocalFileName,
                             std::filesystem::copy_options::overwrite_existing);
}

void InsertMeter(catalogue::Catalogue& db, int meterId, const std::string& name,
                 const std::string& protocolName, const std::string& typeCode,
                 const std::vector<Param>& params) {
  // Commit is reached only after every insert succeeded; any failure throws before it.
  catalogue::Transaction transaction(db);
  const auto q = [](const std::string& text) { return QString::fromStdString(text); };
  if (!db.Execute(QStringLiteral("INSERT INTO 仪表_名称 (仪表ID, 仪表名称, 编号, 协议, 编码, 类别, 类别ID) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                  {meterId, q(name), q(typeCode), q(protocolName), q(typeCode.substr(0, 2)),
                   QStringLiteral("类别") + q(typeCode.substr(4, 2)), q(typeCode.substr(4, 2))}))
    throw std::runtime_error("cannot insert meter " + name);
  int nextId = 1;
  // MAX over an empty table gives NULL, which toInt turns into 0, so numbering starts at 1.
  if (auto top = db.Run(QStringLiteral("SELECT MAX(ID) FROM 仪表_参数")); top && top->next())
    nextId = top->value(0).toInt() + 1;
  for (const auto& p : params) {
    if (!db.Execute(QStringLiteral("INSERT INTO 仪表_参数 (ID, 仪表ID, 参数名称, 长度, 地址, 小数点, 属性, "
                                   "下限值, 上限值) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                    {nextId++, meterId, q(p.name), q(p.width), q(p.address),
                     p.decimals ? QVariant(q(*p.decimals)) : QVariant(QMetaType::fromType<QString>()),
                     q(p.attribute), QStringLiteral("-1999"), QStringLiteral("9999")}))
      throw std::runtime_error("cannot insert parameter " + p.name);
  }
  transaction.Commit();
}

std::vector<Param> NumberedParams(int n) {
  std::vector<Param> params;
  for (int i = 1; i <= n; ++i) {
    char address[16];
    // The number is three uppercase hex digits after a leading 0: i = 1 gives "0001", i = 10 gives
    // "000A".
    std::snprintf(address, sizeof address, "0%03X", i);
    params.push_back({"P" + std::to_string(i), address, "2", "R", "0"});
  }
  return params;
}

}  // namespace cataloguetest
