// The catalogue database: one connection per Catalogue object, opened either
// on the local file of the program folder or on the network server that
// Setup.ini names, and the bound queries and transactions that run on it.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariantList>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace catalogue {

// Modes of OpenDatabase (the database flag of the stored settings).
inline constexpr int kNetworkDatabase = 0;
inline constexpr int kLocalDatabase = 1;

// File names in the program folder.
inline constexpr std::string_view kLocalFileName = "通讯数据.mdb";
inline constexpr std::string_view kSetupFileName = "Setup.ini";

// The values of Setup.ini. Lines 1 to 4 are server, login, password and
// database, line 5 is read and not used; an optional sixth line names the
// ODBC driver.
struct SetupIni {
  std::string server;
  std::string user;
  std::string password;  // goes into the connection text only
  std::string database;
  std::string driver;
};

// The value of one Setup.ini line: the text after the first blank, blanks
// around it removed; a line without a blank gives the whole line trimmed. A
// zero byte ends the value (one in the label is part of the label).
std::string SetupLineValue(std::string_view line);

// How an edition reads Setup.ini: the main program needs five lines and
// refuses fewer; the flow-meter edition reads the first four, a line missing
// at the end giving an empty value.
enum class SetupIniLines { AtLeastFive, FirstFour };

// Setup.ini from its code-page-936 bytes; nothing when it has fewer lines
// than the edition needs.
std::optional<SetupIni> ParseSetupIni(std::string_view bytes, SetupIniLines lines = SetupIniLines::AtLeastFive);

// The ODBC drivers the driver manager has registered, by the names it lists
// them under (odbcinst.ini, or the registry on Windows).
std::vector<std::string> RegisteredOdbcDrivers();

// The registered driver that a driver value of Setup.ini names (ASCII letters
// in any case), spelt as registered; nothing when it names none. The driver
// manager would load any other value as the file name of a driver library,
// from a path or from the loader's search path.
std::optional<std::string> RegisteredDriverName(std::string_view driver, std::span<const std::string> registered);

// The ODBC driver when Setup.ini names none: "SQL Server" where that driver
// exists (Windows), FreeTDS for SQL Server elsewhere.
std::string DefaultOdbcDriver();

// The ODBC connection text of the network database. The driver, the
// password and every value holding ";", a brace or outer blanks are enclosed
// in braces, so that no value can add attributes. A server written
// "host,port" gets a separate Port attribute for drivers other than
// "SQL Server".
std::string NetworkConnectionText(const SetupIni& setup);

// The database name handed to Qt's ODBC driver. That driver takes a text
// holding ".dsn" (in any case) for the name of a file DSN, so a connection
// text with ".dsn" in any value (a password "my.dsnpass", a server
// "srv.dsnet.cn") is put behind the name of an empty file DSN: the driver
// manager reads that file and the connection text's own attributes.
std::string OdbcDatabaseName(const std::string& connectionText, const std::string& emptyFileDsn);

// Why the last OpenDatabase failed.
enum class OpenFailure {
  None,
  NoSetupFile,       // Setup.ini missing or unreadable
  ShortSetupFile,    // fewer than five lines
  ServerRefused,     // the server, login or driver refused the connection
  DriverNotRegistered,  // the driver line of Setup.ini names no registered driver
  NoLocalFile,       // 通讯数据.mdb missing from the program folder
  NotACatalogue,     // the file or database lacks the catalogue tables
  UnknownMode,
  // Another program held the local file locked for the whole wait; the
  // connection is open, and is tried again at each query.
  LocalFileBusy,
};

// How long the network catalogue waits for its server. A connect that hears
// nothing from the server for the login time, the driver's own queries
// after the login included, fails; a slow server that answers each step
// opens however long the steps take together. A write that waits for
// another program's locks is ended by the server after half the answer
// time, and fails as held by that change. A statement, or the fetch of a row, whose request the
// server leaves unanswered for the answer time fails as on a lost link; a
// link lost that way, or a reopen that waited a good part of the login
// time, is not tried again for the rest time, so that each query does not
// hold the window that long.
struct LinkTimes {
  std::chrono::seconds login{10};
  std::chrono::seconds answer{10};
  std::chrono::seconds rest{30};
};

// The time a lost network link rests in before it is tried again. The
// program reads the steady clock; a test moves its own clock past a rest
// instead of waiting it out. (How long a reopen took is the driver's real
// time, always read from the steady clock.)
class LinkClock {
 public:
  virtual ~LinkClock() = default;
  virtual std::chrono::steady_clock::time_point Now() const = 0;
};
const LinkClock& SteadyLinkClock();

// How the local catalogue waits while another program holds its file
// locked (an import commits there). A user accepts a start-up or an import
// held up that long; a larger import's commit is over well within it.
// `waiting` runs when a wait begins, on the thread that waits.
struct LocalWait {
  std::chrono::milliseconds busy{20000};
  std::function<void()> waiting;
};

class LinkWatch;
class Catalogue;

// The rows a statement returned, read forward once. A driver may fetch rows
// from its server after the statement has returned (FreeTDS does, and
// psqlODBC with declare-fetch), so each read of a row is a call into the
// driver that the link watch bounds as it bounds a statement. A read that
// fails ends the rows: Failed() then says that the rows read are not the
// whole result, and a link that went meanwhile is noted as lost, as a
// failed statement notes it. Rows of a connection closed since the
// statement ran cannot be read: they end as failed.
class Rows {
 public:
  // The next row; false after the last one and after a failed read.
  bool next();
  // A field of the row read last, and the row's fields.
  QVariant value(int index) const { return query_.value(index); }
  QSqlRecord record() const { return query_.record(); }
  // Whether reading ended on an error rather than after the last row.
  bool Failed() const { return failed_; }

 private:
  friend class Catalogue;
  Rows(Catalogue& db, QSqlQuery query);

  Catalogue* db_;
  QSqlQuery query_;
  std::uint64_t link_;  // the connection the rows come from
  bool ended_ = false;
  bool failed_ = false;
};

class Catalogue {
 public:
  // `localFileName`: the local catalogue file of the program folder.
  explicit Catalogue(std::filesystem::path programFolder,
                     std::string localFileName = std::string(kLocalFileName));
  ~Catalogue();
  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;

  // Opens the network database (mode 0) or the local file (mode 1) and on
  // success appends the kind of database to statusPanel; a local open that
  // follows a failed network open appends why the network failed as well.
  // A local file that another program holds locked for the whole wait
  // (LocalWait) opens all the same, with LastFailure LocalFileBusy and
  // LocalBusy() saying so: each query tries it again, without waiting,
  // until one gets through. In network mode
  // beforeNetworkOpen runs once Setup.ini has been read and before the
  // connection opens (the update check). False, with statusPanel unchanged,
  // when the open fails; the caller then tries the local file.
  bool OpenDatabase(int mode, std::string& statusPanel,
                    const std::function<void()>& beforeNetworkOpen = {});
  void Close();
  // True from a good open until Close; a network connection that was lost
  // counts as open, since the next query opens it again.
  bool IsOpen() const;

  // Why the network connection was lost while the program ran; empty while
  // it serves. A lost connection is opened again by the next query or
  // transaction outside a transaction (a failed read is then run once more);
  // a write that failed is never run twice, as it may have been stored.
  const std::string& LinkLost() const { return linkLost_; }

  OpenFailure LastFailure() const { return failure_; }
  // The last failure as the user reads it; empty after a good open.
  const std::string& LastMessage() const { return message_; }

  // First and second values of Setup.ini after a network open was tried.
  const std::string& DbServer() const { return dbServer_; }
  const std::string& DbUser() const { return dbUser_; }

  // How the network open reads Setup.ini (the main program's rule unless
  // an edition says otherwise).
  void ReadSetupIniAs(SetupIniLines lines) { setupLines_ = lines; }
  // How long the network catalogue waits for its server, from the next open.
  void UseLinkTimes(const LinkTimes& times) { times_ = times; }
  // The clock of the network link's rest; it must outlive the catalogue.
  void UseLinkClock(const LinkClock& clock) { clock_ = &clock; }
  // How the local catalogue waits for another program's lock, from the next
  // open.
  void UseLocalWait(LocalWait wait);

  // While the local file was found locked by another program and no query
  // has got through since: why, for the status bar; empty otherwise.
  const std::string& LocalBusy() const { return localBusy_; }

  const std::filesystem::path& ProgramFolder() const { return folder_; }
  const QString& ConnectionName() const { return connectionName_; }

  // Runs one statement with its values bound to the "?" in order. Its rows
  // stand before the first one; nothing when the connection is closed or
  // the statement fails (the reason is logged).
  std::optional<Rows> Run(const QString& sql, const QVariantList& values = {});
  // Runs a statement that returns no rows; false on failure.
  bool Execute(const QString& sql, const QVariantList& values = {});

  // Prepares a statement on this connection, and runs one so prepared with
  // its values bound, each under the link watch (a server that leaves it
  // unanswered for the answer time ends it as on a lost link); false on
  // failure. A lost link is noted by the transaction's end.
  bool Prepare(QSqlQuery& query, const QString& sql);
  bool ExecPrepared(QSqlQuery& query);
  // Whether the last statement that failed waited for locks that another
  // program's change holds (the server ended the wait; the link serves).
  bool HeldByLock() const { return heldByLock_; }
  // Whether the last transaction's commit went out and its answer was lost
  // with the link: what it stored is unknown until the catalogue is read.
  bool CommitAnswerLost() const { return commitAnswerLost_; }
  // The next query tries the server at once, though a lost link rests: the
  // user is to see what the catalogue holds after a commit of unknown
  // outcome, and that one try is bounded like any reopen.
  void TryAgainNow() { noReopenBefore_ = {}; }

 private:
  bool OpenNetwork(const std::function<void()>& beforeNetworkOpen);
  bool ConnectNetwork(const SetupIni& setup);
  bool Reachable();
  bool LinkGone(std::string& why);
  void MarkLost(std::string why);
  void ReadFailed(std::uint64_t link, std::string why);
  void CheckLinkAfterTransaction();
  void LimitLockWaits(QSqlDatabase& db);
  std::optional<QSqlQuery> Exec(const QString& sql, const QVariantList& values, std::string& why);
  void CloseConnection();
  bool OpenLocal();
  void WaitForLocks();
  bool OpenWith(const QString& driver, const QString& databaseName, OpenFailure refused,
                const std::string& refusedMessage);
  void Fail(OpenFailure failure, std::string message);

  friend class Transaction;
  friend class Rows;

  std::filesystem::path folder_;
  std::string localFileName_;
  SetupIniLines setupLines_ = SetupIniLines::AtLeastFive;
  QString connectionName_;
  bool inTransaction_ = false;
  bool heldByLock_ = false;
  bool commitAnswerLost_ = false;
  std::string dbServer_;
  std::string dbUser_;
  OpenFailure failure_ = OpenFailure::None;
  std::string message_;
  std::string networkFailure_;  // the message of the last failed network open
  std::optional<SetupIni> network_;  // what the open network connection was made from
  bool lost_ = false;
  std::string linkLost_;
  LinkTimes times_;
  const LinkClock* clock_ = &SteadyLinkClock();
  // A server that lets a reopen wait out its login time, or leaves a request
  // unanswered, is not tried again before this.
  std::chrono::steady_clock::time_point noReopenBefore_{};
  struct BusyWait;
  std::unique_ptr<BusyWait> busyWait_;  // the local connection's wait for a lock
  std::string localBusy_;
  std::unique_ptr<LinkWatch> watch_;  // while a network connection is open
  std::uint64_t link_ = 0;            // counts the connections closed
};

// A transaction on a catalogue connection, rolled back unless committed. A
// transaction begun inside another one joins it: it is inactive, and the
// outer one decides.
class Transaction {
 public:
  explicit Transaction(Catalogue& catalogue);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool Active() const { return active_; }
  // False when nothing was stored, or when the commit's answer was lost
  // (the catalogue's CommitAnswerLost() then says so).
  bool Commit();

 private:
  void RollBack();

  Catalogue& catalogue_;
  bool active_ = false;
};

// The text the status bar's database panel shows after its kind of database
// while the network connection is lost, or the local file is held by another
// program; empty while it serves.
std::string LinkLostNote(const Catalogue& catalogue);

// Cell text of a field: a null field reads as the empty text, and so does
// a position of no field (-1).
std::string FieldText(const Rows& rows, int index);

// The position of the field called `name` in the rows' result, found once
// before the rows are read, so that a row is read by its fields' names, not
// by the order of a query written elsewhere. The name is the field's own or
// its AS name, without a table; case does not matter. -1 when the result has
// no such field.
int FieldPosition(const Rows& rows, std::string_view name);

// Every row of `rows` as `make` gives it; nothing when the statement failed
// or its rows could not all be read.
template <typename Make>
auto ReadRows(std::optional<Rows> rows, Make make) -> std::optional<std::vector<decltype(make(*rows))>> {
  if (!rows) return std::nullopt;
  std::vector<decltype(make(*rows))> made;
  while (rows->next()) made.push_back(make(*rows));
  if (rows->Failed()) return std::nullopt;
  return made;
}

}  // namespace catalogue
