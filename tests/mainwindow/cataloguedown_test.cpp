// The real windows of both programs on a network catalogue (PostgreSQL
// through psqlODBC) that goes out while they run: the server stops, or a
// relay in front of it falls silent (it takes the requests and answers
// nothing), or its processes are frozen (SIGSTOP), or the relay drops the
// links and lets new ones log in and then answers nothing (a server whose
// sessions hang once set up, which a reopen meets inside the driver's
// connect). One table of what the user does then and what must stay: the
// protocol box, the ticked option, the meter list and box, the parameter
// grid, the exchanges polled, and what is stored (recordings and the
// settings at exit). Every action while the catalogue is out waits for a
// silent server once at most (the catalogue cuts the link after the answer
// or the login time, and the link then rests). A start-up against a server
// whose sessions hang opens the local catalogue after one such wait too.
#include <QLabel>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/database.h"
#include "catalogue/parameterfiles.h"
#include "catalogueenv.h"
#include "catalogueprograms.h"
#include "flowedition/flowcatalogue.h"
#include "mutelink.h"
#include "odbcdrivers.h"
#include "owncluster.h"
#include "scratchdir.h"
#include "windowtesting.h"

namespace cycletest {
namespace {

namespace fs = std::filesystem;

// Short times, so that a silent server costs the table seconds, not minutes.
constexpr catalogue::LinkTimes kTimes{std::chrono::seconds(2), std::chrono::seconds(2), std::chrono::seconds(2)};

constexpr std::string_view kRecordingStopped = "数据库无法保存采集的数据,数据采集已停止！";
constexpr std::string_view kRenameFailed = "数据库无法修改演示数据！";

// How the catalogue goes out.
enum class Outage {
  Stopped,         // the server stops: its connections close, new ones are refused
  Silent,          // a relay in front of it takes every request and answers nothing
  Frozen,          // its processes stand still (SIGSTOP): connections stay, nothing answers
  HungAfterLogin,  // the relay drops the links; new ones log in, then nothing answers
};

const char* OutageName(Outage outage) {
  switch (outage) {
    case Outage::Stopped:
      return "Stopped";
    case Outage::Silent:
      return "Silent";
    case Outage::Frozen:
      return "Frozen";
    default:
      return "HungAfterLogin";
  }
}

// The window of `program` over a catalogue of its own on the test's cluster,
// reached through a relay; the line is fake.
class Bench : public ProgramWindow {
 public:
  // `outAtStart`: the catalogue is out before the window starts.
  Bench(const Program& program, Outage outage, cataloguetest::OwnCluster& cluster, bool outAtStart = false)
      : ProgramWindow(program, kTimes, "cataloguedown"),
        outage_(outage),
        cluster_(cluster),
        relay_(std::stoi(cluster.Server().port)),
        folder_(program.kind, cluster.Server()) {
    folder_.ReachServerAt(relay_.Port());
    {
      catalogue::Catalogue seed(folder_.Path(), program.kind.localFileName);
      std::string status;
      if (!seed.OpenDatabase(catalogue::kNetworkDatabase, status)) throw std::runtime_error(seed.LastMessage());
      program.fill(seed);
    }
    // The local catalogue that a start-up without the server falls back to.
    fs::copy_file(program.kind.localFile, folder_.Path() / program.kind.localFileName);
    if (outAtStart) GoOut();
    Start(folder_.Path());
  }
  ~Bench() {
    window.reset();
    // The catalogue is dropped over a connection that must be answered.
    if (IsOut()) Return();
  }

  void GoOut() {
    Out();
    if (outage_ == Outage::Stopped) cluster_.Stop();
    else if (outage_ == Outage::Silent) relay_.Mute();
    else if (outage_ == Outage::HungAfterLogin) relay_.AnswerLoginsOnly();
    else cluster_.Freeze();
  }
  // The server answers again. A link lost to a silent server (or a reopen
  // that took long on a loaded machine) rests its time first: the link's
  // clock moves past it.
  void Return() {
    Back();
    if (outage_ == Outage::Stopped) cluster_.Start();
    else if (outage_ == Outage::Frozen) cluster_.Thaw();
    else relay_.Open();
    linkClock.Advance(kTimes.rest);
  }
  void ExpectOutNoted() { ProgramWindow::ExpectOutNoted(cluster_.Server().password); }
  // A file of the program folder, for the import to read.
  void WriteFile(std::string_view name, const std::string& bytes) { cataloguetest::WriteFile(folder_.Path() / name, bytes); }
  void Import() {
    prompts.answerYes = true;
    Act([&] { Find<QAction>("Toolbar1_2")->trigger(); });
    prompts.answerYes = false;
  }

 private:
  const Outage outage_;
  cataloguetest::OwnCluster& cluster_;
  cataloguetest::MuteLink relay_;
  cataloguetest::CatalogueFolder folder_;
};

// One row of the table: what the user does while the catalogue is out, what
// he does once it answers again, and what must stand afterwards.
struct Row {
  const char* name;
  std::function<void(Bench&)> beforeOut;  // may be empty
  std::function<void(Bench&)> whileOut;
  std::vector<std::string_view> said;     // the messages while out, in order
  std::function<void(Bench&)> back;       // may be empty: the user does nothing
  std::optional<Shown> shownAfter;        // empty: as at start
  std::vector<Recorded> recorded;         // rows stored besides those at start
  std::string settingsAtExit;             // "SoftSeting" after the window closed
  bool closeWhileOut = false;
};

std::vector<Row> VelmoraTable() {
  const Shown rtu{"ModBus-RTU协议", 6, {"RTU表"}, "RTU表", Params("P", 20)};
  const Shown qm2{"QM仪表协议", 0, {"QM表", "QM表2"}, "QM表2", Params("Q", 5)};
  const Shown recordedQm2{"QM仪表协议", 0, {"QM表2"}, "QM表2", Params("Q", 5)};
  return {
      {"meter choice", {}, [](Bench& b) { b.ChooseMeter("QM表2"); }, {kChoiceKept}, {}, {}, {}, "1000 1 16 0 0 0"},
      {"protocol choice", {}, [](Bench& b) { b.ChooseProtocol("ModBus-RTU协议"); }, {kChoiceKept}, {}, {}, {},
       "1000 1 16 0 0 0"},
      {"protocol option", {}, [](Bench& b) { b.TickOption(6); }, {kChoiceKept}, {}, {}, {}, "1000 1 16 0 0 0"},
      {"same protocol again after return", {}, [](Bench& b) { b.ChooseProtocol("ModBus-RTU协议"); }, {kChoiceKept},
       [](Bench& b) { b.ChooseProtocol("ModBus-RTU协议"); }, rtu, {}, "1000 1 16 6 0 0"},
      {"same meter again after return", {}, [](Bench& b) { b.ChooseMeter("QM表2"); }, {kChoiceKept},
       [](Bench& b) { b.ChooseMeter("QM表2"); }, qm2, {}, "1000 1 16 0 1 0"},
      {"catalogue row double-click", [](Bench& b) { b.ShowTab(2); }, [](Bench& b) { b.DoubleClickRow(1, 3); },
       {kChoiceKept}, [](Bench& b) { b.DoubleClickRow(1, 3); }, rtu, {}, "1000 1 16 6 0 0"},
      {"recorded-set double-click", [](Bench& b) { b.ShowTab(3); }, [](Bench& b) { b.DoubleClickRow(2, 1); },
       {kChoiceKept}, [](Bench& b) { b.DoubleClickRow(2, 1); }, recordedQm2, {}, "1000 1 16 0 0 0"},
      {"tab refresh",
       [](Bench& b) {
         b.ShowTab(2);
         b.ShowTab(3);
         b.ShowTab(0);
       },
       [](Bench& b) {
         b.ShowTab(2);
         b.ShowTab(3);
       },
       {kTabKept, kTabKept}, {}, {}, {}, "1000 1 16 0 0 0"},
      {"recorded-set rename refused", [](Bench& b) { b.ShowTab(3); },
       [](Bench& b) {
         b.prompts.typed = {"新名称"};
         b.RightClickRow(2, 1, QStringLiteral("更改名称"));
       },
       {kRenameFailed}, {}, {}, {}, "1000 1 16 0 0 0"},
      {"recording", {},
       [](Bench& b) {
         b.ChooseMeter("QM表2");
         b.TickRecording();
         b.Poll(true);
       },
       {kChoiceKept, kRecordingStopped},
       [](Bench& b) {
         b.TickRecording();
         b.Poll(true);
       },
       {}, {{"QM表", "QM仪表协议"}}, "1000 1 16 0 0 0"},
      {"settings at exit", {},
       [](Bench& b) {
         b.ChooseMeter("QM表2");
         b.ChooseProtocol("ModBus-RTU协议");
       },
       {kChoiceKept, kChoiceKept}, {}, {}, {}, "1000 1 16 0 0 0", true},
  };
}

std::vector<Row> FluvenorTable() {
  const Shown rtu{"ModBus-RTU协议", 1, {"MR-500 电磁流量计"}, "MR-500 电磁流量计",
                  {"瞬时流量", "累积流量", "仪表地址", "流量量程"}};
  const Shown qm2{"QM仪表协议", 0, {"QM-LD 智能流量积算仪", "QM-LD2"}, "QM-LD2", Params("Q", 5)};
  return {
      {"meter choice", {}, [](Bench& b) { b.ChooseMeter("QM-LD2"); }, {kChoiceKept}, {}, {}, {}, "1000 1 16 0 0 0"},
      {"protocol option", {}, [](Bench& b) { b.TickOption(1); }, {kChoiceKept}, {}, {}, {}, "1000 1 16 0 0 0"},
      {"same option again after return", {}, [](Bench& b) { b.TickOption(1); }, {kChoiceKept},
       [](Bench& b) { b.TickOption(1); }, rtu, {}, "1000 1 16 1 0 0"},
      {"same meter again after return", {}, [](Bench& b) { b.ChooseMeter("QM-LD2"); }, {kChoiceKept},
       [](Bench& b) { b.ChooseMeter("QM-LD2"); }, qm2, {}, "1000 1 16 0 1 0"},
      // The edition's recording fails without a word and stays ticked; ticked
      // again, it records the next request afresh.
      {"recording", {},
       [](Bench& b) {
         b.ChooseMeter("QM-LD2");
         b.TickRecording();
         b.Poll(true);
       },
       {kChoiceKept},
       [](Bench& b) {
         b.TickRecording();
         b.TickRecording();
         b.Poll(true);
       },
       {}, {{"QM-LD 智能流量积算仪", "QM仪表协议"}}, "1000 1 16 0 0 0"},
      {"settings at exit", {},
       [](Bench& b) {
         b.ChooseMeter("QM-LD2");
         b.TickOption(1);
       },
       {kChoiceKept, kChoiceKept}, {}, {}, {}, "1000 1 16 0 0 0", true},
  };
}

void RunRow(const Program& program, const Row& row, Outage outage, cataloguetest::OwnCluster& cluster) {
  SCOPED_TRACE(row.name);
  Bench b(program, outage, cluster);
  b.ExpectShown(program.atStart, "at start");
  if (row.beforeOut) row.beforeOut(b);
  const auto tabGrids = b.TabGrids();

  b.GoOut();
  row.whileOut(b);
  EXPECT_EQ(b.MessagesWhileOut(), std::vector<std::string>(row.said.begin(), row.said.end()));
  b.ExpectShown(program.atStart, "while out");
  EXPECT_EQ(b.TabGrids(), tabGrids);
  b.ExpectOutNoted();

  if (row.closeWhileOut) {
    b.Close();
  } else {
    // Polling goes on with the meter that is shown, under its name.
    b.Poll(false);
    EXPECT_TRUE(program.logNames(b.W().LogPane, program.atStart.meter)) << b.W().LogPane.substr(0, 300);
  }

  b.Return();
  if (!row.closeWhileOut) {
    if (row.back) row.back(b);
    b.ExpectShown(row.shownAfter.value_or(program.atStart), "after the return");
    b.Close();
  }
  EXPECT_EQ(b.StoredSettings(), row.settingsAtExit);
  auto recorded = program.recordedAtStart;
  recorded.insert(recorded.end(), row.recorded.begin(), row.recorded.end());
  EXPECT_EQ(b.Recordings(), recorded);
}

struct Case {
  bool fluvenor;
  Outage outage;
};

// Action while the server is out -> what must stay: one table per program,
// each run against every kind of outage on a cluster of the test's own.
class CatalogueOut : public testing::TestWithParam<Case> {};

TEST_P(CatalogueOut, TheWindowKeepsWhatItShowsAndStoresOnlyWhatItPolls) {
  const Program program = GetParam().fluvenor ? Fluvenor() : Velmora();
  cataloguetest::OwnCluster cluster;
  for (const Row& row : GetParam().fluvenor ? FluvenorTable() : VelmoraTable())
    RunRow(program, row, GetParam().outage, cluster);
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (bool fluvenor : {false, true})
    for (Outage outage : {Outage::Stopped, Outage::Silent, Outage::Frozen, Outage::HungAfterLogin})
      cases.push_back({fluvenor, outage});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, CatalogueOut, testing::ValuesIn(Cases()), [](const auto& info) {
  return std::string(info.param.fluvenor ? "Fluvenor" : "Velmora") + OutageName(info.param.outage);
});

// After an import that stored, the window names the catalogue as it now
// stands: the protocol's meter list and the grid of its first meter are
// read again, and no meter of the old catalogue stays listed.
class CatalogueImported : public testing::TestWithParam<bool> {};

TEST_P(CatalogueImported, TheListAndTheGridNameTheImportedCatalogue) {
  const bool fluvenor = GetParam();
  const Program program = fluvenor ? Fluvenor() : Velmora();
  cataloguetest::OwnCluster cluster;
  Bench b(program, Outage::Silent, cluster);
  b.ExpectShown(program.atStart, "at start");
  if (fluvenor)
    b.WriteFile(flowedition::kLibraryFileName,
                "DEVICE FLOW1\r\nTYPE 300\r\n001  MODEL  2008  0  R\r\n002  DOT  1020  0  RW\r\nEND\r\nDEVICE   END\r\n");
  else
    b.WriteFile(catalogue::kLibraryFileName,
                "Device  TC100\r\nType    110101\r\n001  PV 2A01 1 R\r\n002  SV 2A02 1 RW 0 100\r\nEND\r\nDEVICE   END\r\n");
  b.Import();
  ASSERT_FALSE(b.prompts.messages.empty());
  EXPECT_EQ(b.prompts.messages.back(), "数据库重置完毕！");
  const Shown imported = fluvenor ? Shown{"QM仪表协议", 0, {"FLOW1"}, "FLOW1", {"MODEL", "DOT"}}
                                  : Shown{"QM仪表协议", 0, {"TC100"}, "TC100", {"PV", "SV"}};
  b.ExpectShown(imported, "after the import");
}

INSTANTIATE_TEST_SUITE_P(Programs, CatalogueImported, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Fluvenor" : "Velmora"; });

// Start-up against a server whose sessions hang once set up: the connect,
// logged in, waits on the driver's own queries. The window starts after
// that one wait on the local catalogue and says why in the status bar.
class CatalogueHungAtStart : public testing::TestWithParam<bool> {};

TEST_P(CatalogueHungAtStart, TheLocalCatalogueOpensAfterTheLoginTime) {
  const Program program = GetParam() ? Fluvenor() : Velmora();
  cataloguetest::OwnCluster cluster;
  Bench b(program, Outage::HungAfterLogin, cluster, true);
  const std::string panel = b.Find<QLabel>("StatusBar1_1")->text().toStdString();
  EXPECT_TRUE(panel.starts_with("Norvikon    本地数据库（无法连接网络数据库 127.0.0.1,")) << panel;
  EXPECT_TRUE(panel.ends_with(": 服务器 2 秒没有应答）")) << panel;
  EXPECT_EQ(panel.find(cluster.Server().password), std::string::npos) << panel;
  // The local catalogue's protocols are listed.
  EXPECT_EQ(b.NowShown().protocol, "QM仪表协议");
}

INSTANTIATE_TEST_SUITE_P(Programs, CatalogueHungAtStart, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Fluvenor" : "Velmora"; });

}  // namespace
}  // namespace cycletest

int main(int argc, char** argv) {
  const testsupport::ScratchDir odbc("odbc");
  cataloguetest::RegisterDriversWithoutLogs(odbc.Path());
  return cycletest::RunWindowTests(argc, argv);
}
