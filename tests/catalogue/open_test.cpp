// Opening the catalogue: the network database of Setup.ini, the fall-back
// to the local file, and a program that has neither.
#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "catalogue/database.h"
#include "catalogue/meterlist.h"
#include "catalogue/tabs.h"
#include "catalogueenv.h"
#include "fakewindow.h"
#include "localfilelock.h"
#include "scratchdir.h"

namespace {

using catalogue::Catalogue;
using catalogue::OpenFailure;
using cataloguetest::SetupIniBytes;
using cataloguetest::WriteFile;

// A loopback port bound but never listening: a connection to it is refused
// at once, and no other program can take it while the test runs.
class DeadPort {
 public:
  DeadPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~DeadPort() { ::close(fd_); }
  DeadPort(const DeadPort&) = delete;
  DeadPort& operator=(const DeadPort&) = delete;
  int Port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

struct Folder {
  QTemporaryDir dir;
  std::filesystem::path Path() const { return dir.path().toStdString(); }
};

TEST(OpenTest, NetworkFailuresFallBackToTheLocalFile) {
  DeadPort dead;
  const std::string deadServer = "127.0.0.1," + std::to_string(dead.Port());
  // Setup.ini of a server that does not answer, with its driver line.
  const auto withDriver = [&](const std::string& driver) {
    return SetupIniBytes({"S " + deadServer, "U sa", "P pw", "D cat", "", "Driver " + driver});
  };
  struct Case {
    const char* name;
    std::optional<std::string> setupIni;
    OpenFailure failure;
    int updateChecks;
  } cases[] = {
      {"no Setup.ini", std::nullopt, OpenFailure::NoSetupFile, 0},
      {"four lines", SetupIniBytes({"S " + deadServer, "U sa", "P pw", "D cat"}),
       OpenFailure::ShortSetupFile, 0},
      {"server does not answer", withDriver("PostgreSQL Unicode"), OpenFailure::ServerRefused, 1},
      {"registered driver in other letter case", withDriver("postgresql unicode"), OpenFailure::ServerRefused, 1},
      {"driver not installed", withDriver("NoSuchDriver"), OpenFailure::DriverNotRegistered, 1},
      // A library file would be loaded into the program and run, from a
      // path or from the loader's search path.
      {"driver given as a path", withDriver("/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so"),
       OpenFailure::DriverNotRegistered, 1},
      {"driver given as a bare file name", withDriver("psqlodbcw.so"), OpenFailure::DriverNotRegistered, 1},
      {"driver given as another library's file name", withDriver("evil.so"), OpenFailure::DriverNotRegistered, 1},
      {"driver given as a Windows path", withDriver("C:\\Windows\\x.dll"), OpenFailure::DriverNotRegistered, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    cataloguetest::CatalogueFolder::CopyLocalFile(folder.Path());
    if (c.setupIni) WriteFile(folder.Path() / "Setup.ini", *c.setupIni);

    Catalogue db(folder.Path());
    std::string status = "Norvikon";
    int updateChecks = 0;
    EXPECT_FALSE(db.OpenDatabase(catalogue::kNetworkDatabase, status, [&] { ++updateChecks; }));
    EXPECT_FALSE(db.IsOpen());
    EXPECT_EQ(db.LastFailure(), c.failure);
    EXPECT_FALSE(db.LastMessage().empty());
    EXPECT_EQ(status, "Norvikon");
    const std::string why = db.LastMessage();
    EXPECT_EQ(updateChecks, c.updateChecks);
    if (c.updateChecks > 0) {
      EXPECT_EQ(db.DbServer(), deadServer);
      EXPECT_EQ(db.DbUser(), "sa");
      // The password never reaches a message.
      EXPECT_EQ(db.LastMessage().find("pw"), std::string::npos);
    }

    ASSERT_TRUE(db.OpenDatabase(catalogue::kLocalDatabase, status));
    EXPECT_TRUE(db.IsOpen());
    // The fall-back says why the network database is not in use.
    EXPECT_EQ(status, "Norvikon    本地数据库（" + why + "）");
    EXPECT_EQ(catalogue::ReadProtocolList(db).size(), 14u);
  }
}

// Sets an environment variable for a scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The names come from the driver manager's own list: with a list of one
// driver of our own, that one is tried and every other name refused. The
// driver manager finds its list once per process, so a process of its own
// runs the test.
TEST(OpenTest, DriverNamesComeFromTheDriverManager) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        testsupport::ScratchDir odbc("odbcinst");
        WriteFile(odbc.Path() / "odbcinst.ini",
                  "[Scratch Driver]\nDescription=none\nDriver=" + (odbc.Path() / "no-such-driver.so").string() + "\n");
        const ScopedEnv systemIni("ODBCSYSINI", odbc.Path().string());
        EXPECT_EQ(catalogue::RegisteredOdbcDrivers(), std::vector<std::string>{"Scratch Driver"});

        DeadPort dead;
        const std::string deadServer = "127.0.0.1," + std::to_string(dead.Port());
        for (const auto& [driver, failure] : {std::pair{"Scratch Driver", OpenFailure::ServerRefused},
                                              std::pair{"PostgreSQL Unicode", OpenFailure::DriverNotRegistered}}) {
          SCOPED_TRACE(driver);
          Folder folder;
          cataloguetest::CatalogueFolder::CopyLocalFile(folder.Path());
          WriteFile(folder.Path() / "Setup.ini",
                    SetupIniBytes({"S " + deadServer, "U sa", "P pw", "D cat", "", std::string("Driver ") + driver}));
          Catalogue db(folder.Path());
          std::string status;
          EXPECT_FALSE(db.OpenDatabase(catalogue::kNetworkDatabase, status));
          EXPECT_EQ(db.LastFailure(), failure) << db.LastMessage();
          if (failure == OpenFailure::DriverNotRegistered) {
            EXPECT_NE(db.LastMessage().find("（已登记: Scratch Driver）"), std::string::npos) << db.LastMessage();
          }
        }
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The refusal is made of the server's words and ours, never of the
// connection text: a one-letter password changes nothing in it.
TEST(OpenTest, RefusalTextDoesNotDependOnThePassword) {
  DeadPort dead;
  const std::string deadServer = "127.0.0.1," + std::to_string(dead.Port());
  std::map<std::string, std::string> shown;
  for (const std::string password : {"e", "zq", "n"}) {
    SCOPED_TRACE(password);
    Folder folder;
    cataloguetest::CatalogueFolder::CopyLocalFile(folder.Path());
    WriteFile(folder.Path() / "Setup.ini",
              SetupIniBytes({"S " + deadServer, "U sa", "P " + password, "D cat", "", "Driver PostgreSQL Unicode"}));
    Catalogue db(folder.Path());
    std::string status = "Norvikon";
    EXPECT_FALSE(db.OpenDatabase(catalogue::kNetworkDatabase, status));
    ASSERT_TRUE(db.OpenDatabase(catalogue::kLocalDatabase, status));
    shown[password] = status;
    EXPECT_EQ(status.find("***"), std::string::npos) << status;
    EXPECT_NE(status.find(deadServer), std::string::npos) << status;
  }
  EXPECT_EQ(shown["e"], shown["zq"]);
  EXPECT_EQ(shown["n"], shown["zq"]);
}

TEST(OpenTest, LocalModeNeverReadsSetupIni) {
  Folder folder;
  cataloguetest::CatalogueFolder::CopyLocalFile(folder.Path());
  WriteFile(folder.Path() / "Setup.ini", SetupIniBytes({"S srv", "U sa", "P pw", "D cat", "X"}));
  Catalogue db(folder.Path());
  std::string status;
  int updateChecks = 0;
  ASSERT_TRUE(db.OpenDatabase(catalogue::kLocalDatabase, status, [&] { ++updateChecks; }));
  EXPECT_EQ(updateChecks, 0);
  EXPECT_EQ(db.DbServer(), "");
  EXPECT_EQ(db.DbUser(), "");
}

TEST(OpenTest, BadLocalFiles) {
  struct Case {
    const char* name;
    std::optional<std::string> content;
    OpenFailure failure;
  } cases[] = {
      {"missing file", std::nullopt, OpenFailure::NoLocalFile},
      {"not a database", std::string("Standard Jet DB\0\0\0", 18), OpenFailure::NotACatalogue},
      {"empty file", std::string(), OpenFailure::NotACatalogue},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    const auto file = folder.Path() / catalogue::kLocalFileName;
    if (c.content) WriteFile(file, *c.content);
    Catalogue db(folder.Path());
    std::string status = "Norvikon";
    EXPECT_FALSE(db.OpenDatabase(catalogue::kLocalDatabase, status));
    EXPECT_EQ(db.LastFailure(), c.failure);
    EXPECT_EQ(status, "Norvikon");
    // The open must not leave an empty catalogue behind for the next start.
    EXPECT_EQ(std::filesystem::exists(file), c.content.has_value());
  }
}

// A local file that another program holds locked is waited for: a lock
// released during the wait lets the open through with every list.
TEST(OpenTest, ALockedLocalFileIsWaitedFor) {
  Folder folder;
  cataloguetest::CatalogueFolder::CopyLocalFile(folder.Path());
  testsupport::LocalFileLock holder(folder.Path() / catalogue::kLocalFileName);
  Catalogue db(folder.Path());
  int waits = 0;
  db.UseLocalWait({.waiting = [&] {
    ++waits;
    holder.Release();
  }});
  std::string status = "Norvikon";
  ASSERT_TRUE(db.OpenDatabase(catalogue::kLocalDatabase, status)) << db.LastMessage();
  EXPECT_EQ(waits, 1);
  EXPECT_EQ(db.LastFailure(), OpenFailure::None);
  EXPECT_EQ(status, "Norvikon    本地数据库");
  EXPECT_EQ(catalogue::LinkLostNote(db), "");
  EXPECT_FALSE(catalogue::ReadProtocolList(db).empty());
}

// A local file still locked when the wait ends is said to be in use by
// another program, never taken for a file without the catalogue's tables;
// the connection stays, queries fail at once meanwhile, and the first
// query after the lock is gone gets through and ends the note.
TEST(OpenTest, ALocalFileLockedThroughTheWaitIsTriedAgain) {
  Folder folder;
  cataloguetest::CatalogueFolder::CopyLocalFile(folder.Path());
  testsupport::LocalFileLock holder(folder.Path() / catalogue::kLocalFileName);
  Catalogue db(folder.Path());
  int waits = 0;
  db.UseLocalWait({.busy = std::chrono::milliseconds(0), .waiting = [&] { ++waits; }});
  std::string status = "Norvikon";
  ASSERT_TRUE(db.OpenDatabase(catalogue::kLocalDatabase, status)) << db.LastMessage();
  EXPECT_EQ(waits, 1);
  EXPECT_EQ(db.LastFailure(), OpenFailure::LocalFileBusy);
  EXPECT_NE(db.LastMessage().find("正被另一个程序使用"), std::string::npos) << db.LastMessage();
  EXPECT_EQ(status, "Norvikon    本地数据库");
  EXPECT_EQ(catalogue::LinkLostNote(db), "（本地数据库文件正被另一个程序使用，请稍后再试）");
  EXPECT_TRUE(db.IsOpen());

  EXPECT_TRUE(catalogue::ReadProtocolList(db).empty());
  EXPECT_EQ(waits, 1) << "a query waited again while the file was known to be in use";
  EXPECT_EQ(db.LastFailure(), OpenFailure::LocalFileBusy);

  holder.Release();
  EXPECT_FALSE(catalogue::ReadProtocolList(db).empty());
  EXPECT_EQ(db.LastFailure(), OpenFailure::None);
  EXPECT_EQ(catalogue::LinkLostNote(db), "");
  EXPECT_FALSE(catalogue::ReadDataTypeNames(db).empty());
}

TEST(OpenTest, WithoutAnyDatabaseTheListsStayEmpty) {
  Folder folder;
  Catalogue db(folder.Path());
  std::string status = "Norvikon";
  EXPECT_FALSE(db.OpenDatabase(catalogue::kNetworkDatabase, status));
  EXPECT_FALSE(db.OpenDatabase(catalogue::kLocalDatabase, status));
  EXPECT_EQ(status, "Norvikon");

  // Queries that cannot run change nothing the window shows.
  testsupport::Bench bench;
  catalogue::CatalogueControls controls;
  controls.ConCommTypeList = "QM仪表协议";
  controls.ConDataTypeList.Text = "数据格式";
  const int gridRows = bench.w.Grid.Rows();
  EXPECT_FALSE(catalogue::FillMeterList(db, bench.w, controls));
  EXPECT_TRUE(controls.ConMeterNameList.empty());
  EXPECT_EQ(bench.w.ConMeterName, "");
  EXPECT_EQ(bench.w.Grid.Rows(), gridRows);
  EXPECT_EQ(controls.ConDataTypeList.Text, "数据格式");
  EXPECT_TRUE(catalogue::ReadProtocolList(db).empty());
  EXPECT_TRUE(catalogue::ReadDataTypeNames(db).empty());

  // The tabs' grids keep what they show, and the window is told why.
  catalogue::CatalogueTabs tabs;
  tabs.Grid1.SetRows(3);
  tabs.Grid1.SetCols(2);
  tabs.Grid1.SetTextMatrix(2, 1, "表A");
  EXPECT_EQ(catalogue::RefreshTabGrid(db, tabs, catalogue::kTabCatalogue),
            catalogue::TabFollowUp::CatalogueUnreachable);
  EXPECT_EQ(tabs.Grid1.Rows(), 3);
  EXPECT_EQ(tabs.Grid1.TextMatrix(2, 1), "表A");
  EXPECT_EQ(catalogue::RefreshTabGrid(db, tabs, catalogue::kTabRecordedSets),
            catalogue::TabFollowUp::CatalogueUnreachable);
  EXPECT_FALSE(catalogue::ChipMenu_Click(db, tabs, 1));
  EXPECT_TRUE(tabs.ConCpuDataShow.Visible);
  EXPECT_EQ(tabs.Grid3.Rows(), 0);
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Statements run as the cluster's superuser, over its socket (trusted).
void AsAdmin(const std::string& database, const std::vector<std::string>& statements) {
  const auto& pg = *cataloguetest::TestOptions().pg;
  const QString name = QStringLiteral("admin");
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
    db.setDatabaseName(QString::fromStdString(catalogue::NetworkConnectionText(
        {pg.dir + "," + pg.port, "postgres", "", database, cataloguetest::kPgDriver})));
    EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
    for (const auto& sql : statements) {
      if (!db.isOpen()) break;
      QSqlQuery q(db);
      EXPECT_TRUE(q.exec(QString::fromStdString(sql))) << sql << q.lastError().text().toStdString();
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
}

TEST(DbNetworkOpenTest, ValuesHoldingDotDsnConnect) {
  if (cataloguetest::TestOptions().engine != cataloguetest::Engine::PostgreSql)
    GTEST_SKIP() << "needs the network database, which the postgresql.* run of this test has";
  const auto& pg = *cataloguetest::TestOptions().pg;
  cataloguetest::CatalogueFolder folder;
  const auto setup = catalogue::ParseSetupIni(ReadFileBytes(folder.Path() / "Setup.ini"));
  ASSERT_TRUE(setup.has_value());

  // A login and a database whose names hold ".dsn", a password that does too.
  const std::string role = "velmora.dsn" + std::to_string(::getpid());
  const std::string password = "my.dsnpass;}";
  const std::string copy = setup->database + ".DSN";
  AsAdmin("postgres", {"CREATE ROLE \"" + role + "\" LOGIN PASSWORD '" + password + "'"});
  AsAdmin(setup->database, {"GRANT SELECT ON ALL TABLES IN SCHEMA public TO \"" + role + "\""});
  AsAdmin("postgres", {"CREATE DATABASE \"" + copy + "\" TEMPLATE " + setup->database});
  struct Cleanup {
    std::string role, copy, database;
    ~Cleanup() {
      AsAdmin("postgres", {"DROP DATABASE IF EXISTS \"" + copy + "\" WITH (FORCE)"});
      AsAdmin(database, {"DROP OWNED BY \"" + role + "\""});
      AsAdmin("postgres", {"DROP ROLE IF EXISTS \"" + role + "\""});
    }
  } cleanup{role, copy, setup->database};

  // A server name holding ".dsn": the cluster's socket folder under such a name.
  QTemporaryDir links;
  const auto server = std::filesystem::path(links.path().toStdString()) / "srv.dsnet.cn";
  std::filesystem::create_directory_symlink(pg.dir, server);

  const struct {
    const char* title;
    std::string server, user, password, database;
  } cases[] = {
      {"a password and a login holding .dsn", setup->server, role, password, setup->database},
      {"a database holding .DSN", setup->server, setup->user, setup->password, copy},
      {"a server holding .dsn", server.string() + "," + pg.port, setup->user, setup->password,
       setup->database},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    WriteFile(folder.Path() / "Setup.ini",
              SetupIniBytes({"服务器 " + c.server, "用户 " + c.user, "密码 " + c.password,
                             "数据库 " + c.database, "备用", "驱动 " + setup->driver}));
    Catalogue db(folder.Path());
    std::string status = "Norvikon";
    EXPECT_TRUE(db.OpenDatabase(catalogue::kNetworkDatabase, status)) << db.LastMessage();
    EXPECT_EQ(status, "Norvikon    网络数据库");
  }
}

// The Setup.ini example of the README: the first indented block after the
// README first names the file, its four spaces of indent removed.
std::vector<std::string> ReadmeSetupExample() {
  std::ifstream in(README_FILE);
  std::vector<std::string> block;
  bool named = false;
  for (std::string line; std::getline(in, line);) {
    named = named || line.find("`Setup.ini`") != std::string::npos;
    if (named && line.starts_with("    ")) {
      block.push_back(line.substr(4));
    } else if (!block.empty()) {
      break;
    }
  }
  return block;
}

TEST(SetupIniReadmeTest, ExampleReadsAsTheReadmeSays) {
  const auto lines = ReadmeSetupExample();
  ASSERT_GE(lines.size(), 5u);
  const auto setup = catalogue::ParseSetupIni(SetupIniBytes(lines));
  ASSERT_TRUE(setup.has_value());
  EXPECT_EQ(setup->server, "127.0.0.1,5432");
  EXPECT_EQ(setup->user, "velmora");
  EXPECT_EQ(setup->driver, cataloguetest::kPgDriver);
}

TEST(DbSetupIniReadmeTest, ExampleWithThisServersValuesConnects) {
  if (cataloguetest::TestOptions().engine != cataloguetest::Engine::PostgreSql)
    GTEST_SKIP() << "needs the network database, which the postgresql.* run of this test has";
  cataloguetest::CatalogueFolder folder;
  const auto ours = catalogue::ParseSetupIni(ReadFileBytes(folder.Path() / "Setup.ini"));
  ASSERT_TRUE(ours.has_value());
  // The README's lines, labels and all, with this server's four values.
  auto lines = ReadmeSetupExample();
  ASSERT_GE(lines.size(), 5u);
  const std::string values[] = {ours->server, ours->user, ours->password, ours->database};
  for (std::size_t i = 0; i < 4; ++i) lines[i] = lines[i].substr(0, lines[i].find(' ') + 1) + values[i];
  WriteFile(folder.Path() / "Setup.ini", SetupIniBytes(lines));
  Catalogue db(folder.Path());
  std::string status = "Norvikon";
  EXPECT_TRUE(db.OpenDatabase(catalogue::kNetworkDatabase, status)) << db.LastMessage();
  EXPECT_EQ(status, "Norvikon    网络数据库");
}

}  // namespace
