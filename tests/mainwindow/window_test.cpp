// The real main window under the offscreen platform, in a program folder of
// its own with a copy of the seeded catalogue: start-up, the protocol and
// meter choice, the in-grid editor, a grid menu command, and a poll and a
// write over a pseudo-terminal to the scripted QM meter.
#include "mainwindow/commconnectwindow.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QGroupBox>
#include <QInputDialog>
#include <QSettings>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/database.h"
#include "cyclebench.h"
#include "fakes.h"
#include "logview.h"
#include "mainwindow/storedsettings.h"
#include "protocol/codepage.h"
#include "pollcommands.h"
#include "ptywire.h"
#include "scriptedmeter.h"
#include "serialpeer.h"
#include "singleinstance.h"
#include "windowtesting.h"

namespace cycletest {
namespace {

namespace fs = std::filesystem;
using mainwindow::CommConnectWindow;

// A fake clock with the cycle's timers on it, and a fake port whose meter
// answers on that clock.
struct FakeLine {
  FakeClock clock;
  FakeTimers timers{clock};
  FakeLink link{clock};
};

class VelmoraWindow : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    fs::create_directories(Folder());
    fs::copy_file(CATALOGUE_SEEDED_FILE, Folder() / catalogue::kLocalFileName);
  }
  fs::path Root() const { return dir.path().toStdString(); }
  fs::path Folder() const { return Root() / "program"; }

  std::unique_ptr<QSettings> Store(const char* name) {
    return std::make_unique<QSettings>(QString::fromStdString((Root() / name).string()), QSettings::IniFormat);
  }
  // The window on the serial port and Qt's timers, or on a fake clock and
  // port when `line` is given.
  std::unique_ptr<CommConnectWindow> Window(mainwindow::StoredSettings& settings, mainwindow::WindowPrompts& prompts,
                                            FakeLine* line = nullptr) {
    mainwindow::WindowSetup setup;
    setup.programFolder = Folder();
    setup.settings = &settings;
    setup.prompts = &prompts;
    setup.lockFile = Root() / "Velmora.lock";
    setup.version = {10, 7, 1};
    if (line) {
      setup.link = &line->link;
      setup.timers = &line->timers;
    }
    return std::make_unique<CommConnectWindow>(setup);
  }
  // A store holding the soft settings, and the port when one is given.
  std::unique_ptr<QSettings> StoreWith(const char* name, const char* softSettings, const std::string& port = {}) {
    auto store = Store(name);
    store->setValue("SystemSetting/SoftSeting", softSettings);
    if (!port.empty()) store->setValue("SystemSetting/CommPort", QString::fromStdString("9600,N,8,1 " + port));
    return store;
  }
  // The window over a store of its own (`store`, `settings`), shown and
  // started; null, with a failure, when start-up fails.
  std::unique_ptr<CommConnectWindow> Started(mainwindow::WindowPrompts& prompts, const char* softSettings,
                                             const std::string& port = {}) {
    settings.reset();
    store = StoreWith("started.ini", softSettings, port);
    settings = std::make_unique<mainwindow::StoredSettings>(*store);
    auto window = Window(*settings, prompts);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()) || !window->Form_Activate()) {
      ADD_FAILURE() << "the window did not start";
      return nullptr;
    }
    return window;
  }

  // The window on `line`, started but not shown: what it writes into its
  // widgets is all these tests read.
  std::unique_ptr<CommConnectWindow> OnFakeLine(FakeLine& line, mainwindow::WindowPrompts& prompts,
                                                const std::string& softSettings) {
    settings.reset();
    store = StoreWith("fakeline.ini", softSettings.c_str());
    settings = std::make_unique<mainwindow::StoredSettings>(*store);
    auto window = Window(*settings, prompts, &line);
    if (!window->Form_Activate()) {
      ADD_FAILURE() << "the window did not start";
      return nullptr;
    }
    return window;
  }

  QTemporaryDir dir;
  std::unique_ptr<QSettings> store;
  std::unique_ptr<mainwindow::StoredSettings> settings;
};

// The scripted QM meter at address 1 on the far end of `wire`: D204 holds
// 1234 and 0180 holds -1; parameter 0005 takes writes.
class QmMeter : public testsupport::ScriptedQmMeter {
 public:
  explicit QmMeter(const PtyWire& wire)
      : ScriptedQmMeter(wire.FarPath(), {"--address", "1", "--rd", "D2040180", "--param", "0005:2:0000"},
                        QDir::tempPath().toStdString()) {}
};

void ChooseProtocol(QComboBox* list, int index) {
  list->setCurrentIndex(index);
  emit list->activated(index);
}

TEST_F(VelmoraWindow, StartsChoosesEditsPollsAndWrites) {
  PtyWire wire;
  auto store = Store("settings.ini");
  store->setValue("SystemSetting/CommPort", QString::fromStdString("9600,N,8,1 " + wire.NearPath()));
  store->setValue("SystemSetting/SoftSeting", "20 1 16 0 0 1");
  {
    std::ofstream help(Folder() / "使用说明.ini", std::ios::binary);
    help << protocol::codepage::FromUtf8("先选择协议和仪表,再开始通讯\r\n");
  }
  mainwindow::StoredSettings settings(*store);
  ScriptedPrompts prompts;
  auto window = Window(settings, prompts);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  ASSERT_TRUE(window->Form_Activate());
  auto& w = window->Cycle().State();

  EXPECT_EQ(window->windowTitle(), QStringLiteral("NorvikQM系列Velmora演示软件(QM通讯协议) V 10.07.01"));
  EXPECT_EQ(Control<QLabel>(*window, "StatusBar1_1")->text(), QStringLiteral("Norvikon    本地数据库"));
  EXPECT_EQ(Control<QLabel>(*window, "StatusBar1_2")->text().toStdString(),
            "串口设置:  " + wire.NearPath() + "  9600,N,8,1   状态:  关闭");
  EXPECT_EQ(Control<QPlainTextEdit>(*window, "RichTextBox1")->toPlainText(),
            QStringLiteral("先选择协议和仪表,再开始通讯\n"));
  EXPECT_EQ(Control<QLineEdit>(*window, "ConDelayTime")->text(), QStringLiteral("20"));
  EXPECT_EQ(w.CommandCode, protocol::PollCommand(31));

  // The catalogue's fourteen protocols; the stored option 0 is chosen.
  auto* protocols = Control<QComboBox>(*window, "ConCommTypeList");
  auto* meters = Control<QComboBox>(*window, "ConMeterName0");
  auto* grid = Control<QTableView>(*window, "MSHFlexGrid1_0");
  ASSERT_EQ(protocols->count(), 14);
  EXPECT_EQ(protocols->currentText(), QStringLiteral("QM仪表协议"));
  EXPECT_EQ(Control<QRadioButton>(*window, "ConMeterType6")->text(), QStringLiteral("ModBus-RTU协议"));
  EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("参数名称"));

  // Another protocol lists its meters and shows frames as hex groups; back
  // to QM they are characters again.
  ChooseProtocol(protocols, 6);
  EXPECT_EQ(meters->currentText(), QStringLiteral("MR-500 电磁流量计"));
  EXPECT_EQ(w.ProtocolCode, 31);
  EXPECT_TRUE(Control<QRadioButton>(*window, "ShowMode1")->isChecked());
  ChooseProtocol(protocols, 0);
  EXPECT_EQ(meters->currentText(), QStringLiteral("QM-8010 智能温控仪"));
  EXPECT_TRUE(Control<QRadioButton>(*window, "ShowMode0")->isChecked());
  EXPECT_EQ(Cell(grid, 1, 1), QStringLiteral("PV测量值"));
  EXPECT_EQ(Cell(grid, 6, 1), QStringLiteral("比例带P"));

  // The editor opens over "修改值" of a writable row only; Esc drops it.
  auto* editor = Control<QLineEdit>(*window, "InputText");
  DoubleClickCell(grid, 1, 10);
  EXPECT_EQ(prompts.messages, std::vector<std::string>{"注意:参数没有W属性,数据无法修改！"});
  EXPECT_FALSE(editor->isVisible());
  DoubleClickCell(grid, 2, 10);
  EXPECT_TRUE(editor->isVisible());
  QTest::keyClicks(editor, QStringLiteral("55"));
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_FALSE(editor->isVisible());
  EXPECT_EQ(Cell(grid, 2, 10), QString());

  // The wheel scrolls the focused grid one row per event, and only that.
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  const auto wheel = [&](int delta) {
    const QPointF at = grid->viewport()->rect().center();
    QWheelEvent event(at, grid->viewport()->mapToGlobal(at), {}, {0, delta}, Qt::NoButton, {}, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(grid->viewport(), &event);
  };
  grid->setFocus();
  ASSERT_EQ(w.Grid.TopRow(), 1);
  wheel(-240);
  EXPECT_EQ(w.Grid.TopRow(), 2);
  wheel(120);
  wheel(120);
  EXPECT_EQ(w.Grid.TopRow(), 1);
  Control<QLineEdit>(*window, "ConMeterAddr")->setFocus();
  wheel(-120);
  EXPECT_EQ(w.Grid.TopRow(), 1);

  // The tools window opens from the toolbar's menu, once.
  ChooseToolbarEntry(*window, 10, QStringLiteral("系统小工具"));
  ChooseToolbarEntry(*window, 10, QStringLiteral("系统小工具"));
  EXPECT_EQ(window->findChildren<tools::DataTools*>().size(), 1);

  // A right click pops the QM command menu: dynamic reads.
  prompts.pick = QStringLiteral("读取动态数据(RD)");
  const QPoint inside = grid->visualRect(grid->model()->index(5, 7)).center();
  QContextMenuEvent rightClick(QContextMenuEvent::Mouse, inside, grid->viewport()->mapToGlobal(inside));
  QApplication::sendEvent(grid->viewport(), &rightClick);
  EXPECT_EQ(prompts.popped, std::vector<std::string>{"通讯类型1"});
  EXPECT_EQ(w.CommandCode, protocol::PollCommand(10));

  // Poll the scripted meter: D204 is 1234 (one decimal: 123.4), 0180 is -1.
  QmMeter meter(wire);
  ASSERT_TRUE(meter.Ready());
  auto* run = Control<QAction>(*window, "Toolbar1_4");
  run->trigger();
  EXPECT_EQ(run->text(), QStringLiteral("停止通讯"));
  ASSERT_TRUE(WaitFor([&] { return Cell(grid, 6, 8) == QStringLiteral("1234"); })) << w.LogPane.substr(0, 400);
  EXPECT_EQ(Cell(grid, 6, 9), QStringLiteral("123.4"));
  EXPECT_EQ(Cell(grid, 7, 8), QStringLiteral("-1"));

  // Opening the editor halts the poll; Enter writes 10.0 and polls on.
  DoubleClickCell(grid, 6, 10);
  ASSERT_TRUE(editor->isVisible());
  EXPECT_EQ(run->text(), QStringLiteral("开始通讯"));
  // What the user does is shown at once: the statistics line of the
  // exchanges polled so far, every one of them answered.
  const std::string counts = window->Cycle().Controls.ConCommMessage[mainwindow::kCombinedLine];
  EXPECT_EQ(Control<QLabel>(*window, "ConCommMessage2")->text().toStdString(), counts);
  EXPECT_NE(counts.find("数据不完整 0 次;校验出错 0 次;无应答 0 次"), std::string::npos) << counts;
  EXPECT_EQ(w.CommState, protocol::kCommIdle);
  QTest::keyClicks(editor, QStringLiteral("10.0"));
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(run->text(), QStringLiteral("停止通讯"));
  ASSERT_TRUE(WaitFor([&] { return w.LogPane.find("修改 1# 仪表的参数") != std::string::npos; }))
      << w.LogPane.substr(0, 400);
  EXPECT_EQ(Cell(grid, 6, 10), QStringLiteral("10.0"));

  if (const QByteArray shot = qgetenv("VELMORA_SCREENSHOT"); !shot.isEmpty())
    window->grab().save(QString::fromLocal8Bit(shot));

  run->trigger();
  window->close();
  EXPECT_EQ(store->value("SystemSetting/SoftSeting").toString(), QStringLiteral("20 1 16 0 0 1"));
}

// Message boxes answered with OK (No for questions), each seen by `watch`
// while the box would be open.
class WatchingPrompts final : public mainwindow::WindowPrompts {
 public:
  protocol::MessageAnswer ShowMessage(std::string_view text, protocol::MessageButtons buttons) override {
    messages.emplace_back(text);
    if (watch) watch(messages.back());
    return buttons == protocol::MessageButtons::YesNo ? protocol::MessageAnswer::No : protocol::MessageAnswer::Ok;
  }
  std::optional<std::string> AskText(std::string_view, std::string_view, std::string_view) override {
    return std::nullopt;
  }
  QAction* PopMenu(QMenu&, const QPoint&) override { return nullptr; }

  std::vector<std::string> messages;
  std::function<void(const std::string&)> watch;
};

// A typed delay that is no whole number of milliseconds up to the spinner's
// top (30000) is refused when the typing ends; until then and after, the
// last valid delay stays in force. Smaller numbers than the spinner's
// bottom are taken.
TEST_F(VelmoraWindow, TypedDelayThatIsNoWholeNumberUpToTheTopIsRefused) {
  ScriptedPrompts prompts;
  auto window = Started(prompts, "20 1 16 0 0 1");
  ASSERT_TRUE(window);
  auto& w = window->Cycle().State();
  auto* delay = Control<QLineEdit>(*window, "ConDelayTime");
  const std::string refused = "延时时间必须是整数,仍使用原来的延时！";

  const auto type = [&](const QString& text) {
    delay->setFocus();
    delay->selectAll();
    QTest::keyClick(delay, Qt::Key_Delete);
    QTest::keyClicks(delay, text);
  };
  std::string valid = "20";
  for (const char* text : {"abc", "1.5", "-100", " 300", "3e2", "", "30001", "999999999", "99999999999999999999"}) {
    SCOPED_TRACE(text);
    prompts.messages.clear();
    type(QString::fromUtf8(text));
    EXPECT_EQ(w.ConDelayTime, valid) << "typing does not change the delay in force";
    window->ShowState();
    EXPECT_EQ(delay->text(), QString::fromUtf8(text)) << "the box keeps what is typed";
    QTest::keyClick(delay, Qt::Key_Return);
    EXPECT_EQ(prompts.messages, std::vector<std::string>{refused});
    EXPECT_EQ(delay->text().toStdString(), valid);
    EXPECT_EQ(w.ConDelayTime, valid);
  }
  prompts.messages.clear();
  for (const char* text : {"30000", "0", "250"}) {
    SCOPED_TRACE(text);
    type(QString::fromUtf8(text));
    QTest::keyClick(delay, Qt::Key_Return);
    EXPECT_EQ(w.ConDelayTime, text);
  }
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_EQ(window->Cycle().Controls.ChangeTimeStep, 100) << "the spinner's step follows the typed delay";
  window->close();
  EXPECT_EQ(store->value("SystemSetting/SoftSeting").toString(), QStringLiteral("250 1 16 0 0 1"));
}

// Without a meter to poll (no catalogue, or a file that is no catalogue),
// the start says so once and nothing starts or goes out.
TEST_F(VelmoraWindow, StartWithoutMeterSaysSoOnce) {
  PtyWire wire;
  for (const bool garbage : {false, true}) {
    SCOPED_TRACE(garbage ? "garbage catalogue" : "no catalogue");
    fs::remove(Folder() / catalogue::kLocalFileName);
    if (garbage) std::ofstream(Folder() / catalogue::kLocalFileName, std::ios::binary) << "not a catalogue\r\n";
    ScriptedPrompts prompts;
    auto window = Started(prompts, "20 1 16 0 0 1", wire.NearPath());
    ASSERT_TRUE(window);
    prompts.messages.clear();
    auto* run = Control<QAction>(*window, "Toolbar1_4");
    run->trigger();
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"没有选择仪表,请先在 仪表名称 里选择仪表！"});
    EXPECT_EQ(run->text(), QStringLiteral("开始通讯"));
    EXPECT_FALSE(window->Cycle().Running());
    EXPECT_EQ(window->Cycle().State().CommCount, 0);
    EXPECT_EQ(Control<QComboBox>(*window, "ConSendOutString0")->currentText(), QString());
  }
}

// The stored meter is the one shown at start-up, and the one stored again
// when the program ends.
TEST_F(VelmoraWindow, StartsOnTheStoredMeter) {
  {
    // A second meter of the QM protocol, after the first in the list.
    auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("second meter"));
    db.setDatabaseName(QString::fromStdString((Folder() / catalogue::kLocalFileName).string()));
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral(
        "INSERT INTO 仪表_名称 (仪表ID, 仪表名称, 编号, 协议, 编码, 类别, 类别ID) SELECT 900, 'QM-9000 测试表', "
        "编号, 协议, 编码, 类别, 类别ID FROM 仪表_名称 WHERE 仪表名称 LIKE 'QM-8010%'")));
    ASSERT_TRUE(q.exec(QStringLiteral(
        "INSERT INTO 仪表_参数 (仪表ID, 参数名称, 长度, 地址, 小数点, 属性, 下限值, 上限值) SELECT 900, "
        "'压力', 长度, 地址, 小数点, 属性, 下限值, 上限值 FROM 仪表_参数 WHERE 仪表ID = "
        "(SELECT 仪表ID FROM 仪表_名称 WHERE 仪表名称 LIKE 'QM-8010%')")));
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("second meter"));

  auto meterStore = StoreWith("settings.ini", "20 1 16 0 1 1");
  mainwindow::StoredSettings meterSettings(*meterStore);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    ScriptedPrompts prompts;
    auto window = Window(meterSettings, prompts);
    ASSERT_TRUE(window->Form_Activate());
    auto* meters = Control<QComboBox>(*window, "ConMeterName0");
    ASSERT_EQ(meters->count(), 2);
    EXPECT_EQ(meters->currentText(), QStringLiteral("QM-9000 测试表"));
    EXPECT_EQ(window->Cycle().State().ConMeterName, "QM-9000 测试表");
    EXPECT_EQ(Cell(Control<QTableView>(*window, "MSHFlexGrid1_0"), 1, 1), QStringLiteral("压力"));
    window->close();
    EXPECT_EQ(meterStore->value("SystemSetting/SoftSeting").toString(), QStringLiteral("20 1 16 0 1 1"));
  }
}

// The port boxes show the stored settings and still offer every choice to
// pick from, as does the search panel's port box.
TEST_F(VelmoraWindow, PortBoxesKeepTheirChoices) {
  ScriptedPrompts prompts;
  auto window = Started(prompts, "20 1 16 0 0 1", "COM3");
  ASSERT_TRUE(window);
  // A box's choices, one after the other with "|" between.
  const auto items = [&](const char* name) {
    auto* box = Control<QComboBox>(*window, name);
    QStringList shown;
    for (int i = 0; i < box->count(); ++i) shown << box->itemText(i);
    return shown.join(QLatin1Char('|')).toStdString();
  };
  std::string ports = "COM1";
  for (int i = 2; i <= 16; ++i) ports += "|COM" + std::to_string(i);
  EXPECT_EQ(items("ConCommSetting0"), ports);
  EXPECT_EQ(items("ConCommSetting1"), "1200 |2400|4800|9600|14400|19200|28800|38400|57600|128000|256000");
  EXPECT_EQ(items("ConCommSetting2"), "4|5|6|7|8");
  EXPECT_EQ(items("ConCommSetting3"), "无校验|奇校验|偶校验");
  EXPECT_EQ(items("ConCommSetting4"), "1|1.5|2");
  EXPECT_EQ(items("ConSettingComm"), ports);
  EXPECT_EQ(Control<QComboBox>(*window, "ConCommSetting0")->currentText(), QStringLiteral("COM3"));
  EXPECT_EQ(Control<QComboBox>(*window, "ConCommSetting1")->currentText(), QStringLiteral("9600"));
  EXPECT_EQ(Control<QComboBox>(*window, "ConCommSetting3")->currentText(), QStringLiteral("无校验"));
}

// A refused write sends nothing; polling that ran before the editor opened
// runs on, on the port as it was.
TEST_F(VelmoraWindow, RefusedWriteResumesPolling) {
  PtyWire wire;
  ScriptedPrompts prompts;
  auto window = Started(prompts, "20 1 16 0 0 1", wire.NearPath());
  ASSERT_TRUE(window);
  auto& w = window->Cycle().State();
  auto* grid = Control<QTableView>(*window, "MSHFlexGrid1_0");
  auto* editor = Control<QLineEdit>(*window, "InputText");
  auto* run = Control<QAction>(*window, "Toolbar1_4");
  w.CommandCode = 10;

  QmMeter meter(wire);
  ASSERT_TRUE(meter.Ready());
  run->trigger();
  ASSERT_TRUE(WaitFor([&] { return Cell(grid, 6, 8) == QStringLiteral("1234"); })) << w.LogPane.substr(0, 400);

  DoubleClickCell(grid, 6, 10);
  ASSERT_TRUE(editor->isVisible());
  EXPECT_EQ(run->text(), QStringLiteral("开始通讯"));
  prompts.messages.clear();
  QTest::keyClicks(editor, QStringLiteral("12a4"));
  QTest::keyClick(editor, Qt::Key_Return);
  ASSERT_EQ(prompts.messages.size(), 1u) << "the refusal says why";
  EXPECT_EQ(run->text(), QStringLiteral("停止通讯"));
  const int count = w.CommCount;
  const int faults = w.NoReplyCount + w.CheckErrorCount + w.IncompleteCount;
  ASSERT_TRUE(WaitFor([&] { return w.CommCount >= count + 2; }));
  EXPECT_EQ(w.NoReplyCount + w.CheckErrorCount + w.IncompleteCount, faults);
  EXPECT_EQ(w.LogPane.find("修改"), std::string::npos) << "nothing was written";
  run->trigger();
}

// The statistics line after n exchanges, every one answered.
std::string AllAnswered(int n) {
  return "总计通讯: " + std::to_string(n) + " 次" + std::string(9, ' ') +
         "数据不完整 0 次;校验出错 0 次;无应答 0 次; 错误率 0.00 %";
}

// The meter answers 30 ms after each request: an exchange takes the delay
// and 30 ms, so the clock's tick, once a second, falls a little later into
// each pause than into the one before.
constexpr std::int64_t kReplyAfterMs = 30;
constexpr int kSlowExchanges = 12;

struct PhaseCase {
  int delayMs;
  int clockPhaseMs;  // from the clock's tick to the start of polling
};
void PrintTo(const PhaseCase& c, std::ostream* os) { *os << c.delayMs << " ms, phase " << c.clockPhaseMs; }

class SlowPolling : public VelmoraWindow, public testing::WithParamInterface<PhaseCase> {};

// The longest a change the cycle made waits for the screen: one frame.
constexpr std::int64_t kFrameMs = 40;

// Polling at a delay of half a second or more, each exchange is on screen as
// it ends: the statistics line shows it within a frame of the reply,
// wherever the clock's tick falls.
TEST_P(SlowPolling, ShowsEachExchangeAsItEnds) {
  const auto [delayMs, phaseMs] = GetParam();
  FakeLine line;
  line.link.meter = AnsweringMeter(Ascii(kQmRd), Ascii(kQmRdReply), kReplyAfterMs);
  ScriptedPrompts prompts;
  auto window = OnFakeLine(line, prompts, std::to_string(delayMs) + " 1 16 0 0 1");
  ASSERT_TRUE(window);
  auto& w = window->Cycle().State();
  auto* statistics = Control<QLabel>(*window, "ConCommMessage2");
  w.CommandCode = 10;
  line.clock.Advance(phaseMs);
  Control<QAction>(*window, "Toolbar1_4")->trigger();
  for (int n = 1; n <= kSlowExchanges; ++n) {
    ASSERT_TRUE(line.clock.AdvanceUntil([&] { return w.CommCount == n && w.CommState == protocol::kCommNextPoll; },
                                        delayMs + 1000))
        << "exchange " << n;
    EXPECT_TRUE(line.clock.AdvanceUntil([&] { return statistics->text().toStdString() == AllAnswered(n); },
                                        kFrameMs))
        << "exchange " << n << ": " << statistics->text().toStdString();
  }
}

std::vector<PhaseCase> PhaseTable() {
  std::vector<PhaseCase> table;
  for (int delayMs : {500, 1000, 2000})
    for (int phaseMs = 0; phaseMs < 1000; phaseMs += 100) table.push_back({delayMs, phaseMs});
  return table;
}

INSTANTIATE_TEST_SUITE_P(ClockPhases, SlowPolling, testing::ValuesIn(PhaseTable()),
                         [](const auto& info) {
                           return "Delay" + std::to_string(info.param.delayMs) + "Phase" +
                                  std::to_string(info.param.clockPhaseMs);
                         });

// The number of exchanges a statistics line counts ("总计通讯: n 次").
int CountedIn(const QString& statistics) {
  static const QString kTotal = QStringLiteral("总计通讯: ");
  if (!statistics.startsWith(kTotal)) return 0;
  return statistics.mid(kTotal.size()).section(QLatin1Char(' '), 0, 0).toInt();
}

// The newest exchange whose entry heads the log pane ("第 n 次, 向 ...").
int NewestIn(const QString& pane) {
  const int at = pane.indexOf(QStringLiteral("第 "));
  if (at < 0) return 0;
  return pane.mid(at + 2).section(QLatin1Char(' '), 0, 0).toInt();
}

struct FrameCase {
  int delayMs;
  std::int64_t replyAfterMs;
  int exchanges;
};
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.delayMs << " ms, reply after " << c.replyAfterMs; }

class FramePacing : public VelmoraWindow, public testing::WithParamInterface<FrameCase> {};

// Whatever the pace of polling, every exchange is on screen (the statistics
// and its entry on top of the log pane) within a frame of its end, and the
// window shows the cycle's changes at most once a frame. The window is
// looked at between any two events of the clock.
TEST_P(FramePacing, EveryExchangeWithinAFrameAndAtMostOneFrameAtATime) {
  const auto& c = GetParam();
  FakeLine line;
  line.link.meter = AnsweringMeter(Ascii(kQmRd), Ascii(kQmRdReply), c.replyAfterMs);
  ScriptedPrompts prompts;
  auto window = OnFakeLine(line, prompts, std::to_string(c.delayMs) + " 1 16 0 0 1");
  ASSERT_TRUE(window);
  auto& w = window->Cycle().State();
  auto* statistics = Control<QLabel>(*window, "ConCommMessage2");
  auto* pane = window->findChild<QAbstractScrollArea*>(QStringLiteral("ConCommString1"));
  ASSERT_NE(pane, nullptr);
  const auto paneText = [&] { return static_cast<mainwindow::LogView*>(pane)->Text(); };
  w.CommandCode = 10;
  Control<QAction>(*window, "Toolbar1_4")->trigger();

  std::vector<std::int64_t> endedAt(static_cast<std::size_t>(c.exchanges) + 1, -1);
  std::vector<std::int64_t> statisticsAt(endedAt.size(), -1), paneAt(endedAt.size(), -1);
  std::vector<std::int64_t> changes;  // moments the statistics line changed
  QString shownStatistics = statistics->text();
  const auto look = [&] {
    const std::int64_t now = line.clock.NowMs();
    const auto n = static_cast<std::size_t>(w.CommCount);
    if (w.CommState == protocol::kCommNextPoll && n < endedAt.size() && endedAt[n] < 0) endedAt[n] = now;
    if (statistics->text() != shownStatistics) {
      shownStatistics = statistics->text();
      changes.push_back(now);
    }
    for (std::size_t k = 1; k < endedAt.size(); ++k) {
      if (statisticsAt[k] < 0 && CountedIn(shownStatistics) >= static_cast<int>(k)) statisticsAt[k] = now;
      if (paneAt[k] < 0 && NewestIn(paneText()) >= static_cast<int>(k)) paneAt[k] = now;
    }
    return statisticsAt.back() >= 0 && paneAt.back() >= 0;
  };
  ASSERT_TRUE(line.clock.AdvanceUntil(look, 600'000));
  for (std::size_t k = 1; k < endedAt.size(); ++k) {
    SCOPED_TRACE("exchange " + std::to_string(k));
    ASSERT_GE(endedAt[k], 0);
    EXPECT_LE(statisticsAt[k] - endedAt[k], kFrameMs);
    // The pane is emptied as every 50th exchange ends: an entry that came
    // less than a frame before that goes with it.
    const std::size_t emptiedBy = (k + 49) / 50 * 50;
    const bool emptiedFirst = emptiedBy < endedAt.size() && endedAt[emptiedBy] - endedAt[k] <= kFrameMs;
    if (!emptiedFirst) {
      EXPECT_LE(paneAt[k] - endedAt[k], kFrameMs);
    }
  }
  for (std::size_t i = 1; i < changes.size(); ++i) EXPECT_GE(changes[i] - changes[i - 1], kFrameMs) << "change " << i;
}

INSTANTIATE_TEST_SUITE_P(Paces, FramePacing,
                         testing::Values(FrameCase{1, 1, 120}, FrameCase{20, 5, 60}, FrameCase{20, 30, 60},
                                         FrameCase{100, 30, 30}, FrameCase{500, 30, 8}),
                         [](const auto& info) {
                           return "Delay" + std::to_string(info.param.delayMs) + "Reply" +
                                  std::to_string(info.param.replyAfterMs);
                         });

// The Modbus-RTU meter refuses the first read (exception 02 to function 03)
// 30 ms after it, well within the frame that showed the request: polling
// stops, and the run button says so in the same pass as the reply, not a
// frame later.
TEST_F(VelmoraWindow, APollingStopIsShownAtOnce) {
  FakeLine line;
  line.link.meter = [](const protocol::Bytes& r, const mainwindow::PortSettings&) {
    if (r.size() != 8 || r[0] != 1 || r[1] != 0x03) return std::vector<Piece>{};
    // CRC-16/MODBUS of 01 83 02, low byte first.
    return std::vector<Piece>{{kReplyAfterMs, {0x01, 0x83, 0x02, 0xC0, 0xF1}}};
  };
  ScriptedPrompts prompts;
  auto window = OnFakeLine(line, prompts, "100 1 16 0 0 1");
  ASSERT_TRUE(window);
  auto& w = window->Cycle().State();
  ChooseProtocol(Control<QComboBox>(*window, "ConCommTypeList"), 6);
  ASSERT_EQ(w.ProtocolCode, 31);
  auto* run = Control<QAction>(*window, "Toolbar1_4");
  run->trigger();
  ASSERT_EQ(run->text(), QStringLiteral("停止通讯"));
  // Nothing else runs between the reply and this look at the button.
  ASSERT_TRUE(line.clock.AdvanceUntil([&] { return w.CommCount == 1 && !w.CommRunning; }, 2000)) << w.LogPane;
  EXPECT_EQ(run->text(), QStringLiteral("开始通讯"));
}

// The autosave files in the program folder, as text.
std::vector<std::string> SavedLogFiles(const fs::path& programFolder) {
  const fs::path folder = programFolder / "自动保存通讯记录";
  std::vector<std::string> texts;
  if (!fs::is_directory(folder)) return texts;
  for (const auto& file : fs::directory_iterator(folder)) {
    std::ifstream in(file.path(), std::ios::binary);
    texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return texts;
}

// How often the entry of exchange k ("第 k 次") stands in the Rich Text logs.
int SavedEntriesOf(const std::vector<std::string>& logs, int k) {
  const std::string head = "\\u31532? " + std::to_string(k) + " \\u27425?";
  int n = 0;
  for (const auto& rtf : logs)
    for (auto at = rtf.find(head); at != std::string::npos; at = rtf.find(head, at + 1)) ++n;
  return n;
}

// 76 exchanges with "自动保存记录" ticked, then the program is left by
// 退出系统 or by closing the window: the 26 entries since the 50th are
// saved as a file of their own, none lost and none twice.
TEST_F(VelmoraWindow, LeavingSavesTheRestOfTheLog) {
  for (const bool exitButton : {true, false}) {
    SCOPED_TRACE(exitButton ? "退出系统" : "closing the window");
    fs::remove_all(Folder() / "自动保存通讯记录");
    FakeLine line;
    line.link.meter = AnsweringMeter(Ascii(kQmRd), Ascii(kQmRdReply), kReplyAfterMs);
    ScriptedPrompts prompts;
    auto window = OnFakeLine(line, prompts, "1 1 16 0 0 1");
    ASSERT_TRUE(window);
    auto& w = window->Cycle().State();
    w.CommandCode = 10;
    Control<QCheckBox>(*window, "ConAutoSave0")->click();
    Control<QAction>(*window, "Toolbar1_4")->trigger();
    ASSERT_TRUE(line.clock.AdvanceUntil([&] { return w.CommCount == 76 && w.CommState == protocol::kCommNextPoll; }));
    ASSERT_EQ(SavedLogFiles(Folder()).size(), 1u);
    if (exitButton) Control<QAction>(*window, "Toolbar1_11")->trigger();
    else window->close();
    const auto logs = SavedLogFiles(Folder());
    EXPECT_EQ(logs.size(), 2u);
    for (int k = 1; k <= 76; ++k) EXPECT_EQ(SavedEntriesOf(logs, k), 1) << "entry " << k;
    EXPECT_TRUE(prompts.messages.empty());
  }
}

// A folder that refuses the autosave: from the first failed try, at the
// 50th exchange, the status bar says so after every exchange (within a
// frame) until a save works again.
TEST_F(VelmoraWindow, AFailingAutosaveStaysInTheStatusBar) {
  const fs::path folder = Folder() / "自动保存通讯记录";
  std::ofstream(folder) << "a file in the folder's place";
  FakeLine line;
  line.link.meter = AnsweringMeter(Ascii(kQmRd), Ascii(kQmRdReply), kReplyAfterMs);
  ScriptedPrompts prompts;
  auto window = OnFakeLine(line, prompts, "100 1 16 0 0 1");
  ASSERT_TRUE(window);
  auto& w = window->Cycle().State();
  w.CommandCode = 10;
  auto* notice = Control<QLabel>(*window, "LogSaveNotice");
  const auto said = [&] {
    return !notice->isHidden() && notice->text().startsWith(QStringLiteral("自动保存通讯记录失败: "));
  };
  Control<QCheckBox>(*window, "ConAutoSave0")->click();
  Control<QAction>(*window, "Toolbar1_4")->trigger();
  for (int n = 1; n <= 160; ++n) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(line.clock.AdvanceUntil([&] { return w.CommCount == n && w.CommState == protocol::kCommNextPoll; }));
    if (n < 50) {
      EXPECT_FALSE(said());
    } else if (n < 150) {
      EXPECT_TRUE(line.clock.AdvanceUntil(said, kFrameMs));
    } else {
      EXPECT_TRUE(line.clock.AdvanceUntil([&] { return notice->isHidden(); }, kFrameMs)) << "the save at 150 worked";
    }
    if (n == 120) fs::remove(folder);
  }
  EXPECT_TRUE(prompts.messages.empty());
}

// Starting polls within one delay in force: a tick still pending from a long
// delay before the stop holds nothing up, at the first start or the next.
TEST_F(VelmoraWindow, StartPollsWithinTheDelayInForce) {
  FakeLine line;
  line.link.meter = AnsweringMeter(Ascii(kQmRd), Ascii(kQmRdReply), kReplyAfterMs);
  ScriptedPrompts prompts;
  auto window = OnFakeLine(line, prompts, "30000 1 16 0 0 1");
  ASSERT_TRUE(window);
  auto& w = window->Cycle().State();
  auto* run = Control<QAction>(*window, "Toolbar1_4");
  auto* delay = Control<QLineEdit>(*window, "ConDelayTime");
  w.CommandCode = 10;
  run->trigger();
  ASSERT_TRUE(line.clock.AdvanceUntil([&] { return w.CommCount == 1 && w.CommState == protocol::kCommNextPoll; }));
  line.clock.Advance(100);
  run->trigger();
  delay->selectAll();
  QTest::keyClicks(delay, QStringLiteral("1000"));
  QTest::keyClick(delay, Qt::Key_Return);
  ASSERT_EQ(w.ConDelayTime, "1000");
  for (int start = 1; start <= 2; ++start) {
    const auto sent = line.link.writes.size();
    run->trigger();
    ASSERT_EQ(run->text(), QStringLiteral("停止通讯"));
    EXPECT_TRUE(line.clock.AdvanceUntil([&] { return line.link.writes.size() > sent; }, 1000)) << "start " << start;
    run->trigger();
    line.clock.Advance(100);
  }
  EXPECT_TRUE(prompts.messages.empty());
}

// Input boxes that open as real modal dialogs: `inside` looks at the window
// from within the dialog's event loop, then the box is cancelled.
class ModalPrompts final : public mainwindow::WindowPrompts {
 public:
  protocol::MessageAnswer ShowMessage(std::string_view text, protocol::MessageButtons) override {
    messages.emplace_back(text);
    return protocol::MessageAnswer::Ok;
  }
  std::optional<std::string> AskText(std::string_view prompt, std::string_view, std::string_view) override {
    QInputDialog dialog;
    dialog.setLabelText(QString::fromUtf8(prompt.data(), static_cast<qsizetype>(prompt.size())));
    QTimer::singleShot(0, &dialog, [this, &dialog] {
      if (inside) inside();
      dialog.reject();
    });
    dialog.exec();
    ++asked;
    return std::nullopt;
  }
  QAction* PopMenu(QMenu&, const QPoint&) override { return nullptr; }

  std::vector<std::string> messages;
  std::function<void()> inside;
  int asked = 0;
};

// Ticking "多台通讯" while polling stops polling before the first question:
// the run button reads "开始通讯" while the question is open, whether the
// last exchange was just shown or a poll has just gone out (whose change
// waits for the paced refresh); Cancel starts polling again.
TEST_F(VelmoraWindow, RunButtonReadsStartWhileTheSeveralMetersQuestionIsOpen) {
  for (const bool justSent : {false, true}) {
    SCOPED_TRACE(justSent ? "a poll has just gone out" : "an exchange was just shown");
    FakeLine line;
    line.link.meter = AnsweringMeter(Ascii(kQmRd), Ascii(kQmRdReply), kReplyAfterMs);
    ModalPrompts prompts;
    auto window = OnFakeLine(line, prompts, "1000 1 16 0 0 1");
    ASSERT_TRUE(window);
    auto& w = window->Cycle().State();
    auto* run = Control<QAction>(*window, "Toolbar1_4");
    w.CommandCode = 10;
    run->trigger();
    ASSERT_TRUE(line.clock.AdvanceUntil([&] { return w.CommCount == 1 && w.CommState == protocol::kCommNextPoll; }));
    if (justSent) {
      ASSERT_TRUE(line.clock.AdvanceUntil([&] { return w.CommCount == 2; }));
    }
    ASSERT_EQ(run->text(), QStringLiteral("停止通讯"));

    std::string shown;
    prompts.inside = [&] { shown = run->text().toStdString(); };
    Control<QCheckBox>(*window, "Check1")->click();
    ASSERT_EQ(prompts.asked, 1);
    EXPECT_EQ(shown, "开始通讯");
    EXPECT_EQ(run->text().toStdString(), "停止通讯") << "polling runs again after Cancel";
    EXPECT_TRUE(prompts.messages.empty());
  }
}

// When a search ends, the summary comes over a window that already shows the
// panel hidden and the delay given back.
TEST_F(VelmoraWindow, SearchSummaryAfterPanelAndDelayAreRestored) {
  PtyWire wire;
  WatchingPrompts prompts;
  auto window = Started(prompts, "20 1 16 0 0 1");
  ASSERT_TRUE(window);
  auto* panel = Control<QGroupBox>(*window, "FindFrame");
  auto* delay = Control<QLineEdit>(*window, "ConDelayTime");

  Control<QAction>(*window, "Toolbar1_3")->trigger();
  ASSERT_TRUE(panel->isVisible());
  // Address 1 only, at 9600 baud only, on the line no meter answers.
  for (int i = 0; i < 8; ++i)
    if (auto* rate = Control<QCheckBox>(*window, QStringLiteral("ConSettingBT%1").arg(i)); rate->isChecked() != (i == 3))
      rate->click();
  Control<QSpinBox>(*window, "ConSettingDE1")->setValue(1);
  Control<QComboBox>(*window, "ConSettingComm")->setEditText(QString::fromStdString(wire.NearPath()));

  bool panelShown = true;
  QString delayShown;
  prompts.watch = [&](const std::string& text) {
    if (text.rfind("搜索结束", 0) != 0) return;
    panelShown = panel->isVisible();
    delayShown = delay->text();
  };
  Control<QPushButton>(*window, "FindMeter1")->click();
  EXPECT_EQ(delay->text(), QStringLiteral("1")) << "the search polls at its own pace";
  ASSERT_TRUE(WaitFor([&] { return prompts.messages.size() >= 2; }));
  EXPECT_EQ(prompts.messages[1].rfind("搜索结束！总计搜索到 0 台仪表！", 0), 0u) << prompts.messages[1];
  EXPECT_FALSE(panelShown);
  EXPECT_EQ(delayShown, QStringLiteral("20"));
}

// A protocol chosen in the protocol box while a search runs: the search
// ends first as at its own end (its summary, the address and delay from
// before it), and nothing of the new protocol's frames goes out for it; a
// command chosen from the toolbar's menu after that is the user's own.
TEST_F(VelmoraWindow, ProtocolChosenDuringASearchEndsItFirst) {
  FakeLine line;
  ScriptedPrompts prompts;
  auto window = OnFakeLine(line, prompts, "20 1 16 0 0 1");
  ASSERT_TRUE(window);
  auto& cycle = window->Cycle();
  auto& w = cycle.State();
  cycle.Controls.ConSettingDE = {"1", "200"};
  cycle.Controls.ConSettingBT = {false, false, false, true, false, false, false, false};
  cycle.FindMeter_Click(1);
  line.clock.Advance(2000);
  ASSERT_TRUE(w.CommandCode.Searching());
  const auto polled = line.link.writes.size();
  ASSERT_GT(polled, 0u);
  const auto said = prompts.messages.size();

  auto* protocols = Control<QComboBox>(*window, "ConCommTypeList");
  ASSERT_GT(protocols->count(), 1);
  ChooseProtocol(protocols, 1);
  line.clock.Advance(3000);

  EXPECT_FALSE(w.CommandCode.Searching());
  ASSERT_GT(prompts.messages.size(), said);
  EXPECT_EQ(prompts.messages[said].rfind("搜索结束！总计搜索到 0 台仪表！", 0), 0u) << prompts.messages[said];
  EXPECT_EQ(w.ConMeterAddr, "1");
  EXPECT_EQ(w.ConDelayTime, "20");
  EXPECT_FALSE(w.CommRunning);
  EXPECT_EQ(line.link.writes.size(), polled) << "no poll of the search on the new protocol";
}

// 退出系统 with a settings store that cannot be written: the failed save is
// told once, as when the window is closed, though the button's unload is
// followed by the window's close.
TEST_F(VelmoraWindow, ExitWithAStoreThatCannotBeWrittenTellsItOnce) {
  FakeLine line;
  ScriptedPrompts prompts;
  auto window = OnFakeLine(line, prompts, "1000 1 16 0 0 1");
  ASSERT_NE(window, nullptr);
  const std::string file = store->fileName().toStdString();
  // Mode 0444 stays read-only for root too.
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  prompts.messages.clear();
  QAction* exit = nullptr;
  for (QAction* action : window->findChildren<QAction*>())
    if (action->text() == QStringLiteral("退出系统")) exit = action;
  ASSERT_NE(exit, nullptr);
  exit->trigger();
  ::chmod(file.c_str(), 0644);
  EXPECT_EQ(prompts.messages, std::vector<std::string>{"设置文件 " + file + " 无法写入,设置没有保存！"});
}

TEST_F(VelmoraWindow, SecondCopyIsRefusedAndStoresNothing) {
  auto firstStore = Store("first.ini");
  auto secondStore = Store("second.ini");
  mainwindow::StoredSettings first(*firstStore);
  mainwindow::StoredSettings second(*secondStore);
  ScriptedPrompts firstPrompts;
  ScriptedPrompts secondPrompts;
  auto running = Window(first, firstPrompts);
  ASSERT_TRUE(running->Form_Activate());
  auto another = Window(second, secondPrompts);
  EXPECT_FALSE(another->Form_Activate());
  EXPECT_EQ(secondPrompts.messages, std::vector<std::string>{std::string(mainwindow::kSecondCopyMessage)});
  EXPECT_TRUE(secondStore->allKeys().isEmpty());
  // Once the first copy has gone, a new one starts.
  running.reset();
  another.reset();
  ScriptedPrompts laterPrompts;
  EXPECT_TRUE(Window(second, laterPrompts)->Form_Activate());
}

}  // namespace
}  // namespace cycletest

int main(int argc, char** argv) { return cycletest::RunWindowTests(argc, argv); }
