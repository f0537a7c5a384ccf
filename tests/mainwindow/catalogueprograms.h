// Both programs' real windows on a network catalogue, for the suites that
// take that catalogue away while the window runs: the programs with the
// meters and recordings their catalogue holds and what the window shows at
// start, and the window of one program on a program folder, its line
// fake, with the user's actions (each timed against the catalogue's bound
// while the catalogue is out) and what the window names and stores.
#pragma once

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QRadioButton>
#include <QSettings>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue/database.h"
#include "catalogueenv.h"
#include "fakes.h"
#include "flowedition/fluvenoredition.h"
#include "mainwindow/storedsettings.h"
#include "scratchdir.h"
#include "stillclock.h"
#include "windowtesting.h"

namespace cycletest {

inline constexpr std::string_view kChoiceKept = "数据库无法访问,仪表没有改变！";
inline constexpr std::string_view kTabKept = "数据库无法访问,表格没有刷新！";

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

inline std::vector<std::string> Params(const char* prefix, int n) {
  std::vector<std::string> names;
  for (int i = 1; i <= n; ++i) names.push_back(prefix + std::to_string(i));
  return names;
}

inline void AddRecording(catalogue::Catalogue& db, const char* protocol, const char* meter, const char* text) {
  ASSERT_TRUE(db.Execute(QStringLiteral("INSERT INTO 通讯_仿真 (协议, 仪表名称, 说明, 采集日期, 地址, 指令, 回送, 编码) "
                                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                         {QString::fromUtf8(protocol), QString::fromUtf8(meter), QString::fromUtf8(text),
                          QStringLiteral("2024-05-01"), 1, QStringLiteral(" 40 30 31 52 44 0D"),
                          QStringLiteral(" 40 30 31 0D"), 11}));
}

inline Program Velmora() {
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

inline Program Fluvenor() {
  const std::filesystem::path base = CATALOGUE_SCHEMA_DIR;
  const std::filesystem::path own = FLOWEDITION_SCHEMA_DIR;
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

// The catalogue's trace says each time it cuts the link of a server that
// has gone silent (a statement left unanswered, or a connect that hears
// nothing): each cut ends a wait of the answer or the login time. Counted
// from any thread while a counter lives.
class SilenceCuts {
 public:
  SilenceCuts() {
    if (users_++ > 0) return;
    QLoggingCategory::setFilterRules(QStringLiteral("catalogue.warning=true"));
    previous_ = qInstallMessageHandler(&Count);
  }
  ~SilenceCuts() {
    if (--users_ > 0) return;
    qInstallMessageHandler(previous_);
    QLoggingCategory::setFilterRules(QString());
  }
  SilenceCuts(const SilenceCuts&) = delete;
  SilenceCuts& operator=(const SilenceCuts&) = delete;
  int Seen() const { return cuts_.load(); }

 private:
  static void Count(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (qstrcmp(context.category, "catalogue") == 0 && text.contains(QLatin1String("link is cut"))) ++cuts_;
    if (previous_) previous_(type, context, text);
  }
  static inline std::atomic<int> cuts_{0};
  static inline QtMessageHandler previous_ = nullptr;
  static inline int users_ = 0;  // the test's thread only
};

// The window of a program on the catalogue of a program folder; the line is
// fake. While the catalogue is out (Out), every action of the user must
// return to the event loop after one wait for the server at most: a silent
// server holds it for the answer or the login time once, then the link rests.
class ProgramWindow {
 public:
  ProgramWindow(const Program& program, const catalogue::LinkTimes& times, const char* scratchName)
      : program_(program), times_(times), scratch_(scratchName) {}
  // The window goes first: it uses the line and its lock file.
  ~ProgramWindow() { window.reset(); }
  ProgramWindow(const ProgramWindow&) = delete;
  ProgramWindow& operator=(const ProgramWindow&) = delete;

  // Starts the window on `folder`, with the stored settings of the program.
  void Start(const std::filesystem::path& folder) {
    folder_ = folder;
    store_ = std::make_unique<QSettings>(QString::fromStdString((scratch_.Path() / "settings.ini").string()),
                                         QSettings::IniFormat);
    store_->setValue("SystemSetting/SoftSeting", QString::fromStdString(program_.softSetting));
    settings_ = std::make_unique<mainwindow::StoredSettings>(*store_);
    mainwindow::WindowSetup setup;
    setup.programFolder = folder;
    setup.settings = settings_.get();
    setup.prompts = &prompts;
    setup.lockFile = scratch_.Path() / "program.lock";
    setup.version = {10, 7, 1};
    setup.edition = program_.edition;
    setup.link = &line_.link;
    setup.timers = &line_.timers;
    setup.linkTimes = &times_;
    setup.linkClock = &linkClock;
    window = std::make_unique<mainwindow::CommConnectWindow>(setup);
    Act([&] {
      window->show();
      if (!QTest::qWaitForWindowExposed(window.get()) || !window->Form_Activate())
        throw std::runtime_error("the window did not start");
    });
  }

  // The catalogue is out from now on, or answers again.
  void Out() {
    out_ = true;
    messagesBefore_ = prompts.messages.size();
  }
  void Back() { out_ = false; }
  bool IsOut() const { return out_; }

  protocol::CommConnect& W() { return window->Cycle().State(); }
  template <typename C>
  C* Find(const QString& name) { return Control<C>(*window, name); }
  QTableView* Grid(int index) { return Find<QTableView>(QStringLiteral("MSHFlexGrid1_%1").arg(index)); }

  // Runs one action of the user; while the catalogue is out it must not
  // wait for the server more than once (the action returns to the event
  // loop after one answer or login time at most).
  void Act(const std::function<void()>& action) {
    const int before = cuts_.Seen();
    action();
    if (out_) {
      EXPECT_LE(cuts_.Seen() - before, 1) << "the action waited for the silent server more than once";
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
  void TickReplay() { Act([&] { Find<QCheckBox>("ConMyCommDriver")->click(); }); }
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
    for (int i = 0; i < program_.edition->ProtocolOptions(); ++i)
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
  void ExpectOutNoted(const std::string& password) {
    auto* panel = Find<QLabel>("StatusBar1_1");
    const std::string text = StdText(panel->text());
    EXPECT_NE(text.find("（网络数据库连接中断: "), std::string::npos) << text;
    const std::string tip = StdText(panel->toolTip());
    EXPECT_NE(tip.find(text), std::string::npos) << tip;
    for (const auto& said : {text, tip}) EXPECT_EQ(said.find(password), std::string::npos) << said;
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
    catalogue::Catalogue db(folder_, program_.kind.localFileName);
    std::string status;
    EXPECT_TRUE(db.OpenDatabase(catalogue::kNetworkDatabase, status)) << db.LastMessage();
    std::vector<Recorded> rows;
    if (auto q = db.Run(QStringLiteral("SELECT 仪表名称, 协议 FROM 通讯_仿真 ORDER BY ID")))
      while (q->next()) rows.push_back({catalogue::FieldText(*q, 0), catalogue::FieldText(*q, 1)});
    return rows;
  }
  std::string StoredSettings() { return store_->value("SystemSetting/SoftSeting").toString().toStdString(); }

  ScriptedPrompts prompts;
  // The time a lost link rests in: the test moves it past a rest.
  cataloguetest::StillClock linkClock;
  std::unique_ptr<mainwindow::CommConnectWindow> window;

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
  const catalogue::LinkTimes times_;
  SilenceCuts cuts_;
  testsupport::ScratchDir scratch_;
  std::filesystem::path folder_;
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

}  // namespace cycletest
