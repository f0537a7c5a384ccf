/*
 * Stands in for an ODBC driver. RowDriver opens a TCP link to the row server at the connection
 * text's port, plus a private SQLite connection on its database file. RowResult runs each
 * statement on SQLite only after a Q/K round trip to the server, buffers every row, then asks F/R
 * before handing out each row. Begin and commit also need the Q/K round trip; rollback does not.
 * RegisterRowDriver installs the driver under the QODBC name, and RowServerSetupIni writes
 * Setup.ini lines pointing at the server's port and the file.
 */
#include "rowdriver.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <vector>

#include "catalogueenv.h"
#include "loopback.h"

namespace cataloguetest {
namespace {

// The attributes of an ODBC connection text: key=value pairs separated by
// ";", keys in any case, a value in braces holding any character ("}}"
// standing for a closing brace).
std::map<std::string, std::string> Attributes(const std::string& text) {
  std::map<std::string, std::string> attributes;
  std::size_t i = 0;
  // Example: "Port=5;DATABASE={a}}b}" yields port "5" and database "a}b". A later duplicate key
  // overwrites the earlier one.
  while (i < text.size()) {
    const std::size_t equals = text.find('=', i);
    // A trailing fragment with no "=" ends the parse and is dropped.
    if (equals == std::string::npos) break;
    std::string key = text.substr(i, equals - i);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value;
    i = equals + 1;
    if (i < text.size() && text[i] == '{') {
      for (++i; i < text.size(); ++i) {
        // A doubled brace inside braces adds one "}" and skips the second; a braced value with no
        // closing brace takes the rest of the text.
        if (text[i] == '}' && i + 1 < text.size() && text[i + 1] == '}') {
          value += '}';
          ++i;
        } else if (text[i] == '}') {
          ++i;
          break;
        } else {
          value += text[i];
        }
      }
    } else {
      const std::size_t end = text.find(';', i);
      value = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
      i = end == std::string::npos ? text.size() : end;
    }
    attributes[key] = value;
    // Steps over the separator after either a plain or a braced value, so the next key starts
    // clean.
    if (i < text.size() && text[i] == ';') ++i;
  }
  return attributes;
}

// The TCP link to the row server.
class ServerLink {
 public:
  ~ServerLink() { Close(); }
  bool Connect(int port) {
    // Closing first means a second Connect does not leak the earlier socket. After a failed
    // connect the socket stays open until Close, which open's failure path calls.
    Close();
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = Loopback(port);
    return socket_ >= 0 && connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  void Close() {
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
  }
  // Sends `request` and waits, for as long as it takes, for its answer:
  // `answer` and a dot.
  bool Ask(char request, char answer) {
    // MSG_NOSIGNAL makes a send to a closed peer return an error rather than raise SIGPIPE.
    if (socket_ < 0 || send(socket_, &request, 1, MSG_NOSIGNAL) != 1) return false;
    char got[2];
    // recv may return one byte at a time, so this loops until both bytes arrive. Zero (peer
    // closed) or an error fails the ask; there is no timeout.
    for (std::size_t have = 0; have < sizeof got;) {
      const ssize_t n = recv(socket_, got + have, sizeof got - have, 0);
      if (n <= 0) return false;
      have += static_cast<std::size_t>(n);
    }
    return got[0] == answer && got[1] == '.';
  }

 private:
  int socket_ = -1;
};

QSqlError LinkLost() {
  return QSqlError(QString(), QStringLiteral("server closed the connection unexpectedly"), QSqlError::ConnectionError);
}

class RowDriver : public QSqlDriver {
 public:
  ~RowDriver() override { close(); }

  bool hasFeature(DriverFeature feature) const override {
    return feature == Transactions || feature == PreparedQueries || feature == PositionalPlaceholders ||
           feature == Unicode;
  }
  // Only the connection text is read; user, password, host and port arguments are ignored. Both
  // "port" and "database" keys must be present.
  bool open(const QString& text, const QString&, const QString&, const QString&, int, const QString&) override {
    const auto attributes = Attributes(text.toStdString());
    const auto port = attributes.find("port");
    const auto file = attributes.find("database");
    static std::atomic<int> count{0};
    // The counter gives every open its own SQLite connection name, so two drivers never share or
    // remove each other's inner connection.
    inner_ = QStringLiteral("rowdriver-%1").arg(count++);
    bool opened = port != attributes.end() && file != attributes.end() && link_.Connect(std::stoi(port->second));
    if (opened) {
      QSqlDatabase inner = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), inner_);
      inner.setDatabaseName(QString::fromStdString(file->second));
      opened = inner.open();
    }
    if (!opened) {
      // close() drops the socket and any inner connection made before the failure, then the error
      // flags are set.
      close();
      setLastError(QSqlError(QString(), QStringLiteral("could not connect to server"), QSqlError::ConnectionError));
      setOpenError(true);
      return false;
    }
    setOpen(true);
    setOpenError(false);
    return true;
  }
  void close() override {
    link_.Close();
    if (!inner_.isEmpty() && QSqlDatabase::contains(inner_)) {
      // Passing false looks the connection up without opening it; it is closed before
      // removeDatabase so no open handle is left.
      QSqlDatabase::database(inner_, false).close();
      QSqlDatabase::removeDatabase(inner_);
    }
    inner_.clear();
    setOpen(false);
    setOpenError(false);
  }
  QSqlResult* createResult() const override;
  // Begin and commit need the server round trip; rollback does not, so it still runs on SQLite
  // after the link is gone.
  bool beginTransaction() override { return Link().Ask('Q', 'K') && Inner().transaction(); }
  bool commitTransaction() override { return Link().Ask('Q', 'K') && Inner().commit(); }
  bool rollbackTransaction() override { return Inner().rollback(); }

  QSqlDatabase Inner() const { return QSqlDatabase::database(inner_, false); }
  ServerLink& Link() const { return link_; }

 private:
  QString inner_;
  mutable ServerLink link_;
};

// The rows of a statement, run on the SQLite file once the server has
// answered, handed out as the server answers each row's request.
class RowResult : public QSqlResult {
 public:
  explicit RowResult(const RowDriver* driver) : QSqlResult(driver), driver_(*driver) {}

 protected:
  bool reset(const QString& sql) override {
    setQuery(sql);
    return exec();
  }
  bool prepare(const QString&) override { return true; }
  bool exec() override {
    rows_.clear();
    setActive(false);
    setAt(QSql::BeforeFirstRow);
    // The round trip comes before SQLite, so a lost link fails the statement before it runs.
    if (!driver_.Link().Ask('Q', 'K')) {
      setLastError(LinkLost());
      return false;
    }
    QSqlQuery inner(driver_.Inner());
    inner.setForwardOnly(true);
    bool ran = inner.prepare(lastQuery());
    // Bound values are added positionally, in the order the result holds them.
    for (const auto& value : boundValues()) inner.addBindValue(value);
    if (!ran || !inner.exec()) {
      setLastError(inner.lastError());
      return false;
    }
    record_ = inner.record();
    affected_ = inner.numRowsAffected();
    // Every row is read here, before any fetch asks the server.
    while (inner.next()) {
      QVariantList row;
      for (int i = 0; i < record_.count(); ++i) row.push_back(inner.value(i));
      rows_.push_back(std::move(row));
    }
    setSelect(inner.isSelect());
    setActive(true);
    return true;
  }
  bool fetchNext() override {
    const int next = at() + 1;
    // Example: with 3 rows at row 2, next is 3, so this returns false without a request.
    // AfterLastRow (-2) is below BeforeFirstRow (-1) and is also refused.
    if (at() < QSql::BeforeFirstRow || next >= static_cast<int>(rows_.size())) return false;
    if (!driver_.Link().Ask('F', 'R')) {
      setLastError(LinkLost());
      setAt(QSql::AfterLastRow);
      return false;
    }
    setAt(next);
    return true;
  }
  // Only a single forward step is allowed; fetchLast always fails and size reports -1, unknown.
  bool fetch(int row) override { return row == at() + 1 && fetchNext(); }
  bool fetchFirst() override { return at() == QSql::BeforeFirstRow && fetchNext(); }
  bool fetchLast() override { return false; }
  QVariant data(int field) override { return rows_[static_cast<std::size_t>(at())].value(field); }
  bool isNull(int field) override { return data(field).isNull(); }
  int size() override { return -1; }
  int numRowsAffected() override { return affected_; }
  QSqlRecord record() const override { return record_; }

 private:
  const RowDriver& driver_;
  std::vector<QVariantList> rows_;
  QSqlRecord record_;
  int affected_ = 0;
};

QSqlResult* RowDriver::createResult() const { return new RowResult(this); }

}  // namespace

// The creator builds a fresh RowDriver for each connection added under QODBC.
void RegisterRowDriver() { QSqlDatabase::registerSqlDriver(QStringLiteral("QODBC"), new QSqlDriverCreator<RowDriver>); }

std::string RowServerSetupIni(const RowServer& server, const std::filesystem::path& file) {
  // The server line pairs the loopback address with the server's port, and the database line names
  // the SQLite file that open reads.
  return SetupIniBytes({"服务器 127.0.0.1," + std::to_string(server.Port()), "用户 sa", "密码 secret",
                        "数据库 " + file.string(), "备用", "驱动 FreeTDS"});
}

}  // namespace cataloguetest
