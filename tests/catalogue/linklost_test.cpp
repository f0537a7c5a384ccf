// The network catalogue lost while the program runs: the server is stopped
// between two queries and started again. A failed query says why in the
// status note and changes nothing shown; the next query after the server is
// back opens the connection again.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "catalogue/database.h"
#include "catalogue/meterlist.h"
#include "catalogueenv.h"
#include "fakewindow.h"

// The PostgreSQL driver keeps, and never frees, what it allocated in
// SQLExecute for a statement that meets a connection the server has closed
// (ours is freed). The driver is built without frame pointers, so a leak
// check's stack ends in the driver and only its file name can be matched.
extern "C" const char* __lsan_default_suppressions() { return "leak:psqlodbcw.so\n"; }

namespace {

using cataloguetest::InsertMeter;
using cataloguetest::NumberedParams;

// A PostgreSQL cluster of this test's own: the suite's cluster serves other
// tests meanwhile and must stay up.
class OwnCluster {
 public:
  OwnCluster() : info_(dir_.filePath(QStringLiteral("cluster.info")).toStdString()) {
    Control("start");
    std::ifstream in(info_);
    for (std::string line; std::getline(in, line);) {
      const auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      const auto key = line.substr(0, eq);
      const auto value = line.substr(eq + 1);
      if (key == "DIR") server_.dir = value;
      if (key == "PORT") server_.port = value;
      if (key == "USER") server_.user = value;
      if (key == "PASSWORD") server_.password = value;
    }
  }
  ~OwnCluster() { std::system(Command("stop").c_str()); }
  OwnCluster(const OwnCluster&) = delete;
  OwnCluster& operator=(const OwnCluster&) = delete;

  const cataloguetest::PgServer& Server() const { return server_; }
  // Both return once the server is down or answers again.
  void Stop() { Control("pause"); }
  void Start() { Control("resume"); }

 private:
  std::string Command(const char* action) const {
    return std::string("bash '") + PGCLUSTER_SCRIPT + "' " + action + " '" + info_ + "' >/dev/null";
  }
  void Control(const char* action) {
    if (std::system(Command(action).c_str()) != 0) throw std::runtime_error(std::string("pgcluster ") + action);
  }

  QTemporaryDir dir_;
  std::string info_;
  cataloguetest::PgServer server_;
};

class DbLinkLostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (cataloguetest::TestOptions().engine != cataloguetest::Engine::PostgreSql)
      GTEST_SKIP() << "needs the network database";
    cluster_ = std::make_unique<OwnCluster>();
    folder_ = std::make_unique<cataloguetest::CatalogueFolder>(cataloguetest::MainCatalogue(), cluster_->Server());
    db_ = std::make_unique<catalogue::Catalogue>(folder_->Path());
    ASSERT_TRUE(db_->OpenDatabase(catalogue::kNetworkDatabase, status_)) << db_->LastMessage();
    ASSERT_EQ(status_, "Norvikon    网络数据库");
    InsertMeter(*db_, 1, "QM表", "QM仪表协议", "110301", NumberedParams(3));
    InsertMeter(*db_, 2, "RTU表", "ModBus-RTU协议", "310201", NumberedParams(20));
    controls_.ConDataTypeList.List = catalogue::ReadDataTypeNames(*db_);
  }
  void TearDown() override {
    db_.reset();
    folder_.reset();
    cluster_.reset();
  }

  void ChooseProtocol(const std::string& name) {
    controls_.ConCommTypeList = name;
    catalogue::FillMeterList(*db_, w, controls_);
  }
  int Count(const char* table) {
    auto q = db_->Run(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QString::fromUtf8(table)));
    return q && q->next() ? q->value(0).toInt() : -1;
  }
  // The note says the connection is lost and why, never the password.
  void ExpectLostNote() {
    const auto note = catalogue::LinkLostNote(*db_);
    EXPECT_TRUE(note.starts_with("（网络数据库连接中断: ")) << note;
    EXPECT_GT(note.size(), std::string("（网络数据库连接中断: ）").size()) << note;
    EXPECT_EQ(note.find(cluster_->Server().password), std::string::npos) << note;
    // The database flag read back from the panel stays "network".
    EXPECT_EQ(note.find("本地数据库"), std::string::npos) << note;
  }

  std::unique_ptr<OwnCluster> cluster_;
  std::unique_ptr<cataloguetest::CatalogueFolder> folder_;
  std::unique_ptr<catalogue::Catalogue> db_;
  std::string status_ = "Norvikon";
  testsupport::Bench bench_;
  protocol::CommConnect& w = bench_.w;
  catalogue::CatalogueControls controls_;
};

TEST_F(DbLinkLostTest, AFailedQueryKeepsWhatIsShownAndTheNextOneReconnects) {
  ChooseProtocol("QM仪表协议");
  ASSERT_EQ(controls_.ConMeterNameList, std::vector<std::string>{"QM表"});
  ASSERT_EQ(w.Grid.TextMatrix(3, 1), "P3");
  const std::string dataType = controls_.ConDataTypeList.Text;
  EXPECT_EQ(catalogue::LinkLostNote(*db_), "");

  cluster_->Stop();
  ChooseProtocol("ModBus-RTU协议");
  ExpectLostNote();
  EXPECT_TRUE(db_->IsOpen());
  EXPECT_EQ(controls_.ConMeterNameList, std::vector<std::string>{"QM表"});
  EXPECT_EQ(w.ConMeterName, "QM表");
  EXPECT_EQ(w.MeterTypeCode, "110301");
  // The frames stay those of the meter shown.
  EXPECT_EQ(w.ProtocolCode, 11);
  EXPECT_EQ(w.Grid.Rows(), catalogue::kMinParamGridRows);
  EXPECT_EQ(w.Grid.TextMatrix(3, 1), "P3");
  EXPECT_EQ(controls_.ConDataTypeList.Text, dataType);
  w.ConMeterName = "RTU表";
  catalogue::ConMeterName_Click(*db_, w, controls_);
  EXPECT_EQ(w.Grid.TextMatrix(3, 1), "P3");
  EXPECT_EQ(w.MeterTypeCode, "110301");
  EXPECT_FALSE(db_->Execute(QStringLiteral("DELETE FROM 仪表_参数")));
  ExpectLostNote();
  EXPECT_EQ(status_, "Norvikon    网络数据库");

  cluster_->Start();
  {
    // A transaction begun on the lost link opens it again.
    catalogue::Transaction transaction(*db_);
    EXPECT_TRUE(transaction.Active());
    EXPECT_TRUE(db_->Execute(QStringLiteral("UPDATE 仪表_名称 SET 类别 = ? WHERE 仪表ID = 2"), {QStringLiteral("变送器")}));
    EXPECT_TRUE(transaction.Commit());
  }
  EXPECT_EQ(catalogue::LinkLostNote(*db_), "");
  ChooseProtocol("ModBus-RTU协议");
  EXPECT_EQ(controls_.ConMeterNameList, std::vector<std::string>{"RTU表"});
  EXPECT_EQ(w.MeterTypeCode, "310201");
  EXPECT_EQ(w.Grid.Rows(), 21);
  EXPECT_EQ(w.Grid.TextMatrix(20, 1), "P20");
  // Nothing stored went.
  EXPECT_EQ(Count("仪表_名称"), 2);
  EXPECT_EQ(Count("仪表_参数"), 23);
  auto category = db_->Run(QStringLiteral("SELECT 类别 FROM 仪表_名称 WHERE 仪表ID = 2"));
  ASSERT_TRUE(category && category->next());
  EXPECT_EQ(catalogue::FieldText(*category, 0), "变送器");
}

TEST_F(DbLinkLostTest, AfterARestartAReadGoesOnAndAWriteIsNeverRunTwice) {
  ChooseProtocol("QM仪表协议");
  cluster_->Stop();
  cluster_->Start();
  // The read met the dead link: it runs again on a new one.
  ChooseProtocol("ModBus-RTU协议");
  EXPECT_EQ(controls_.ConMeterNameList, std::vector<std::string>{"RTU表"});
  EXPECT_EQ(w.Grid.TextMatrix(20, 1), "P20");
  EXPECT_EQ(catalogue::LinkLostNote(*db_), "");

  cluster_->Stop();
  cluster_->Start();
  const auto insert = [&](int id) {
    return db_->Execute(QStringLiteral("INSERT INTO 仪表_名称 (仪表ID, 仪表名称, 编号, 协议) VALUES (?, ?, ?, ?)"),
                        {id, QStringLiteral("新表%1").arg(id), QStringLiteral("110101"), QStringLiteral("QM仪表协议")});
  };
  // The write met the dead link: it may have been stored before the link
  // went, so it fails and says so; the next one runs.
  EXPECT_FALSE(insert(3));
  ExpectLostNote();
  EXPECT_TRUE(insert(4));
  EXPECT_EQ(catalogue::LinkLostNote(*db_), "");
  EXPECT_EQ(Count("仪表_名称"), 3);

  // A transaction that meets a restart stores all of it or nothing (the
  // driver begins it with its first statement), and the next one stores.
  cluster_->Stop();
  cluster_->Start();
  const auto storeTwo = [&] {
    catalogue::Transaction transaction(*db_);
    return transaction.Active() && insert(5) && insert(6) && transaction.Commit();
  };
  const bool first = storeTwo();
  EXPECT_EQ(Count("仪表_名称"), first ? 5 : 3);
  if (!first) {
    EXPECT_TRUE(storeTwo());
  }
  EXPECT_EQ(Count("仪表_名称"), 5);
  EXPECT_EQ(catalogue::LinkLostNote(*db_), "");
}

}  // namespace
