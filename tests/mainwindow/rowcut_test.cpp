// The real windows of both programs on a network catalogue whose driver
// fetches rows from its server after the statement has returned (the
// stand-in of rowdriver.h, as FreeTDS reads rows), against a server that
// stops half-way through a result. A choice or refresh whose rows stop
// coming is a failed load: the boxes, the option, the list, the grid, the
// tabs and the replay set name what was loaded before, the window says so as
// for a failed query, the status bar says the link is lost, and polling goes
// on under the shown meter.
#include <QLabel>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/database.h"
#include "catalogueenv.h"
#include "catalogueprograms.h"
#include "rowdriver.h"
#include "scratchdir.h"
#include "windowtesting.h"

namespace cycletest {
namespace {

namespace fs = std::filesystem;
using cataloguetest::RowServer;

constexpr std::string_view kReplayKept = "数据库无法访问,演示数据没有载入！";

// What a table runs on: a program, the catalogue file its server holds,
// and what is added to it.
struct Served {
  Program program;
  fs::path file;
  std::function<void(catalogue::Catalogue&)> more;
};

// The window of a program on a catalogue whose rows come from a row server.
class Bench : public ProgramWindow {
 public:
  explicit Bench(const Served& served)
      : ProgramWindow(served.program, cataloguetest::kRowLinkTimes, "rowcut") {
    const Program& program = served.program;
    const fs::path folder = scratch_.Path();
    fs::copy_file(served.file, folder / "server.db");
    cataloguetest::WriteFile(folder / catalogue::kSetupFileName,
                             cataloguetest::RowServerSetupIni(server, folder / "server.db"));
    {
      catalogue::Catalogue seed(folder, program.kind.localFileName);
      std::string status;
      if (!seed.OpenDatabase(catalogue::kNetworkDatabase, status)) throw std::runtime_error(seed.LastMessage());
      program.fill(seed);
      served.more(seed);
    }
    Start(folder);
  }
  // The window goes before its catalogue's folder and server.
  ~Bench() { window.reset(); }

  RowServer server;

 private:
  testsupport::ScratchDir scratch_{"rowcut-folder"};
};

// One row of the table: what the user does beforehand, the action whose
// rows are cut, at which row of its reads, and what the window says.
struct Row {
  const char* name;
  std::function<void(Bench&)> before;  // may be empty
  std::function<void(Bench&)> action;
  int cutAt;
  std::vector<std::string_view> said;
  std::optional<Shown> shownAfter;  // empty: as before the action
};

void RunRow(const Served& served, const Row& row) {
  SCOPED_TRACE(row.name);
  Bench b(served);
  if (row.before) row.before(b);
  const Shown shown = b.NowShown();
  const auto tabGrids = b.TabGrids();
  const auto replay = b.window->Cycle().Replay.ReplayRequests;

  b.Out();
  b.server.CutAtRow(row.cutAt, RowServer::Cut::Close);
  row.action(b);
  EXPECT_TRUE(b.server.CutMade()) << "the cut was not in the action's rows";
  EXPECT_EQ(b.MessagesWhileOut(), std::vector<std::string>(row.said.begin(), row.said.end()));
  b.ExpectShown(row.shownAfter.value_or(shown), "after the cut");
  EXPECT_EQ(b.TabGrids(), tabGrids);
  EXPECT_EQ(b.window->Cycle().Replay.ReplayRequests, replay);
  b.ExpectOutNoted("secret");
  // Polling goes on with the meter that is shown (a replay plays the set
  // loaded before, here none).
  if (!b.W().ConMyCommDriver) {
    b.Poll(false);
    EXPECT_NE(b.W().LogPane.find(row.shownAfter.value_or(shown).meter), std::string::npos)
        << b.W().LogPane.substr(0, 300);
  }
  b.Back();
}

// In replay, the set's own recorded exchanges of QM表2 (more than its five
// parameters, so that the cut falls in them).
void MoreRecordings(catalogue::Catalogue& db) {
  for (int i = 0; i < 7; ++i) AddRecording(db, "QM仪表协议", "QM表2", "SET1");
}

TEST(RowsCut, VelmoraKeepsWhatIsLoaded) {
  const Served served{Velmora(), CATALOGUE_LOCAL_FILE, MoreRecordings};
  const std::vector<Row> rows = {
      {"meter choice", {}, [](Bench& b) { b.ChooseMeter("QM表2"); }, 3, {kChoiceKept}, {}},
      {"protocol choice", {}, [](Bench& b) { b.ChooseProtocol("ModBus-RTU协议"); }, 10, {kChoiceKept}, {}},
      {"protocol option", {}, [](Bench& b) { b.TickOption(6); }, 10, {kChoiceKept}, {}},
      {"catalogue tab", {}, [](Bench& b) { b.ShowTab(2); }, 2, {kTabKept}, {}},
      {"recorded-set double-click", [](Bench& b) { b.ShowTab(3); }, [](Bench& b) { b.DoubleClickRow(2, 1); }, 3,
       {kChoiceKept}, {}},
      // The meter is chosen; the set loaded before stays for replay.
      {"recorded set in replay",
       [](Bench& b) {
         b.TickReplay();
         b.ShowTab(3);
       },
       [](Bench& b) { b.DoubleClickRow(2, 1); }, 7, {kReplayKept},
       Shown{"QM仪表协议", 0, {"QM表2"}, "QM表2", Params("Q", 5)}},
  };
  for (const Row& row : rows) RunRow(served, row);
}

// The edition's recorded exchanges of its first meter, for its replay.
void EditionRecordings(catalogue::Catalogue& db) {
  for (int i = 1; i <= 6; ++i)
    ASSERT_TRUE(db.Execute(QStringLiteral("INSERT INTO 通讯_仿真 (文件名, 地址, 指令, 回送, 仪表名称, 协议) "
                                          "VALUES ('CHIP', ?, ' 40', ' 41', 'QM-LD2', 'QM仪表协议')"),
                           {i}));
}

TEST(RowsCut, FluvenorKeepsWhatIsLoaded) {
  // The edition's catalogue with its two sample meters.
  const Served served{Fluvenor(), FLOWEDITION_SAMPLE_FILE, EditionRecordings};
  const std::vector<Row> rows = {
      {"meter choice", {}, [](Bench& b) { b.ChooseMeter("QM-LD2"); }, 3, {kChoiceKept}, {}},
      {"protocol option", {}, [](Bench& b) { b.TickOption(1); }, 3, {kChoiceKept}, {}},
      {"meter choice in replay", [](Bench& b) { b.TickReplay(); },
       [](Bench& b) { b.ChooseMeter("QM-LD2"); }, 3, {kChoiceKept}, {}},
  };
  for (const Row& row : rows) RunRow(served, row);
}

}  // namespace
}  // namespace cycletest

int main(int argc, char** argv) {
  cataloguetest::RegisterRowDriver();
  return cycletest::RunWindowTests(argc, argv);
}
