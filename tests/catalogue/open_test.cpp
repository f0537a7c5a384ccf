// Opening the catalogue: the network database of Setup.ini, the fall-back
// to the local file, and a program that has neither.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "catalogue/database.h"
#include "catalogue/meterlist.h"
#include "catalogue/tabs.h"
#include "catalogueenv.h"
#include "fakewindow.h"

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
  struct Case {
    const char* name;
    std::optional<std::string> setupIni;
    OpenFailure failure;
    int updateChecks;
  } cases[] = {
      {"no Setup.ini", std::nullopt, OpenFailure::NoSetupFile, 0},
      {"four lines", SetupIniBytes({"S " + deadServer, "U sa", "P pw", "D cat"}),
       OpenFailure::ShortSetupFile, 0},
      {"server does not answer",
       SetupIniBytes({"S " + deadServer, "U sa", "P pw", "D cat", "", "Driver PostgreSQL Unicode"}),
       OpenFailure::ServerRefused, 1},
      {"driver not installed",
       SetupIniBytes({"S " + deadServer, "U sa", "P pw", "D cat", "", "Driver NoSuchDriver"}),
       OpenFailure::ServerRefused, 1},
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
    EXPECT_EQ(updateChecks, c.updateChecks);
    if (c.updateChecks > 0) {
      EXPECT_EQ(db.DbServer(), deadServer);
      EXPECT_EQ(db.DbUser(), "sa");
      // The password never reaches a message.
      EXPECT_EQ(db.LastMessage().find("pw"), std::string::npos);
    }

    ASSERT_TRUE(db.OpenDatabase(catalogue::kLocalDatabase, status));
    EXPECT_TRUE(db.IsOpen());
    EXPECT_EQ(status, "Norvikon    本地数据库");
    EXPECT_EQ(catalogue::ReadProtocolList(db).size(), 14u);
  }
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

TEST(OpenTest, WithoutAnyDatabaseTheListsStayEmpty) {
  Folder folder;
  Catalogue db(folder.Path());
  std::string status = "Norvikon";
  EXPECT_FALSE(db.OpenDatabase(catalogue::kNetworkDatabase, status));
  EXPECT_FALSE(db.OpenDatabase(catalogue::kLocalDatabase, status));
  EXPECT_EQ(status, "Norvikon");

  testsupport::Bench bench;
  catalogue::CatalogueControls controls;
  controls.ConCommTypeList = "QM仪表协议";
  controls.ConDataTypeList.Text = "数据格式";
  catalogue::FillMeterList(db, bench.w, controls);
  EXPECT_TRUE(controls.ConMeterNameList.empty());
  EXPECT_EQ(bench.w.ConMeterName, "");
  EXPECT_EQ(bench.w.Grid.Rows(), catalogue::kMinParamGridRows);
  EXPECT_EQ(bench.w.Grid.TextMatrix(14, 0), "014 ");
  EXPECT_EQ(controls.ConDataTypeList.Text, "数据格式");
  EXPECT_TRUE(catalogue::ReadProtocolList(db).empty());
  EXPECT_TRUE(catalogue::ReadDataTypeNames(db).empty());

  catalogue::CatalogueTabs tabs;
  EXPECT_EQ(catalogue::RefreshTabGrid(db, tabs, catalogue::kTabCatalogue), catalogue::TabFollowUp::None);
  EXPECT_EQ(tabs.Grid1.Rows(), 1);
  catalogue::ChipMenu_Click(db, tabs, 1);
  EXPECT_TRUE(tabs.ConCpuDataShow.Visible);
}

}  // namespace
