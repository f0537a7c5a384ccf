#include "catalogue/database.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlResult>
#include <QTemporaryDir>
#ifdef _WIN32
#include <windows.h>  // the ODBC headers need its types there
#endif
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <utility>

#include "devicelibrary_store.h"
#include "drivertext.h"
#include "linkwatch.h"
#include "log.h"

Q_LOGGING_CATEGORY(lcCatalogue, "catalogue", QtCriticalMsg)

namespace catalogue {
namespace {

constexpr const char* kStatusLocal = "    本地数据库";
constexpr const char* kStatusNetwork = "    网络数据库";

using Clock = std::chrono::steady_clock;

// Every catalogue has this table; a file or database without it is not one.
constexpr const char* kProbe = "SELECT COUNT(*) FROM 表格_设置";
// Answered by any live connection.
constexpr const char* kAlive = "SELECT 1";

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

// The driver's words on a failed connection or statement, on one line. They
// are the driver's diagnostics, which hold no connection text; should a
// driver ever echo one, its password attribute is cut out.
std::string DriverText(const QSqlError& error) {
  QString text = error.databaseText().simplified();
  if (text.isEmpty()) text = error.driverText().simplified();
  return WithoutPasswordAttribute(text.toStdString());
}

// Why a link that the watch cut was lost.
std::string NoAnswerText(std::chrono::seconds answer) {
  return "服务器 " + std::to_string(answer.count()) + " 秒没有应答";
}

// Whether a failed statement waited out the server's lock time-out: another
// session held the rows it was to change. PostgreSQL says so with SQLSTATE
// 55P03, SQL Server with its error 1222.
bool WaitedOutALock(const QSqlQuery& query) {
  const QSqlResult* result = query.result();
  const QVariant handle = result ? result->handle() : QVariant();
  if (!handle.isValid() || (qstrcmp(handle.typeName(), "SQLHANDLE") != 0 && qstrcmp(handle.typeName(), "void*") != 0))
    return false;
  const SQLHANDLE statement = *static_cast<const SQLHANDLE*>(handle.constData());
  SQLCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  for (SQLSMALLINT record = 1;
       SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, statement, record, state, &native, nullptr, 0, &length)); ++record)
    if (std::string_view(reinterpret_cast<const char*>(state)) == "55P03" || native == 1222) return true;
  return false;
}

// Statements whose second run changes nothing stored.
bool IsRead(const QString& sql) { return sql.trimmed().startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive); }

}  // namespace

// The local connection's busy handler: SQLite calls it while another
// connection holds a lock the statement needs, with the number of calls so
// far in this wait; a nonzero answer tries again.
struct Catalogue::BusyWait {
  LocalWait wait;
  bool giveUp = false;  // the file was found locked: fail at once until a query gets through
  Clock::time_point since;

  static int Handler(void* self, int count) {
    auto& w = *static_cast<BusyWait*>(self);
    if (w.giveUp) return 0;
    if (count == 0) {
      w.since = Clock::now();
      if (w.wait.waiting) w.wait.waiting();
      return 1;
    }
    if (Clock::now() - w.since >= w.wait.busy) return 0;
    // A lock is released within milliseconds of a commit's end.
    sqlite3_sleep(kBusyStepMs);
    return 1;
  }
  static constexpr int kBusyStepMs = 20;
};

const LinkClock& SteadyLinkClock() {
  struct Steady final : LinkClock {
    std::chrono::steady_clock::time_point Now() const override { return std::chrono::steady_clock::now(); }
  };
  static const Steady clock;
  return clock;
}

std::string OdbcDatabaseName(const std::string& connectionText, const std::string& emptyFileDsn) {
  if (!ContainsNoCase(connectionText, ".dsn")) return connectionText;
  return emptyFileDsn + ";" + connectionText;
}

Catalogue::Catalogue(std::filesystem::path programFolder, std::string localFileName)
    : folder_(std::move(programFolder)),
      localFileName_(std::move(localFileName)),
      // Named per object, so that several catalogues (tests, tools) can be
      // open side by side in one process.
      connectionName_(QStringLiteral("catalogue-%1").arg(reinterpret_cast<quintptr>(this), 0, 16)),
      busyWait_(std::make_unique<BusyWait>()) {}

Catalogue::~Catalogue() { Close(); }

void Catalogue::UseLocalWait(LocalWait wait) { busyWait_->wait = std::move(wait); }

void Catalogue::Close() {
  network_.reset();
  lost_ = false;
  linkLost_.clear();
  CloseConnection();
}

void Catalogue::CloseConnection() {
  inTransaction_ = false;
  localBusy_.clear();
  busyWait_->giveUp = false;
  ++link_;
  // Before the driver closes its sockets, whose numbers may then be reused.
  watch_.reset();
  if (!QSqlDatabase::contains(connectionName_)) return;
  {
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    db.close();
  }
  QSqlDatabase::removeDatabase(connectionName_);
}

bool Catalogue::IsOpen() const {
  return lost_ || (QSqlDatabase::contains(connectionName_) &&
                   QSqlDatabase::database(connectionName_, false).isOpen());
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
  // Only a driver the driver manager lists is handed to it: it would load
  // any other name as a library file and run its code.
  const auto registered = RegisteredOdbcDrivers();
  const auto driver = RegisteredDriverName(setup->driver, registered);
  if (!driver) {
    std::string listed;
    for (const auto& name : registered) listed += (listed.empty() ? "" : "、") + name;
    Fail(OpenFailure::DriverNotRegistered, "无法连接网络数据库 " + setup->server + ": ODBC 驱动程序 " + setup->driver +
                                               " 未在 ODBC 驱动程序管理器中登记（已登记: " +
                                               (listed.empty() ? "无" : listed) + "）");
    return false;
  }
  SetupIni used = *setup;
  used.driver = *driver;
  if (!ConnectNetwork(used)) return false;
  network_ = used;
  return true;
}

bool Catalogue::ConnectNetwork(const SetupIni& setup) {
  // Qt's ODBC driver reads a text holding ".dsn" as a file DSN; the empty
  // one it is then put behind lives for the open only.
  const auto text = NetworkConnectionText(setup);
  QTemporaryDir fileDsnFolder;
  const QString fileDsn = fileDsnFolder.filePath(QStringLiteral("catalogue.dsn"));
  if (QFile file(fileDsn); file.open(QIODevice::WriteOnly)) file.write("[ODBC]\r\n");
  return OpenWith(QStringLiteral("QODBC"),
                  QString::fromStdString(OdbcDatabaseName(text, fileDsn.toStdString())),
                  OpenFailure::ServerRefused, "无法连接网络数据库 " + setup.server);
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
  return OpenWith(QStringLiteral("QSQLITE"), QString::fromStdString(path.string()), OpenFailure::NotACatalogue,
                  "本地数据库文件无法打开 " + path.string());
}

namespace {

// Whether a statement on the local file failed because another connection
// held a lock it needed (SQLITE_BUSY or SQLITE_LOCKED, extended or not).
bool LockedByAnother(const QSqlError& error) {
  bool number = false;
  const int code = error.nativeErrorCode().toInt(&number);
  return number && ((code & 0xFF) == SQLITE_BUSY || (code & 0xFF) == SQLITE_LOCKED);
}

}  // namespace

// The local connection waits for another program's lock with its own
// handler, in place of the driver's fixed five seconds.
void Catalogue::WaitForLocks() {
  if (sqlite3* handle = SqliteHandle(*this)) sqlite3_busy_handler(handle, &BusyWait::Handler, busyWait_.get());
}

bool Catalogue::OpenWith(const QString& driver, const QString& databaseName,
                         OpenFailure refused, const std::string& refusedMessage) {
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, connectionName_);
    if (!db.isValid()) {
      Fail(refused, refusedMessage);
    } else {
      db.setDatabaseName(databaseName);
      const bool network = driver == QLatin1String("QODBC");
      // A server that does not answer should not hold up start-up or a
      // reopen for the driver's default (often a minute or more).
      if (network)
        db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(times_.login.count()));
      const auto socketsBefore = network ? OpenTcpSockets() : std::vector<TcpSocket>();
      // Silence within the open, the driver's queries after its login
      // included, is bounded by the login time; a slow server that answers
      // each step opens however long the steps take together.
      std::optional<ConnectWatch> connecting;
      if (network) connecting.emplace(socketsBefore, times_.login);
      const bool opened = db.open();
      if (connecting && connecting->End()) {
        Fail(refused, refusedMessage + ": " + NoAnswerText(times_.login));
      } else if (!opened) {
        const auto why = DriverText(db.lastError());
        Fail(refused, why.empty() ? refusedMessage : refusedMessage + ": " + why);
      } else {
        // The sockets that the open added are the connection's.
        if (network) watch_ = std::make_unique<LinkWatch>(NewSockets(socketsBefore, OpenTcpSockets()), times_.answer);
        if (!network) {
          WaitForLocks();
          // Removing a meter removes its parameter rows (the schema's cascade).
          QSqlQuery(db).exec(QStringLiteral("PRAGMA foreign_keys = ON"));
        }
        QSqlQuery probe(db);
        if (LinkWatch::Busy busy(watch_.get()); probe.exec(QString::fromUtf8(kProbe))) {
          if (network) LimitLockWaits(db);
          return true;
        }
        if (watch_ && watch_->Cut()) {
          Fail(refused, refusedMessage + ": " + NoAnswerText(times_.answer));
        } else if (!network && LockedByAnother(probe.lastError())) {
          // Another program commits there (an import): the file is a
          // catalogue all the same, and the next query tries it again.
          Fail(OpenFailure::LocalFileBusy, "本地数据库文件正被另一个程序使用，请稍后再试: " + databaseName.toStdString());
          localBusy_ = "本地数据库文件正被另一个程序使用，请稍后再试";
          busyWait_->giveUp = true;
          return true;
        } else {
          qCWarning(lcCatalogue) << "not a catalogue:" << probe.lastError().text();
          Fail(OpenFailure::NotACatalogue, "数据库中没有仪表目录表格");
        }
      }
    }
  }
  CloseConnection();
  return false;
}

// A write that waits for another session's locks is ended by the server
// well within the answer time, so that the wait is told from a silent
// server: it fails as held by another program's change, with the link kept.
void Catalogue::LimitLockWaits(QSqlDatabase& db) {
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(times_.answer) / 2;
  QString sql;
  if (db.driver()->dbmsType() == QSqlDriver::PostgreSQL)
    sql = QStringLiteral("SET lock_timeout = %1").arg(wait.count());
  else if (db.driver()->dbmsType() == QSqlDriver::MSSqlServer)
    sql = QStringLiteral("SET LOCK_TIMEOUT %1").arg(wait.count());
  if (sql.isEmpty()) return;
  QSqlQuery set(db);
  LinkWatch::Busy busy(watch_.get());
  if (!set.exec(sql)) qCWarning(lcCatalogue) << "lock wait not limited:" << set.lastError().text();
}

std::optional<Rows> Catalogue::Run(const QString& sql, const QVariantList& values) {
  if (!Reachable()) return std::nullopt;
  std::string why;
  auto query = Exec(sql, values, why);
  if (!query && LinkGone(why)) {
    // The link went since the last query: say so, and open it again at
    // once for a read, which a server that is back then answers.
    MarkLost(std::move(why));
    if (IsRead(sql) && Reachable()) {
      query = Exec(sql, values, why);
      // The new link went as well: it is noted, and rests, as the first.
      if (!query && LinkGone(why)) MarkLost(std::move(why));
    }
  }
  if (!query) return std::nullopt;
  // A local file found locked at the open serves again.
  if (!localBusy_.empty()) {
    localBusy_.clear();
    busyWait_->giveUp = false;
    if (failure_ == OpenFailure::LocalFileBusy) {
      failure_ = OpenFailure::None;
      message_.clear();
    }
  }
  return Rows(*this, std::move(*query));
}

// A read of rows failed: the link may have gone meanwhile. Rows of a
// connection that has been closed since tell nothing of the present one.
void Catalogue::ReadFailed(std::uint64_t link, std::string why) {
  if (link != link_) return;
  if (LinkGone(why)) MarkLost(std::move(why));
}

Rows::Rows(Catalogue& db, QSqlQuery query) : db_(&db), query_(std::move(query)), link_(db.link_) {}

bool Rows::next() {
  if (ended_) return false;
  bool read = false;
  if (db_->link_ == link_) {
    LinkWatch::Busy busy(db_->watch_.get());
    read = query_.next();
  }
  if (read) return true;
  ended_ = true;
  if (db_->link_ != link_) {
    failed_ = true;
    return false;
  }
  // After the last row the query stands active with no error.
  failed_ = query_.lastError().type() != QSqlError::NoError || !query_.isActive();
  if (failed_) {
    qCWarning(lcCatalogue) << "reading rows failed:" << query_.lastQuery() << query_.lastError().text();
    std::string why = DriverText(query_.lastError());
    // The statement goes before the link is probed on the same connection.
    query_.finish();
    db_->ReadFailed(link_, std::move(why));
  }
  return false;
}

void Catalogue::MarkLost(std::string why) {
  // A server that left a request unanswered would most likely leave the
  // reopen's login unanswered too.
  if (watch_ && watch_->Cut()) noReopenBefore_ = clock_->Now() + times_.rest;
  lost_ = true;
  linkLost_ = std::move(why);
  CloseConnection();
}

std::optional<QSqlQuery> Catalogue::Exec(const QString& sql, const QVariantList& values, std::string& why) {
  QSqlQuery query(QSqlDatabase::database(connectionName_, false));
  query.setForwardOnly(true);
  if (!Prepare(query, sql)) {
    why = DriverText(query.lastError());
    return std::nullopt;
  }
  for (const auto& value : values) query.addBindValue(value);
  if (!ExecPrepared(query)) {
    why = DriverText(query.lastError());
    return std::nullopt;
  }
  return query;
}

bool Catalogue::Prepare(QSqlQuery& query, const QString& sql) {
  LinkWatch::Busy busy(watch_.get());
  if (query.prepare(sql)) return true;
  qCWarning(lcCatalogue) << "prepare failed:" << sql << query.lastError().text();
  return false;
}

bool Catalogue::ExecPrepared(QSqlQuery& query) {
  bool done = false;
  {
    LinkWatch::Busy busy(watch_.get());
    done = query.exec();
  }
  // A local file that another program kept locked through the wait counts
  // as a lock waited out, as a network row lock does.
  heldByLock_ = !done && (WaitedOutALock(query) || (!network_ && LockedByAnother(query.lastError())));
  if (!done) qCWarning(lcCatalogue) << "query failed:" << query.lastQuery() << query.lastError().text();
  return done;
}

// A network statement failed: is the connection behind it gone? Inside a
// transaction no probe can tell (a failed statement spoils the transaction),
// and the transaction's end decides.
bool Catalogue::LinkGone(std::string& why) {
  if (!network_ || inTransaction_) return false;
  if (!watch_ || !watch_->Cut()) {
    QSqlQuery probe(QSqlDatabase::database(connectionName_, false));
    if (LinkWatch::Busy busy(watch_.get()); probe.exec(QString::fromLatin1(kAlive))) return false;
    if (why.empty()) why = DriverText(probe.lastError());
  }
  // The driver's words on a cut link ("server closed the connection") are not why.
  if (watch_ && watch_->Cut()) why = NoAnswerText(times_.answer);
  if (why.empty()) why = "连接已断开";
  qCWarning(lcCatalogue) << "network connection lost:" << QString::fromStdString(why);
  return true;
}

// The connection, opened again when it was lost (never inside a transaction,
// whose earlier statements went with the link).
bool Catalogue::Reachable() {
  if (!lost_) return IsOpen();
  if (inTransaction_ || !network_) return false;
  if (clock_->Now() < noReopenBefore_) return false;
  const auto start = Clock::now();
  if (!ConnectNetwork(*network_)) {
    linkLost_ = message_;
    // A refused connection answers at once and is tried at every query; one
    // that took a good part of the login time (a host that does not answer)
    // rests for a while.
    if (Clock::now() - start >= times_.login / 5) noReopenBefore_ = clock_->Now() + times_.rest;
    return false;
  }
  lost_ = false;
  linkLost_.clear();
  failure_ = OpenFailure::None;
  message_.clear();
  return true;
}

bool Catalogue::Execute(const QString& sql, const QVariantList& values) {
  return Run(sql, values).has_value();
}

// The transaction's begin, commit and rollback are calls into the driver
// like any statement (FreeTDS's begin is a round trip, psqlODBC's commit and
// rollback are), so the link watch bounds them too.
Transaction::Transaction(Catalogue& catalogue) : catalogue_(catalogue) {
  if (catalogue_.inTransaction_) return;
  catalogue_.commitAnswerLost_ = false;
  catalogue_.heldByLock_ = false;
  if (!catalogue_.Reachable()) return;
  {
    LinkWatch::Busy busy(catalogue_.watch_.get());
    active_ = QSqlDatabase::database(catalogue_.connectionName_, false).transaction();
  }
  catalogue_.inTransaction_ = active_;
  if (!active_) catalogue_.CheckLinkAfterTransaction();
}

Transaction::~Transaction() {
  if (!active_) return;
  RollBack();
}

void Transaction::RollBack() {
  {
    LinkWatch::Busy busy(catalogue_.watch_.get());
    QSqlDatabase::database(catalogue_.connectionName_, false).rollback();
  }
  catalogue_.inTransaction_ = false;
  // A link cut or closed inside the transaction is noted now, and rests
  // from now, not at the next use however late.
  catalogue_.CheckLinkAfterTransaction();
}

bool Transaction::Commit() {
  if (!active_) return false;
  active_ = false;
  // A link cut before the commit took nothing of it to the server.
  const bool cutBefore = catalogue_.watch_ && catalogue_.watch_->Cut();
  {
    // The handle goes before the rollback below may close the connection.
    QSqlDatabase db = QSqlDatabase::database(catalogue_.connectionName_, false);
    bool committed = false;
    {
      LinkWatch::Busy busy(catalogue_.watch_.get());
      committed = db.commit();
    }
    if (committed) {
      catalogue_.inTransaction_ = false;
      return true;
    }
    qCWarning(lcCatalogue) << "commit failed:" << db.lastError().text();
  }
  // A refused commit (a deferred constraint, a busy or full file) can leave
  // the transaction open, and the ODBC driver in manual commit: end it, so
  // that later writes are not held in it.
  RollBack();
  // The commit went out and its answer was lost with the link: the server
  // may have stored it or not.
  catalogue_.commitAnswerLost_ = catalogue_.lost_ && !cutBefore;
  return false;
}

void Catalogue::CheckLinkAfterTransaction() {
  if (std::string why; LinkGone(why)) MarkLost(std::move(why));
}

std::string LinkLostNote(const Catalogue& catalogue) {
  if (!catalogue.IsOpen()) return {};
  if (!catalogue.LocalBusy().empty()) return "（" + catalogue.LocalBusy() + "）";
  if (catalogue.LinkLost().empty()) return {};
  return "（网络数据库连接中断: " + catalogue.LinkLost() + "）";
}

std::string FieldText(const Rows& rows, int index) {
  if (index < 0) return {};
  const QVariant value = rows.value(index);
  if (value.isNull()) return {};
  return value.toString().toStdString();
}

int FieldPosition(const Rows& rows, std::string_view name) {
  return rows.record().indexOf(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

}  // namespace catalogue
