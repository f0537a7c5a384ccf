// The real windows of both programs on a network catalogue (PostgreSQL
// through psqlODBC) that goes out while they run: the server stops, or a
// relay in front of it falls silent (it takes the requests and answers
// nothing), or its processes are frozen (SIGSTOP). One table of what the
// user does then and what must stay: the protocol box, the ticked option,
// the meter list and box, the parameter grid, the exchanges polled, and what
// is stored (recordings and the settings at exit). Every action while the
// catalogue is out is timed: against a silent server it must be back within
// the catalogue's bound.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QRadioButton>
#include <QSettings>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/database.h"
#include "catalogueenv.h"
#include "fakes.h"
#include "flowedition/fluvenoredition.h"
#include "mainwindow/storedsettings.h"
#include "mutelink.h"
#include "odbcdrivers.h"
#include "owncluster.h"
#include "scratchdir.h"
#include "windowtesting.h"

namespace cycletest {
namespace {

namespace fs = std::filesystem;
using mainwindow::CommConnectWindow;
using std::chrono::milliseconds;

// Short times, so that a silent server costs the table seconds, not minutes.
constexpr catalogue::LinkTimes kTimes{std::chrono::seconds(2), std::chrono::seconds(2), std::chrono::seconds(2)};
// An action that meets a silent server is back by then: the answer or the
// login time, and as much again for a loaded machine.
constexpr milliseconds kBound = kTimes.answer + kTimes.login;

constexpr std::string_view kChoiceKept = "数据库无法访问,仪表没有改变！";
constexpr std::string_view kTabKept = "数据库无法访问,表格没有刷新！";
constexpr std::string_view kRecordingStopped = "数据库无法保存采集的数据,数据采集已停止！";
constexpr std::string_view kRenameFailed = "数据库无法修改演示数据！";

// How the catalogue goes out.
enum class Outage {
  Stopped,  // the server stops: its connections close, new ones are refused
  Silent,   // a relay in front of it takes every request and answers nothing
  Frozen,   // its processes stand still (SIGSTOP): connections stay, nothing answers
};

const char* OutageName(Outage outage) {
  switch (outage) {
    case Outage::Stopped:
      return "Stopped";
    case Outage::Silent:
      return "Silent";
    default:
      return "Frozen";
  }
}

// What the window names: the protocol box and ticked option, the meter list
// and box, and the grid's parameter names.
struct Shown {
  std::string protocol;
  int option = 0;
  std::vector<std::string> meters;
  std::string meter;
  std::vector<std::string> params;
};

// A recording row of 通讯_仿真: the meter and protocol it names.
struct Recorded {
  std::string meter;
  std::string protocol;
  bool operator==(const Recorded&) const = default;
};

// One program, its catalogue on the server, and its window on a fake line.
struct Program {
  const mainwindow::WindowEdition* edition;
  cataloguetest::CatalogueKind kind;
  std::function<void(catalogue::Catalogue&)> fill;  // meters and recordings
  std::string softSetting;                           // the stored settings at start
  Shown atStart;
  // Whether the log's head of an exchange names `meter`.
  std::function<bool(const std::string& log, const std::string& meter)> logNames;
  std::vector<Recorded> recordedAtStart;
};

std::vector<std::string> Params(const char* prefix, int n) {
  std::vector<std::string> names;
  for (int i = 1; i <= n; ++i) names.push_back(prefix + std::to_string(i));
  return names;
}

void AddRecording(catalogue::Catalogue& db, const char* protocol, const char* meter, const char* text) {
  ASSERT_TRUE(db.Execute(QStringLiteral("INSERT INTO 通讯_仿真 (协议, 仪表名称, 说明, 采集日期, 地址, 指令, 回送, 编码) "
                                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                         {QString::fromUtf8(protocol), QString::fromUtf8(meter), QString::fromUtf8(text),
                          QStringLiteral("2024-05-01"), 1, QStringLiteral(" 40 30 31 52 44 0D"),
                          QStringLiteral(" 40 30 31 0D"), 11}));
}

Program Velmora() {
  Program p;
  p.edition = &mainwindow::VelmoraEdition();
  p.kind = cataloguetest::MainCatalogue();
  p.fill = [](catalogue::Catalogue& db) {
    using cataloguetest::Param;
    std::vector<Param> q;
    for (const auto& name : Params("Q", 5)) q.push_back({name});
    std::vector<Param> p3;
    for (const auto& name : Params("P", 3)) p3.push_back({name});
    cataloguetest::InsertMeter(db, 1, "QM表", "QM仪表协议", "110301", p3);
    cataloguetest::InsertMeter(db, 2, "QM表2", "QM仪表协议", "110301", q);
    cataloguetest::InsertMeter(db, 3, "RTU表", "ModBus-RTU协议", "310201", cataloguetest::NumberedParams(20));
    AddRecording(db, "QM仪表协议", "QM表2", "SET1");
  };
  p.softSetting = "1000 1 16 0 0 0";
  p.atStart = {"QM仪表协议", 0, {"QM表", "QM表2"}, "QM表", Params("P", 3)};
  p.logNames = [](const std::string& log, const std::string& meter) {
    return log.find("次, 向 " + meter + " 发送: ") != std::string::npos;
  };
  p.recordedAtStart = {{"QM表2", "QM仪表协议"}};
  return p;
}

Program Fluvenor() {
  const fs::path base = CATALOGUE_SCHEMA_DIR;
  const fs::path own = FLOWEDITION_SCHEMA_DIR;
  Program p;
  p.edition = &flowedition::FluvenorEdition();
  p.kind = {FLOWEDITION_BLANK_FILE, "Velmora.mdb",
            {base / "base_postgresql.sql", own / "postgresql.sql", base / "base_seed.sql", own / "seed.sql",
             own / "sample.sql"}};
  p.fill = [](catalogue::Catalogue& db) {
    // A second meter of the first option beside the two samples.
    ASSERT_TRUE(db.Execute(QStringLiteral("INSERT INTO 仪表_名称 (仪表ID, 仪表名称, 编号, 协议) VALUES (3, ?, ?, ?)"),
                           {QStringLiteral("QM-LD2"), QStringLiteral("300"), QStringLiteral("QM仪表协议")}));
    for (int i = 1; i <= 5; ++i)
      ASSERT_TRUE(db.Execute(QStringLiteral("INSERT INTO 仪表_参数 (ID, 仪表ID, 参数名称, 位数, 参数地址, 小数点, 属性, "
                                            "下限值, 上限值) VALUES (?, 3, ?, '2', '00' || ?, '0', 'RW', '0', '9999')"),
                             {20 + i, QStringLiteral("Q%1").arg(i), QString::number(i)}));
  };
  p.softSetting = "1000 1 16 0 0 0";
  p.atStart = {"QM仪表协议",
               0,
               {"QM-LD 智能流量积算仪", "QM-LD2"},
               "QM-LD 智能流量积算仪",
               {"仪表型号", "小数点位数", "流量量程", "报警上限", "仪表系数", "瞬时流量", "流体温度"}};
  p.logNames = [](const std::string& log, const std::string& meter) {
    return log.find("次 通讯,仪表名称: " + meter + "  发送指令: ") != std::string::npos;
  };
  return p;
}

// The window of `program` over a catalogue of its own on the test's cluster,
// reached through a relay; the line is fake.
class Bench {
 public:
  Bench(const Program& program, Outage outage, cataloguetest::OwnCluster& cluster)
      : program_(program),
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
    store_ = std::make_unique<QSettings>(QString::fromStdString((scratch_.Path() / "settings.ini").string()),
                                         QSettings::IniFormat);
    store_->setValue("SystemSetting/SoftSeting", QString::fromStdString(program.softSetting));
    settings_ = std::make_unique<mainwindow::StoredSettings>(*store_);
    mainwindow::WindowSetup setup;
    setup.programFolder = folder_.Path();
    setup.settings = settings_.get();
    setup.prompts = &prompts;
    setup.lockFile = scratch_.Path() / "program.lock";
    setup.version = {10, 7, 1};
    setup.edition = program.edition;
    setup.link = &line_.link;
    setup.timers = &line_.timers;
    setup.linkTimes = &kTimes;
    window = std::make_unique<CommConnectWindow>(setup);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()) || !window->Form_Activate())
      throw std::runtime_error("the window did not start");
  }
  ~Bench() {
    window.reset();
    // The catalogue is dropped over a connection that must be answered.
    if (out_) Return();
  }
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  protocol::CommConnect& W() { return window->Cycle().State(); }
  template <typename C>
  C* Find(const QString& name) { return Control<C>(*window, name); }
  QTableView* Grid(int index) { return Find<QTableView>(QStringLiteral("MSHFlexGrid1_%1").arg(index)); }

  void GoOut() {
    out_ = true;
    messagesBefore_ = prompts.messages.size();
    if (outage_ == Outage::Stopped) cluster_.Stop();
    else if (outage_ == Outage::Silent) relay_.Mute();
    else cluster_.Freeze();
  }
  // The server answers again. A link lost to a silent server (or a reopen
  // that took long on a loaded machine) rests its time first, which only
  // time ends.
  void Return() {
    out_ = false;
    if (outage_ == Outage::Stopped) cluster_.Start();
    else if (outage_ == Outage::Silent) relay_.Open();
    else cluster_.Thaw();
    std::this_thread::sleep_for(kTimes.rest + milliseconds(500));
  }
  // Runs one action of the user; while the catalogue is out it must not
  // hold the window past the bound (the action returns to the event loop).
  void Act(const std::function<void()>& action) {
    const auto start = std::chrono::steady_clock::now();
    action();
    const auto held = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
    if (out_) {
      EXPECT_LT(held, kBound) << "the window was held " << held.count() << " ms";
    }
  }
  // What was said since the catalogue went out.
  std::vector<std::string> MessagesWhileOut() const {
    return {prompts.messages.begin() + static_cast<std::ptrdiff_t>(messagesBefore_), prompts.messages.end()};
  }

  // --- the user's actions, each timed -------------------------------------------
  void ChooseProtocol(const std::string& name) { Act([&] { Choose(Find<QComboBox>("ConCommTypeList"), name); }); }
  void ChooseMeter(const std::string& name) { Act([&] { Choose(Find<QComboBox>("ConMeterName0"), name); }); }
  void TickOption(int option) {
    Act([&] { Find<QRadioButton>(QStringLiteral("ConMeterType%1").arg(option))->click(); });
  }
  void ShowTab(int tab) { Act([&] { Find<QTabWidget>("SSTab2")->setCurrentIndex(tab); }); }
  void RightClickRow(int grid, int row, const QString& item) {
    prompts.pick = item;
    QTableView* view = Grid(grid);
    const QModelIndex cell = view->model()->index(row - 1, 2);
    view->setCurrentIndex(cell);
    const QPoint inside = view->visualRect(cell).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, inside, view->viewport()->mapToGlobal(inside));
    Act([&] { QApplication::sendEvent(view->viewport(), &event); });
  }
  void DoubleClickRow(int grid, int row) { Act([&] { DoubleClickCell(Grid(grid), row, 2); }); }
  void TickRecording() { Act([&] { Find<QCheckBox>("ConSaveData")->click(); }); }
  void Close() { Act([&] { window->close(); }); }
  // Polls until one more exchange has ended, answered by the meter when
  // `answered`. The line's clock is the test's: only the window's own work
  // is timed.
  void Poll(bool answered) {
    auto& w = W();
    line_.link.meter = answered ? Meter([](const protocol::Bytes&, const mainwindow::PortSettings&) {
      return std::vector<Piece>{{20, {'@', '0', '1', '1', '2', '3', '4', '\r'}}};
    })
                                : Meter();
    const auto until = w.CommCount + 1;
    auto* run = Find<QAction>("Toolbar1_4");
    Act([&] { run->trigger(); });
    Act([&] {
      EXPECT_TRUE(line_.clock.AdvanceUntil([&] { return w.CommCount >= until && w.CommState == protocol::kCommNextPoll; }))
          << w.LogPane.substr(0, 300);
    });
    if (run->text() == QStringLiteral("停止通讯")) run->trigger();
    line_.clock.Advance(2000);
  }

  // --- what the window names ------------------------------------------------------
  Shown NowShown() {
    Shown s;
    s.protocol = StdText(Find<QComboBox>("ConCommTypeList")->currentText());
    s.option = -1;
    for (int i = 0; i < program_.edition->protocolOptions; ++i)
      if (Find<QRadioButton>(QStringLiteral("ConMeterType%1").arg(i))->isChecked()) s.option = i;
    auto* meters = Find<QComboBox>("ConMeterName0");
    for (int i = 0; i < meters->count(); ++i) s.meters.push_back(StdText(meters->itemText(i)));
    s.meter = StdText(meters->currentText());
    QTableView* grid = Grid(0);
    for (int r = 1; r <= grid->model()->rowCount(); ++r) {
      const std::string name = StdText(Cell(grid, r, 1));
      if (name.empty()) break;
      s.params.push_back(name);
    }
    return s;
  }
  void ExpectShown(const Shown& expected, const char* when) {
    SCOPED_TRACE(when);
    const Shown now = NowShown();
    EXPECT_EQ(now.protocol, expected.protocol);
    EXPECT_EQ(now.option, expected.option);
    EXPECT_EQ(now.meters, expected.meters);
    EXPECT_EQ(now.meter, expected.meter);
    EXPECT_EQ(now.params, expected.params);
  }
  // The status panel says why the catalogue is out, its tooltip the whole
  // of it, and neither the password.
  void ExpectOutNoted() {
    auto* panel = Find<QLabel>("StatusBar1_1");
    const std::string text = StdText(panel->text());
    EXPECT_NE(text.find("（网络数据库连接中断: "), std::string::npos) << text;
    const std::string tip = StdText(panel->toolTip());
    EXPECT_NE(tip.find(text), std::string::npos) << tip;
    for (const auto& said : {text, tip})
      EXPECT_EQ(said.find(cluster_.Server().password), std::string::npos) << said;
  }

  // Every cell of the catalogue tabs' grids.
  std::vector<std::string> TabGrids() {
    std::vector<std::string> cells;
    for (int index : {1, 2}) {
      QAbstractItemModel* model = Grid(index)->model();
      for (int r = 0; r < model->rowCount(); ++r)
        for (int c = 0; c < model->columnCount(); ++c) cells.push_back(StdText(model->index(r, c).data().toString()));
      cells.emplace_back("|");
    }
    return cells;
  }

  // --- what is stored ------------------------------------------------------------------
  std::vector<Recorded> Recordings() {
    catalogue::Catalogue db(folder_.Path(), program_.kind.localFileName);
    std::string status;
    EXPECT_TRUE(db.OpenDatabase(catalogue::kNetworkDatabase, status)) << db.LastMessage();
    std::vector<Recorded> rows;
    if (auto q = db.Run(QStringLiteral("SELECT 仪表名称, 协议 FROM 通讯_仿真 ORDER BY ID")))
      while (q->next()) rows.push_back({catalogue::FieldText(*q, 0), catalogue::FieldText(*q, 1)});
    return rows;
  }
  std::string StoredSettings() { return store_->value("SystemSetting/SoftSeting").toString().toStdString(); }

  ScriptedPrompts prompts;
  std::unique_ptr<CommConnectWindow> window;

 private:
  static void Choose(QComboBox* box, const std::string& text) {
    const int index = box->findText(QText(text));
    ASSERT_GE(index, 0) << text;
    box->setCurrentIndex(index);
    emit box->activated(index);
  }
  static std::string StdText(const QString& text) { return text.toStdString(); }
  static QString QText(const std::string& text) { return QString::fromStdString(text); }

  const Program& program_;
  const Outage outage_;
  testsupport::ScratchDir scratch_{"cataloguedown"};
  cataloguetest::OwnCluster& cluster_;
  cataloguetest::MuteLink relay_;
  cataloguetest::CatalogueFolder folder_;
  std::unique_ptr<QSettings> store_;
  std::unique_ptr<mainwindow::StoredSettings> settings_;
  struct {
    FakeClock clock;
    FakeTimers timers{clock};
    FakeLink link{clock};
  } line_;
  bool out_ = false;
  std::size_t messagesBefore_ = 0;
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
    for (Outage outage : {Outage::Stopped, Outage::Silent, Outage::Frozen}) cases.push_back({fluvenor, outage});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, CatalogueOut, testing::ValuesIn(Cases()), [](const auto& info) {
  return std::string(info.param.fluvenor ? "Fluvenor" : "Velmora") + OutageName(info.param.outage);
});

}  // namespace
}  // namespace cycletest

int main(int argc, char** argv) {
  const testsupport::ScratchDir odbc("odbc");
  cataloguetest::RegisterDriversWithoutLogs(odbc.Path());
  return cycletest::RunWindowTests(argc, argv);
}
