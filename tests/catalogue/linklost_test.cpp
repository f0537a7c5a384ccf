// The network catalogue lost while the program runs: the server is stopped
// between two queries and started again, or stops answering (a relay in
// front of it falls silent, or its processes are frozen). A failed query
// says why in the status note and changes nothing shown; one the server
// leaves unanswered fails after the answer time; the next query after the
// server is back opens the connection again.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "catalogue/database.h"
#include "catalogue/meterlist.h"
#include "catalogue/tabs.h"
#include "catalogueenv.h"
#include "fakewindow.h"
#include "linkwatch.h"
#include "mutelink.h"
#include "owncluster.h"


namespace {

using cataloguetest::InsertMeter;
using cataloguetest::NumberedParams;
using cataloguetest::OwnCluster;

class DbLinkLostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (cataloguetest::TestOptions().engine != cataloguetest::Engine::PostgreSql)
      GTEST_SKIP() << "needs the network database, which the postgresql.* run of this test has";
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

  bool ChooseProtocol(const std::string& name) {
    controls_.ConCommTypeList = name;
    return catalogue::FillMeterList(*db_, w, controls_);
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

// Named cases of the watch's rule, in milliseconds: since the last data
// went out, since the last came in, how long a call has been in the driver.
TEST(LinkWatchTest, AnAnswerIsOverdueWhenARequestWaitsOrACallHearsNothing) {
  using std::chrono::milliseconds;
  constexpr milliseconds kAnswer{10000};
  struct Case {
    const char* name;
    int sent, received;
    std::optional<int> busy;
    bool overdue;
  } cases[] = {
      {"request waiting, not yet the answer time", 9999, 60000, std::nullopt, false},
      {"request waiting the answer time", 10000, 60000, std::nullopt, true},
      {"request waiting, a call in the driver", 12000, 13000, 12000, true},
      {"idle after its answer", 60000, 59000, std::nullopt, false},
      {"answered the moment it was sent", 60000, 60000, std::nullopt, false},
      {"reply stopped half-way, call in the driver", 11000, 10000, 12000, true},
      {"reply stopped half-way, not yet the answer time", 11000, 9000, 12000, false},
      {"call just begun on an idle link", 60000, 59000, 500, false},
      {"idle link while the window works elsewhere", 60000, 59000, std::nullopt, false},
      {"call that heard nothing, its request sent again", 300, 11000, 11000, true},
      {"call that heard from the server lately", 300, 500, 11000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<milliseconds> busy;
    if (c.busy) busy = milliseconds(*c.busy);
    EXPECT_EQ(catalogue::AnswerOverdue({milliseconds(c.sent), milliseconds(c.received)}, busy, kAnswer), c.overdue);
  }
}

// How a server stops answering while its connections stay open.
enum class Hang {
  SilentRelay,   // a relay in front of it takes the requests and passes nothing
  FrozenServer,  // its processes stopped (SIGSTOP)
};

// A catalogue with short link times, reached through a relay.
class DbLinkWatchTest : public ::testing::Test {
 protected:
  static constexpr catalogue::LinkTimes kTimes{std::chrono::seconds(2), std::chrono::seconds(2),
                                               std::chrono::seconds(3)};
  // A call that meets a silent server is back by then: the answer or the
  // login time, and as much again for a loaded machine.
  static constexpr auto kBound = kTimes.answer + kTimes.login;

  void SetUp() override {
    if (cataloguetest::TestOptions().engine != cataloguetest::Engine::PostgreSql)
      GTEST_SKIP() << "needs the network database, which the postgresql.* run of this test has";
    cluster_ = std::make_unique<OwnCluster>();
    relay_ = std::make_unique<cataloguetest::MuteLink>(std::stoi(cluster_->Server().port));
    folder_ = std::make_unique<cataloguetest::CatalogueFolder>(cataloguetest::MainCatalogue(), cluster_->Server());
    folder_->ReachServerAt(relay_->Port());
    db_ = std::make_unique<catalogue::Catalogue>(folder_->Path());
    db_->UseLinkTimes(kTimes);
    std::string status;
    ASSERT_TRUE(db_->OpenDatabase(catalogue::kNetworkDatabase, status)) << db_->LastMessage();
    InsertMeter(*db_, 1, "QM表", "QM仪表协议", "110301", NumberedParams(3));
    InsertMeter(*db_, 2, "RTU表", "ModBus-RTU协议", "310201", NumberedParams(20));
  }
  void TearDown() override {
    // The database is dropped over a connection that must be answered.
    if (hung_) AnswerAgain();
    db_.reset();
    folder_.reset();
    relay_.reset();
    cluster_.reset();
  }

  virtual void AnswerAgain() {}
  bool ChooseProtocol(const std::string& name) {
    controls_.ConCommTypeList = name;
    return catalogue::FillMeterList(*db_, w, controls_);
  }
  // How long `call` held the thread.
  template <typename Call>
  static std::chrono::milliseconds Held(Call call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  }
  // Only time ends the rest after a silent server.
  static void WaitOutTheRest() { std::this_thread::sleep_for(kTimes.rest + std::chrono::milliseconds(500)); }
  void ExpectShownStays() {
    EXPECT_EQ(controls_.ConMeterNameList, std::vector<std::string>{"QM表"});
    EXPECT_EQ(w.MeterTypeCode, "110301");
    EXPECT_EQ(w.ProtocolCode, 11);
    EXPECT_EQ(w.Grid.TextMatrix(3, 1), "P3");
  }

  std::unique_ptr<OwnCluster> cluster_;
  std::unique_ptr<cataloguetest::MuteLink> relay_;
  std::unique_ptr<cataloguetest::CatalogueFolder> folder_;
  std::unique_ptr<catalogue::Catalogue> db_;
  bool hung_ = false;
  testsupport::Bench bench_;
  protocol::CommConnect& w = bench_.w;
  catalogue::CatalogueControls controls_;
};

// The other side of the watch: a link that serves is never cut, however
// long it idles between queries, and a query the server answers within the
// answer time goes through.
TEST_F(DbLinkWatchTest, ALinkThatServesIsNeverCut) {
  catalogue::CatalogueTabs tabs;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(ChooseProtocol(round == 0 ? "ModBus-RTU协议" : "QM仪表协议"));
    EXPECT_EQ(catalogue::RefreshTabGrid(*db_, tabs, catalogue::kTabCatalogue), catalogue::TabFollowUp::None);
    EXPECT_EQ(catalogue::RefreshTabGrid(*db_, tabs, catalogue::kTabRecordedSets), catalogue::TabFollowUp::None);
    // The window works elsewhere, or waits for the user, for longer than the
    // answer time: only time can show that the idle link stays.
    std::this_thread::sleep_for(kTimes.answer * 2);
    EXPECT_EQ(catalogue::LinkLostNote(*db_), "");
  }
  auto slow = db_->Run(QStringLiteral("SELECT 1 FROM (SELECT pg_sleep(1.5)) AS slept"));
  ASSERT_TRUE(slow.has_value());
  EXPECT_TRUE(slow->next());
  EXPECT_EQ(catalogue::LinkLostNote(*db_), "");
  EXPECT_TRUE(ChooseProtocol("ModBus-RTU协议"));
  EXPECT_EQ(tabs.Grid1.TextMatrix(1, 3), "QM表");
}

class DbLinkHungTest : public DbLinkWatchTest, public ::testing::WithParamInterface<Hang> {
 protected:
  void FallSilent() {
    hung_ = true;
    if (GetParam() == Hang::SilentRelay) relay_->Mute();
    else cluster_->Freeze();
  }
  void AnswerAgain() override {
    hung_ = false;
    if (GetParam() == Hang::SilentRelay) relay_->Open();
    else cluster_->Thaw();
  }
};

TEST_P(DbLinkHungTest, AnUnansweredQueryFailsAfterTheAnswerTimeAndTheLinkRestsBeforeItIsTriedAgain) {
  ASSERT_TRUE(ChooseProtocol("QM仪表协议"));
  FallSilent();

  // The query waits the answer time, then fails as on a lost link.
  auto held = Held([&] { EXPECT_FALSE(ChooseProtocol("ModBus-RTU协议")); });
  EXPECT_LT(held, kBound);
  EXPECT_EQ(catalogue::LinkLostNote(*db_), "（网络数据库连接中断: 服务器 2 秒没有应答）");
  EXPECT_TRUE(db_->IsOpen());
  ExpectShownStays();

  // Within the rest no query waits for the server again.
  held = Held([&] {
    w.ConMeterName = "RTU表";
    EXPECT_FALSE(catalogue::ConMeterName_Click(*db_, w, controls_));
  });
  EXPECT_LT(held, kTimes.answer);
  ExpectShownStays();

  // After the rest a query tries to reopen the link, which the silent
  // server leaves to the login time; then the link rests again.
  WaitOutTheRest();
  held = Held([&] { EXPECT_FALSE(ChooseProtocol("ModBus-RTU协议")); });
  EXPECT_LT(held, kBound);
  const auto note = catalogue::LinkLostNote(*db_);
  EXPECT_TRUE(note.starts_with("（网络数据库连接中断: 无法连接网络数据库 127.0.0.1,")) << note;
  EXPECT_EQ(note.find(cluster_->Server().password), std::string::npos) << note;
  held = Held([&] { EXPECT_FALSE(ChooseProtocol("ModBus-RTU协议")); });
  EXPECT_LT(held, kTimes.answer);
  ExpectShownStays();

  // The server answers again: the first query after the rest reopens.
  AnswerAgain();
  WaitOutTheRest();
  EXPECT_TRUE(ChooseProtocol("ModBus-RTU协议"));
  EXPECT_EQ(catalogue::LinkLostNote(*db_), "");
  EXPECT_EQ(controls_.ConMeterNameList, std::vector<std::string>{"RTU表"});
  EXPECT_EQ(w.MeterTypeCode, "310201");
  EXPECT_EQ(w.Grid.TextMatrix(20, 1), "P20");
}

INSTANTIATE_TEST_SUITE_P(Db, DbLinkHungTest, ::testing::Values(Hang::SilentRelay, Hang::FrozenServer),
                         [](const auto& info) {
                           return info.param == Hang::SilentRelay ? "SilentRelay" : "FrozenServer";
                         });

}  // namespace
