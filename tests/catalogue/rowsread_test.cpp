// Rows that a driver fetches from its server after the statement has
// returned (FreeTDS does), read through the driver stand-in of rowdriver.h
// from a server that stops half-way through a result. Every loader then
// fails as on a failed query, with what it fills as it was, never with the
// rows read so far, and the link is noted as lost; a server that hangs
// half-way through a row holds the read for the answer time only; a slow
// server that keeps answering is never cut.
#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/database.h"
#include "catalogue/meterlist.h"
#include "catalogue/parametertables.h"
#include "catalogue/tabs.h"
#include "catalogueenv.h"
#include "fakewindow.h"
#include "rowdriver.h"
#include "stillclock.h"

namespace {

namespace fs = std::filesystem;
using cataloguetest::RowServer;
using std::chrono::milliseconds;

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const auto& item : items) text += item + "\n";
  return text;
}

std::string GridText(const protocol::ParamGrid& grid) {
  std::vector<std::string> rows{std::to_string(grid.Rows()) + "x" + std::to_string(grid.Cols())};
  for (int r = 0; r < grid.Rows(); ++r) {
    std::string row;
    for (int c = 0; c < grid.Cols(); ++c) row += grid.TextMatrix(r, c) + "|";
    rows.push_back(row);
  }
  return Joined(rows);
}

// A network catalogue whose rows come from a row server, the main program's
// meter QM表 loaded into the grid, the catalogue tabs not yet shown.
struct RowCatalogue {
  RowCatalogue() {
    fs::copy_file(CATALOGUE_LOCAL_FILE, folder / "server.db");
    cataloguetest::WriteFile(folder / catalogue::kSetupFileName,
                             cataloguetest::RowServerSetupIni(server, folder / "server.db"));
    db.UseLinkTimes(cataloguetest::kRowLinkTimes);
    db.UseLinkClock(clock);
    std::string status;
    if (!db.OpenDatabase(catalogue::kNetworkDatabase, status)) throw std::runtime_error(db.LastMessage());
    cataloguetest::InsertMeter(db, 1, "QM表", "QM仪表协议", "110301", cataloguetest::NumberedParams(3));
    cataloguetest::InsertMeter(db, 2, "RTU表", "ModBus-RTU协议", "310201", cataloguetest::NumberedParams(20));
    cataloguetest::InsertMeter(db, 3, "RTU表2", "ModBus-RTU协议", "310201", cataloguetest::NumberedParams(5));
    for (int i = 1; i <= 3; ++i) {
      db.Execute(QStringLiteral("INSERT INTO 仪表_芯片 (芯片ID, 编号, 文件名, 功能简述) VALUES (?, ?, ?, ?)"),
                 {i, i == 1 ? QStringLiteral("110301") : QStringLiteral("310201"), QStringLiteral("CHIP%1.HEX").arg(i),
                  QStringLiteral("芯片%1").arg(i)});
      db.Execute(QStringLiteral("INSERT INTO 通讯_仿真 (协议, 仪表名称, 说明, 采集日期, 地址, 指令, 回送, 编码) "
                                "VALUES ('QM仪表协议', 'QM表', ?, '2024-05-01', 1, ' 40', ' 41', 11)"),
                 {QStringLiteral("SET%1").arg(i)});
    }
    controls.ConDataTypeList.List = catalogue::ReadDataTypeNames(db);
    if (!Choose("QM仪表协议")) throw std::runtime_error("QM表 does not load");
  }

  bool Choose(const std::string& protocol) {
    controls.ConCommTypeList = protocol;
    return catalogue::FillMeterList(db, w, controls);
  }
  bool Load(const std::string& meter) {
    w.ConMeterName = meter;
    return catalogue::ConMeterName_Click(db, w, controls);
  }
  // The grid and what a load sets beside it.
  std::string Loaded() const {
    return GridText(w.Grid) + w.MeterTypeCode + "|" + std::to_string(w.ProtocolCode) + "|" +
           controls.ConDataTypeList.Text + "|" + Joined(w.ConSendOutString0.List);
  }
  std::string Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return Joined(names);
  }

  QTemporaryDir dir;
  fs::path folder{dir.path().toStdString()};
  RowServer server;
  cataloguetest::StillClock clock;
  catalogue::Catalogue db{folder};
  testsupport::Bench bench;
  protocol::CommConnect& w = bench.w;
  catalogue::CatalogueControls controls;
  catalogue::CatalogueTabs tabs;
};

// One loader of rows: how long its result is, a call (whether it loaded),
// and all that it fills.
struct Loader {
  const char* name;
  int rows;
  std::function<bool(RowCatalogue&)> load;
  std::function<std::string(RowCatalogue&)> filled;
};

std::vector<Loader> Loaders() {
  const auto tab = [](int which) {
    return [which](RowCatalogue& c) {
      return catalogue::RefreshTabGrid(c.db, c.tabs, which) == catalogue::TabFollowUp::None;
    };
  };
  return {
      {"parameter grid", 20, [](RowCatalogue& c) { return c.Load("RTU表"); },
       [](RowCatalogue& c) { return c.Loaded(); }},
      {"meter list", 2, [](RowCatalogue& c) { return c.Choose("ModBus-RTU协议"); },
       [](RowCatalogue& c) { return Joined(c.controls.ConMeterNameList) + c.Loaded(); }},
      {"catalogue tab", 3, tab(catalogue::kTabCatalogue), [](RowCatalogue& c) { return GridText(c.tabs.Grid1); }},
      {"recorded sets tab", 3, tab(catalogue::kTabRecordedSets), [](RowCatalogue& c) { return GridText(c.tabs.Grid2); }},
      {"chip frame", 3, [](RowCatalogue& c) { return catalogue::ChipMenu_Click(c.db, c.tabs, 1); },
       [](RowCatalogue& c) {
         const auto& fields = c.tabs.ConCpuDataShow.ConCpudataCombo;
         return GridText(c.tabs.Grid3) + Joined({fields.begin(), fields.end()});
       }},
      {"protocol list", 14, [](RowCatalogue& c) { return !catalogue::ReadProtocolList(c.db).empty(); },
       [](RowCatalogue&) { return std::string(); }},
      {"data types", 13, [](RowCatalogue& c) { return !catalogue::ReadDataTypeNames(c.db).empty(); },
       [](RowCatalogue&) { return std::string(); }},
      {"grid layout", 10, [](RowCatalogue& c) { return !catalogue::ReadParamGridLayout(c.db).empty(); },
       [](RowCatalogue&) { return std::string(); }},
      {"address table", 20,
       [](RowCatalogue& c) {
         return catalogue::ExportExcel(c.db, "ModBus-RTU协议", "RTU表", catalogue::AddressTableKind::CurrentMeter).saved;
       },
       [](RowCatalogue& c) { return c.Files(); }},
      {"catalogue export", 28, [](RowCatalogue& c) { return catalogue::ExportCatalogue(c.db).written; },
       [](RowCatalogue& c) { return c.Files(); }},
  };
}

// A server that goes away half-way through a result: the loader fails and
// fills nothing; the next query opens the link again and loads.
TEST(RowsRead, ALoaderWhoseRowsStopHalfWayFailsAndFillsNothing) {
  for (const auto& loader : Loaders()) {
    SCOPED_TRACE(loader.name);
    RowCatalogue c;
    const std::string before = loader.filled(c);
    c.server.CutAtRow(loader.rows / 2 + 1, RowServer::Cut::Close);
    EXPECT_FALSE(loader.load(c));
    EXPECT_TRUE(c.server.CutMade()) << "the cut was not in this loader's rows";
    EXPECT_EQ(loader.filled(c), before);
    const auto note = catalogue::LinkLostNote(c.db);
    EXPECT_TRUE(note.starts_with("（网络数据库连接中断: ")) << note;

    EXPECT_TRUE(loader.load(c));
    EXPECT_EQ(catalogue::LinkLostNote(c.db), "");
  }
}

// A server that hangs half-way through a row's answer, with the link open:
// the read is cut after the answer time, the load fails as above, and the
// server rests before it is tried again.
TEST(RowsRead, ARowLeftHalfAnsweredEndsTheReadAfterTheAnswerTime) {
  RowCatalogue c;
  const std::string before = c.Loaded();
  c.server.CutAtRow(10, RowServer::Cut::HalfAnswer);
  EXPECT_FALSE(c.Load("RTU表"));
  EXPECT_EQ(c.Loaded(), before);
  // The note names the watch's cut: the driver alone would wait for good.
  EXPECT_EQ(catalogue::LinkLostNote(c.db), "（网络数据库连接中断: 服务器 2 秒没有应答）");
  // Within the rest no query waits for the server.
  EXPECT_FALSE(c.Load("RTU表"));
  EXPECT_EQ(c.Loaded(), before);

  c.server.CloseHeldLinks();
  // Only time ends the rest.
  c.clock.Advance(cataloguetest::kRowLinkTimes.rest);
  EXPECT_TRUE(c.Load("RTU表"));
  EXPECT_EQ(c.w.Grid.TextMatrix(20, 1), "P20");
  EXPECT_EQ(catalogue::LinkLostNote(c.db), "");
}

// The other side of the bound: a server that answers every row, however
// slowly, is read to the end, even when the whole read takes longer than
// the answer time.
TEST(RowsRead, ASlowServerThatAnswersEveryRowIsReadWhole) {
  RowCatalogue c;
  c.server.AnswerRowsAfter(milliseconds(150));
  // 20 rows at 150 ms: 3 s, longer than the answer time.
  EXPECT_TRUE(c.Load("RTU表"));
  EXPECT_EQ(c.w.Grid.TextMatrix(20, 1), "P20");
  EXPECT_EQ(catalogue::LinkLostNote(c.db), "");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  cataloguetest::RegisterRowDriver();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
