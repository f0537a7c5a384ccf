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
#include "catalogue/parametertables.h"
#include "fakewindow.h"
#include "libraryfile.h"
#include "linkwatch.h"
#include "mutelink.h"
#include "owncluster.h"
#include "stillclock.h"


namespace {

using cataloguetest::InsertMeter;
using cataloguetest::NumberedParams;
using cataloguetest::OwnCluster;

// The file an import reads: one meter of two parameters, where the
// catalogue holds two others.
const std::vector<std::string> kLibrary = {"Device  温控表", "Type    110101", "001  PV 2A01 1 R",
                                           "002  SV 2A02 1 RW 0 100", "END", "DEVICE   END"};
const std::vector<std::string> kMetersBefore = {"QM表", "RTU表"};
const std::vector<std::string> kMetersOfTheFile = {"温控表"};

// The meters a catalogue holds, by name; nothing when it cannot be read.
std::optional<std::vector<std::string>> MeterNames(catalogue::Catalogue& db) {
  return catalogue::ReadRows(db.Run(QStringLiteral("SELECT 仪表名称 FROM 仪表_名称 ORDER BY 仪表名称")),
                             [](const catalogue::Rows& row) { return catalogue::FieldText(row, 0); });
}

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

// Another program's change holds the rows the import is to replace: the
// server answers, the wait is for the other program. The import fails as
// held by it, leaves its change whole and the link serving.
TEST_F(DbLinkLostTest, AnImportHeldByAnotherProgramsChangeSaysSoAndKeepsTheLink) {
  cataloguetest::WriteFile(folder_->Path() / "QM.ini", catalogue::testing::LibraryBytes(kLibrary));
  catalogue::Catalogue other(folder_->Path());
  std::string status;
  ASSERT_TRUE(other.OpenDatabase(catalogue::kNetworkDatabase, status)) << other.LastMessage();
  {
    catalogue::Transaction change(other);
    ASSERT_TRUE(change.Active());
    ASSERT_TRUE(other.Execute(QStringLiteral("DELETE FROM 仪表_参数 WHERE 仪表ID = 2")));
    const auto report = catalogue::ImportLibraryFile(*db_);
    EXPECT_FALSE(report.stored);
    EXPECT_FALSE(report.unknown);
    EXPECT_EQ(report.message, "其他程序正在修改仪表数据库，参数数据导入失败，仪表数据库未作改动！");
    EXPECT_EQ(catalogue::LinkLostNote(*db_), "");
    EXPECT_TRUE(change.Commit());
  }
  EXPECT_EQ(MeterNames(*db_), kMetersBefore);
  EXPECT_EQ(Count("仪表_参数"), 3);
  EXPECT_EQ(catalogue::LinkLostNote(*db_), "");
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
      {"request sent in the tick its call began, unanswered", 10000, 10000, 10000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<milliseconds> busy;
    if (c.busy) busy = milliseconds(*c.busy);
    EXPECT_EQ(catalogue::AnswerOverdue({milliseconds(c.sent), milliseconds(c.received)}, busy, kAnswer), c.overdue);
  }
}

// Named cases of the connect's rule, in milliseconds: since the socket's
// last data came in, how long the watch has seen it. Silence is bounded,
// not the connect's length.
TEST(LinkWatchTest, AConnectIsCutWhenItHearsNothingForTheLoginTime) {
  using std::chrono::milliseconds;
  constexpr milliseconds kLogin{10000};
  constexpr int kNever = 4'000'000;  // no data has come in yet
  struct Case {
    const char* name;
    int received, seen;
    bool silent;
  } cases[] = {
      {"slow server, 25 s into its connect, answered 2 s ago", 2000, 25000, false},
      {"slow server, answered just under the login time ago", 9999, 25000, false},
      {"logged in, then nothing for the login time", 10000, 10500, true},
      {"connected, no byte yet, seen a moment", kNever, 300, false},
      {"connected, no byte for the login time", kNever, 10000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(catalogue::ConnectSilent({milliseconds(0), milliseconds(c.received)}, milliseconds(c.seen), kLogin),
              c.silent);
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

  void SetUp() override {
    if (cataloguetest::TestOptions().engine != cataloguetest::Engine::PostgreSql)
      GTEST_SKIP() << "needs the network database, which the postgresql.* run of this test has";
    cluster_ = std::make_unique<OwnCluster>();
    relay_ = std::make_unique<cataloguetest::MuteLink>(std::stoi(cluster_->Server().port));
    folder_ = std::make_unique<cataloguetest::CatalogueFolder>(cataloguetest::MainCatalogue(), cluster_->Server());
    folder_->ReachServerAt(relay_->Port());
    db_ = std::make_unique<catalogue::Catalogue>(folder_->Path());
    db_->UseLinkTimes(kTimes);
    db_->UseLinkClock(clock_);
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

  virtual void AnswerAgain() {
    hung_ = false;
    relay_->Open();
  }
  bool ChooseProtocol(const std::string& name) {
    controls_.ConCommTypeList = name;
    return catalogue::FillMeterList(*db_, w, controls_);
  }
  // Only time ends the rest after a silent server.
  void EndTheRest() { clock_.Advance(kTimes.rest); }
  // Runs `query`, which must fail without trying the server (the link
  // rests): no connection reaches it.
  template <typename Query>
  void ExpectNoTry(Query query) {
    const auto connections = relay_->Connections();
    EXPECT_FALSE(query());
    EXPECT_EQ(relay_->Connections(), connections) << "the query tried the resting server";
  }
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
  cataloguetest::StillClock clock_;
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
  // A statement the server answers within its link's answer time goes
  // through, however long it runs: 2.5 s against 8 s, room for a loaded
  // machine.
  catalogue::Catalogue patient(folder_->Path());
  patient.UseLinkTimes({std::chrono::seconds(8), std::chrono::seconds(8), kTimes.rest});
  std::string status;
  ASSERT_TRUE(patient.OpenDatabase(catalogue::kNetworkDatabase, status)) << patient.LastMessage();
  auto slow = patient.Run(QStringLiteral("SELECT 1 FROM (SELECT pg_sleep(2.5)) AS slept"));
  ASSERT_TRUE(slow.has_value());
  EXPECT_TRUE(slow->next());
  EXPECT_EQ(catalogue::LinkLostNote(patient), "");
  EXPECT_TRUE(ChooseProtocol("ModBus-RTU协议"));
  EXPECT_EQ(tabs.Grid1.TextMatrix(1, 3), "QM表");
}

// A server whose sessions hang once they are set up: the connect's login
// passes, the driver's own queries within the connect go unanswered. The
// silence within the connect is bounded by the login time, at the open and at a reopen.
TEST_F(DbLinkWatchTest, AConnectThatHangsAfterItsLoginFailsAfterTheLoginTime) {
  ASSERT_TRUE(ChooseProtocol("QM仪表协议"));
  relay_->AnswerLoginsOnly();
  hung_ = true;

  catalogue::Catalogue other(folder_->Path());
  other.UseLinkTimes(kTimes);
  std::string status = "Norvikon";
  // The silence, not the driver, ends the open: the message names it.
  EXPECT_FALSE(other.OpenDatabase(catalogue::kNetworkDatabase, status));
  EXPECT_EQ(other.LastFailure(), catalogue::OpenFailure::ServerRefused);
  EXPECT_TRUE(other.LastMessage().starts_with("无法连接网络数据库 127.0.0.1,")) << other.LastMessage();
  EXPECT_TRUE(other.LastMessage().ends_with(": 服务器 2 秒没有应答")) << other.LastMessage();
  EXPECT_EQ(status, "Norvikon");

  // The link in use went with the relay's connections: the next query
  // reopens it, which the server leaves hanging after the login.
  EXPECT_FALSE(ChooseProtocol("ModBus-RTU协议"));
  const auto note = catalogue::LinkLostNote(*db_);
  EXPECT_TRUE(note.starts_with("（网络数据库连接中断: 无法连接网络数据库 127.0.0.1,")) << note;
  EXPECT_TRUE(note.ends_with(": 服务器 2 秒没有应答）")) << note;
  ExpectShownStays();
  // The server rests: the next query does not wait for it.
  ExpectNoTry([&] { return ChooseProtocol("ModBus-RTU协议"); });

  AnswerAgain();
  EndTheRest();
  EXPECT_TRUE(ChooseProtocol("ModBus-RTU协议"));
  EXPECT_EQ(catalogue::LinkLostNote(*db_), "");
  EXPECT_EQ(w.Grid.TextMatrix(20, 1), "P20");
}

// A server slow to answer every request once logged in, well within the
// login time each (4.8 s a round trip against 8 s, room for a loaded
// machine), holds the connect (the driver's two set-up queries after its
// login, 9.6 s) longer than the login time in all; it opens and serves. Its
// other side, a connect that hears nothing after its login, fails above.
TEST_F(DbLinkWatchTest, ASlowServerThatAnswersEveryRequestOpens) {
  constexpr catalogue::LinkTimes kSlowTimes{std::chrono::seconds(8), std::chrono::seconds(8), std::chrono::seconds(3)};
  relay_->Slow(std::chrono::milliseconds(2400), true);
  catalogue::Catalogue other(folder_->Path());
  other.UseLinkTimes(kSlowTimes);
  std::string status;
  EXPECT_TRUE(other.OpenDatabase(catalogue::kNetworkDatabase, status)) << other.LastMessage();
  EXPECT_EQ(MeterNames(other), kMetersBefore);
  EXPECT_EQ(catalogue::LinkLostNote(other), "");
  relay_->Slow(std::chrono::milliseconds(0));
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

  // The query waits the answer time, then fails as on a lost link (the
  // note names the watch's cut, not the driver).
  EXPECT_FALSE(ChooseProtocol("ModBus-RTU协议"));
  EXPECT_EQ(catalogue::LinkLostNote(*db_), "（网络数据库连接中断: 服务器 2 秒没有应答）");
  EXPECT_TRUE(db_->IsOpen());
  ExpectShownStays();

  // Within the rest no query waits for the server again.
  ExpectNoTry([&] {
    w.ConMeterName = "RTU表";
    return catalogue::ConMeterName_Click(*db_, w, controls_);
  });
  EXPECT_EQ(catalogue::LinkLostNote(*db_), "（网络数据库连接中断: 服务器 2 秒没有应答）");
  ExpectShownStays();

  // After the rest a query tries to reopen the link, which the silent
  // server leaves to the login time; then the link rests again.
  EndTheRest();
  const auto connections = relay_->Connections();
  EXPECT_FALSE(ChooseProtocol("ModBus-RTU协议"));
  EXPECT_GT(relay_->Connections(), connections);
  const auto note = catalogue::LinkLostNote(*db_);
  EXPECT_TRUE(note.starts_with("（网络数据库连接中断: 无法连接网络数据库 127.0.0.1,")) << note;
  EXPECT_EQ(note.find(cluster_->Server().password), std::string::npos) << note;
  ExpectNoTry([&] { return ChooseProtocol("ModBus-RTU协议"); });
  ExpectShownStays();

  // The server answers again: the first query after the rest reopens.
  AnswerAgain();
  EndTheRest();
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

// Where in an import the server stops answering: at the transaction's
// begin, at its inserts, or at its commit (the commit reaches the server
// and its answer is lost, or the server stands still with it unread).
enum class ImportStep { Begin, Insert, Commit };

struct ImportHang {
  ImportStep step;
  Hang hang;
};

class DbImportHungTest : public DbLinkWatchTest, public ::testing::WithParamInterface<ImportHang> {
 protected:
  void SetUp() override {
    DbLinkWatchTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // A rest that outlasts the test: a query after the cut shows whether
    // the rest began with it.
    db_->UseLinkTimes({kTimes.login, kTimes.answer, std::chrono::hours(1)});
    cataloguetest::WriteFile(folder_->Path() / "QM.ini", catalogue::testing::LibraryBytes(kLibrary));
  }
  void FallSilentAt(const char* request) {
    hung_ = true;
    if (GetParam().hang == Hang::SilentRelay) relay_->HoldAt(request);
    else relay_->HoldAt(request, [this] { cluster_->Freeze(); });
  }
  void AnswerAgain() override {
    hung_ = false;
    if (GetParam().hang == Hang::SilentRelay) relay_->Open();
    else cluster_->Thaw();
  }
};

TEST_P(DbImportHungTest, AnImportTheServerLeavesUnansweredEndsAndSaysWhatTheCatalogueHolds) {
  const auto step = GetParam().step;
  FallSilentAt(step == ImportStep::Begin ? "BEGIN" : step == ImportStep::Insert ? "INSERT INTO 仪表_参数" : "COMMIT");
  const auto report = catalogue::ImportLibraryFile(*db_);
  EXPECT_FALSE(report.stored);
  // The link is noted lost as it is cut, not at its next use.
  EXPECT_EQ(catalogue::LinkLostNote(*db_), "（网络数据库连接中断: 服务器 2 秒没有应答）");
  if (step == ImportStep::Commit) {
    // The commit went out: what it stored is unknown, and the catalogue is
    // read again to tell.
    EXPECT_TRUE(report.unknown);
    EXPECT_EQ(report.message.find("未作改动"), std::string::npos) << report.message;
    EXPECT_NE(report.message.find("结果未知"), std::string::npos) << report.message;
    EXPECT_NE(report.message.find("重新读取"), std::string::npos) << report.message;
  } else {
    EXPECT_FALSE(report.unknown);
    EXPECT_EQ(report.message, "参数数据导入失败，仪表数据库未作改动！");
  }

  AnswerAgain();
  if (step == ImportStep::Commit) {
    // The catalogue is read at once, rest or not, to show what it holds.
    EXPECT_TRUE(MeterNames(*db_).has_value());
    EXPECT_EQ(catalogue::LinkLostNote(*db_), "");
  } else {
    // The rest began with the cut: the server answers again, and a query
    // within the rest does not try it.
    EXPECT_FALSE(ChooseProtocol("ModBus-RTU协议"));
    EXPECT_EQ(catalogue::LinkLostNote(*db_), "（网络数据库连接中断: 服务器 2 秒没有应答）");
  }

  // Stored: the old catalogue whole, or the file's whole when the commit
  // reached a server that went on.
  catalogue::Catalogue other(folder_->Path());
  std::string status;
  ASSERT_TRUE(other.OpenDatabase(catalogue::kNetworkDatabase, status)) << other.LastMessage();
  const auto names = MeterNames(other);
  if (step != ImportStep::Commit) {
    EXPECT_EQ(names, kMetersBefore);
  } else if (GetParam().hang == Hang::SilentRelay) {
    EXPECT_EQ(names, kMetersOfTheFile);
  } else {
    EXPECT_TRUE(names == kMetersBefore || names == kMetersOfTheFile);
  }
}

std::string ImportHangName(const ::testing::TestParamInfo<ImportHang>& info) {
  const char* steps[] = {"Begin", "Insert", "Commit"};
  return std::string(steps[static_cast<int>(info.param.step)]) +
         (info.param.hang == Hang::SilentRelay ? "SilentRelay" : "FrozenServer");
}

INSTANTIATE_TEST_SUITE_P(
    Db, DbImportHungTest,
    ::testing::Values(ImportHang{ImportStep::Begin, Hang::SilentRelay}, ImportHang{ImportStep::Begin, Hang::FrozenServer},
                      ImportHang{ImportStep::Insert, Hang::SilentRelay}, ImportHang{ImportStep::Insert, Hang::FrozenServer},
                      ImportHang{ImportStep::Commit, Hang::SilentRelay}, ImportHang{ImportStep::Commit, Hang::FrozenServer}),
    ImportHangName);

}  // namespace
