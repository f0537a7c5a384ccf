// The real window of the flow-meter edition under the offscreen platform, in
// a copy of its program folder: start-up, the eight protocol options, the
// meter list and grid, the grid's menus, the older tools window, the
// six-column address table, polls over a pseudo-terminal to pymodbus and to
// the scripted QM meter that expects the meter-kind head "04" of "流量表",
// and the statistics of such polls exchange by exchange on a fake clock.
#include "flowedition/fluvenoredition.h"

#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fakes.h"
#include "flowedition/flowtools.h"
#include "mainwindow/storedsettings.h"
#include "pollcommands.h"
#include "pollwalk.h"
#include "ptywire.h"
#include "serialpeer.h"
#include "sheetxml.h"
#include "windowtesting.h"

namespace cycletest {
namespace {

namespace fs = std::filesystem;
using mainwindow::CommConnectWindow;
using protocol::Bytes;

// A fake clock with the cycle's timers on it, and a fake port whose meter
// answers on that clock.
struct FakeLine {
  FakeClock clock;
  FakeTimers timers{clock};
  FakeLink link{clock};
};

Bytes Ascii(std::string_view characters) { return Bytes(characters.begin(), characters.end()); }

class FluvenorWindow : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    fs::create_directories(Folder());
    fs::copy_file(FLOWEDITION_PROGRAM_FILE, Folder() / "Velmora.mdb");
    store = std::make_unique<QSettings>(QString::fromStdString((Root() / "settings.ini").string()),
                                        QSettings::IniFormat);
    settings = std::make_unique<mainwindow::StoredSettings>(*store);
  }
  fs::path Root() const { return dir.path().toStdString(); }
  fs::path Folder() const { return Root() / "program"; }

  // The window on the serial port and Qt's timers, or on a fake clock and
  // port when `line` is given.
  std::unique_ptr<CommConnectWindow> Window(FakeLine* line = nullptr) {
    mainwindow::WindowSetup setup;
    setup.programFolder = Folder();
    setup.settings = settings.get();
    setup.prompts = &prompts;
    setup.lockFile = Root() / "Fluvenor.lock";
    setup.version = {3, 2, 5};
    setup.edition = &flowedition::FluvenorEdition();
    if (line) {
      setup.link = &line->link;
      setup.timers = &line->timers;
    }
    return std::make_unique<CommConnectWindow>(setup);
  }

  // The window with its port at `baud` on the near end of `wire` and the
  // saved options `softSetting`, shown.
  std::unique_ptr<CommConnectWindow> ShownOnWire(const PtyWire& wire, const std::string& baud,
                                                 const char* softSetting) {
    store->setValue("SystemSetting/CommPort", QString::fromStdString(baud + ",N,8,1 " + wire.NearPath()));
    store->setValue("SystemSetting/SoftSeting", softSetting);
    auto window = Window();
    window->show();
    return window;
  }

  // The window on `line` at `baud` with the saved options `softSetting`,
  // started but not shown: what it writes into its widgets is all these
  // tests read. Null, with a failure, when start-up fails.
  std::unique_ptr<CommConnectWindow> OnFakeLine(FakeLine& line, const std::string& baud, const char* softSetting) {
    store->setValue("SystemSetting/CommPort", QString::fromStdString(baud + ",N,8,1 COM1"));
    store->setValue("SystemSetting/SoftSeting", softSetting);
    auto window = Window(&line);
    if (!window->Form_Activate()) {
      ADD_FAILURE() << "the window did not start";
      return nullptr;
    }
    return window;
  }

  // A right click on a cell of the parameter grid; the menu picks `item`.
  void RightClick(QTableView* grid, const QString& item) {
    prompts.pick = item;
    const QPoint inside = grid->visualRect(grid->model()->index(2, 7)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, inside, grid->viewport()->mapToGlobal(inside));
    QApplication::sendEvent(grid->viewport(), &event);
  }

  QTemporaryDir dir;
  std::unique_ptr<QSettings> store;
  std::unique_ptr<mainwindow::StoredSettings> settings;
  ScriptedPrompts prompts;
};

TEST_F(FluvenorWindow, StartsOnTheEditionsOptionsAndCatalogue) {
  // Stored: option 1 and the second meter of its list.
  store->setValue("SystemSetting/SoftSeting", "300 7 16 1 1 1");
  auto window = Window();
  ASSERT_TRUE(window->Form_Activate());
  auto& w = window->Cycle().State();

  EXPECT_EQ(window->windowTitle(), QStringLiteral("NorvikQM系列Velmora演示软件(QM通讯协议) V 3.02.05"));
  EXPECT_EQ(Control<QLabel>(*window, "StatusBar1_1")->text(), QStringLiteral("Norvikon    本地数据库"));
  EXPECT_EQ(Control<QTabWidget>(*window, "SSTab2")->count(), 2);
  EXPECT_EQ(window->findChild<QLabel*>("ConCommMessage2"), nullptr);
  auto* kind = Control<QComboBox>(*window, "ConMeterTypeName");
  EXPECT_EQ(kind->currentText(), QStringLiteral("流量表"));
  EXPECT_EQ(kind->count(), 6);
  EXPECT_FALSE(kind->isEnabled());

  // Eight options, captioned by the catalogue (its "ModBus-ASCII协议", not the
  // design "Modbus-Ascii协议"); the stored option 1 is ticked and is the
  // protocol code.
  EXPECT_EQ(window->findChild<QRadioButton*>("ConMeterType8"), nullptr);
  auto* ascii = Control<QRadioButton>(*window, "ConMeterType2");
  EXPECT_EQ(ascii->text(), QStringLiteral("ModBus-ASCII协议"));
  EXPECT_EQ(Control<QRadioButton>(*window, "ConMeterType5")->toolTip(), QStringLiteral("不用协议"));
  EXPECT_TRUE(Control<QRadioButton>(*window, "ConMeterType1")->isChecked());
  EXPECT_EQ(w.ProtocolCode, 1);
  auto* meters = Control<QComboBox>(*window, "ConMeterName0");
  EXPECT_EQ(meters->currentText(), QStringLiteral("MR-500 电磁流量计"));
  EXPECT_EQ(Control<QComboBox>(*window, "ConCommTypeList")->currentText(), QStringLiteral("ModBus-RTU协议"));
  // Replay is offered for option 0 only.
  auto* replay = Control<QCheckBox>(*window, "ConMyCommDriver");
  EXPECT_FALSE(replay->isEnabled());

  // Ten columns without "长度"; 地址 is the width digit and the address.
  auto* grid = Control<QTableView>(*window, "MSHFlexGrid1_0");
  ASSERT_EQ(grid->model()->columnCount(), 10);
  EXPECT_EQ(grid->model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("属性"));
  EXPECT_EQ(grid->model()->headerData(9, Qt::Horizontal).toString(), QStringLiteral("修改值"));
  EXPECT_EQ(Cell(grid, 2, 0), QStringLiteral("002 "));
  EXPECT_EQ(Cell(grid, 2, 1), QStringLiteral("累积流量"));
  EXPECT_EQ(Cell(grid, 2, 2), QStringLiteral("4002"));
  EXPECT_EQ(w.MeterTypeCode, "302");

  // Option 0 lists the QM meter and offers replay; a spare option lists none.
  Control<QRadioButton>(*window, "ConMeterType0")->click();
  EXPECT_EQ(w.ProtocolCode, 0);
  EXPECT_EQ(meters->currentText(), QStringLiteral("QM-LD 智能流量积算仪"));
  EXPECT_EQ(Cell(grid, 6, 1), QStringLiteral("瞬时流量"));
  EXPECT_TRUE(replay->isEnabled());
  Control<QRadioButton>(*window, "ConMeterType6")->click();
  EXPECT_EQ(meters->count(), 0);
  EXPECT_FALSE(replay->isEnabled());

  // Grid menus by option: 7 none, 6 通讯类型3, 4 通讯类型2 with its several
  // reads greyed, 1 the same item enabled, 0 通讯类型1.
  struct MenuCase {
    const char* name;
    int option;
    const char* item;
    std::vector<std::string> popped;
    protocol::PollCommand commandCode;
  };
  const MenuCase cases[] = {
      {"spare option 7 pops nothing", 7, "实时测量数据", {}, 31},
      {"option 6 reads measurements", 6, "实时测量数据", {"通讯类型3"}, 10},
      {"OKTAV cannot read several rows", 4, "多个读取数据", {"通讯类型2"}, 10},
      {"OKTAV reads row by row", 4, "逐个读取数据", {"通讯类型2"}, 50},
      {"Modbus-RTU reads several rows", 1, "多个读取数据", {"通讯类型2"}, 60},
      {"QM dynamic read", 0, "读取动态数据(RD)", {"通讯类型1"}, 10},
  };
  w.CommandCode = 31;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window->ConMeterType_Click(c.option);
    prompts.popped.clear();
    RightClick(grid, QString::fromUtf8(c.item));
    EXPECT_EQ(prompts.popped, c.popped);
    EXPECT_EQ(w.CommandCode, c.commandCode);
  }

  // The toolbar's "显示菜单" pops the current option's menu.
  prompts.popped.clear();
  prompts.pick.clear();
  ChooseToolbarEntry(*window, 10, QStringLiteral("显示菜单"));
  EXPECT_EQ(prompts.popped, std::vector<std::string>{"通讯类型1"});

  // The older tools window, once, from the toolbar and from the menu.
  ChooseToolbarEntry(*window, 10, QStringLiteral("系统小工具"));
  RightClick(grid, QStringLiteral("系统小工具(校验/浮点数)"));
  EXPECT_EQ(window->findChildren<flowedition::DataTools*>().size(), 1);
  EXPECT_TRUE(window->findChildren<tools::DataTools*>().empty());

  // The address table has the six columns B to G.
  prompts.messages.clear();
  ChooseToolbarEntry(*window, 8, QStringLiteral("导出当前参数地址表"));
  const fs::path book = Folder() / "自动保存通讯记录" / "QM-LD 智能流量积算仪参数地址表.xlsx";
  ASSERT_EQ(prompts.messages, std::vector<std::string>{"参数地址表已保存: " + book.string()});
  const auto cells = catalogue::testing::ReadSheet(book, "参数表");
  const int first = 6;  // the table starts below the heading rows
  const auto at = [&](const char* column, int row) {
    const auto found = cells.find(column + std::to_string(row));
    return found == cells.end() ? std::string() : found->second;
  };
  EXPECT_EQ(at("B", first), "仪表型号");
  EXPECT_EQ(at("C", first + 3), "2012");
  EXPECT_EQ(at("D", first + 3), "020");
  EXPECT_EQ(at("E", first + 3), "RW");
  EXPECT_EQ(at("G", first + 4), "99999");
  EXPECT_EQ(at("H", first + 4), "");

  window->close();
  EXPECT_EQ(store->value("SystemSetting/SoftSeting").toString(), QStringLiteral("300 7 16 0 0 1"));
}

TEST_F(FluvenorWindow, RestoresASavedOptionWithItsCatalogueName) {
  // Stored: option 2, whose design caption "Modbus-Ascii协议" is not the
  // catalogue's name.
  store->setValue("SystemSetting/SoftSeting", "300 7 16 2 0 1");
  auto window = Window();
  ASSERT_TRUE(window->Form_Activate());
  EXPECT_TRUE(Control<QRadioButton>(*window, "ConMeterType2")->isChecked());
  auto* list = Control<QComboBox>(*window, "ConCommTypeList");
  EXPECT_EQ(list->count(), 8);
  EXPECT_EQ(list->currentText(), QStringLiteral("ModBus-ASCII协议"));

  // One statistics caption: the error line has nothing to say yet.
  EXPECT_EQ(Control<QLabel>(*window, "ConCommMessage1")->text(), QStringLiteral("通讯结论"));
  EXPECT_EQ(Control<QLabel>(*window, "ConCommMessage0")->text(), QString());
  window->close();
}

TEST_F(FluvenorWindow, SampleModbusMeterIsPolledRoundAndRound) {
  PtyWire wire;
  // Option 1 and its first meter, MR-500 电磁流量计: four parameters, fewer
  // than the rows the grid is padded to.
  auto window = ShownOnWire(wire, "9600", "20 1 16 1 0 1");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  ASSERT_TRUE(window->Form_Activate());
  auto& w = window->Cycle().State();
  auto* grid = Control<QTableView>(*window, "MSHFlexGrid1_0");
  ASSERT_EQ(Cell(grid, 4, 1), QStringLiteral("流量量程"));
  ASSERT_EQ(Cell(grid, 5, 1), QString());

  // Two registers per row: 0-1 hold 1234, 16-17 hold 7; 17-18 (row 4) give
  // 00070000, no 16-bit value, which the cycle passes.
  testsupport::PeerProcess meter({testsupport::kSystemPython, testsupport::PeerScriptDir() + "/modbus_server.py",
                                  wire.FarPath(), "rtu", "1", "--holding", "0=0,1234", "--holding", "16=0,7,0"});
  auto* run = Control<QAction>(*window, "Toolbar1_4");
  run->trigger();
  // A row unanswered while the meter starts is left after its tries, so row
  // 1 may come round again after row 3.
  ASSERT_TRUE(WaitFor([&] {
    return Cell(grid, 3, 7) == QStringLiteral("7") && Cell(grid, 1, 7) == QStringLiteral("1234");
  })) << w.LogPane.substr(0, 400);
  // Past the last parameter the cycle starts again at row 1, never asking
  // for a padding row.
  const auto reads = [&] {
    std::size_t n = 0;
    for (auto at = w.LogPane.find("成功读取 1# 仪表"); at != std::string::npos; at = w.LogPane.find("成功读取 1# 仪表", at + 1))
      ++n;
    return n;
  };
  // (Polls before the meter has started go unanswered.)
  ASSERT_TRUE(WaitFor([&] { return reads() >= 6; })) << w.LogPane.substr(0, 600);
  // The statistics of such a round, exchange by exchange, are asserted on the
  // fake clock (SampleModbusMeterOnTheClock), where no start-up of the meter
  // and no load of the machine can make a reply late.
  EXPECT_EQ(Cell(grid, 4, 7), QString());

  run->trigger();
  window->close();
}

TEST_F(FluvenorWindow, PollsTheMeterWithTheKindHeadAndCountsTheExchanges) {
  PtyWire wire;
  // 1200 baud: 250 ms ticks, so a reply has a second to come.
  auto window = ShownOnWire(wire, "1200", "20 1 16 5 0 1");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  ASSERT_TRUE(window->Form_Activate());
  auto& w = window->Cycle().State();

  // Option 5 lists the meters of the first protocol name.
  EXPECT_TRUE(Control<QRadioButton>(*window, "ConMeterType5")->isChecked());
  EXPECT_EQ(Control<QComboBox>(*window, "ConMeterName0")->currentText(), QStringLiteral("QM-LD 智能流量积算仪"));
  auto* grid = Control<QTableView>(*window, "MSHFlexGrid1_0");
  RightClick(grid, QStringLiteral("读取动态数据(RD)"));
  ASSERT_EQ(w.CommandCode, protocol::PollCommand(10));

  // D204 is 1234 and 0180 is -1; a frame without the head "04" gets "**".
  testsupport::PeerProcess meter({testsupport::kSystemPython, testsupport::PeerScriptDir() + "/qm_meter.py",
                                  wire.FarPath(), "--rd", "D2040180", "--kind-head", "04"});
  auto* run = Control<QAction>(*window, "Toolbar1_4");
  run->trigger();
  EXPECT_EQ(run->text(), QStringLiteral("停止通讯"));
  // The meter may still be starting: polls time out until it answers.
  ASSERT_TRUE(WaitFor([&] { return Cell(grid, 6, 7) == QStringLiteral("1234"); })) << w.LogPane.substr(0, 400);
  EXPECT_EQ(Cell(grid, 7, 7), QStringLiteral("-1"));
  EXPECT_NE(w.LogPane.find("次 通讯,仪表名称: QM-LD 智能流量积算仪  发送指令: "), std::string::npos)
      << w.LogPane.substr(0, 400);

  // The statistics lines of these exchanges depend on how fast the meter's
  // process answers: KindHeadStatisticsOnTheClock asserts them exactly.

  if (const QByteArray shot = qgetenv("FLUVENOR_SCREENSHOT"); !shot.isEmpty())
    window->grab().save(QString::fromLocal8Bit(shot));

  run->trigger();
  EXPECT_EQ(run->text(), QStringLiteral("开始通讯"));
  window->close();
}

// The statistics stand on two lines: this total, and the errors with the
// rate, faults x 100 / exchanges to two decimals.
std::string TotalLine(int exchanges) { return "总计通讯: " + std::to_string(exchanges) + " 次"; }

// The longest a change the cycle made waits for the screen: one frame.
constexpr std::int64_t kFrameMs = 40;

// At 1200 baud and the edition's delay of 100 ms, every exchange is on
// screen within a frame of its end: the total line and its entry on top of
// the log pane.
TEST_F(FluvenorWindow, FastPollingShowsEachExchangeWithinAFrame) {
  FakeLine line;
  line.link.meter = [](const Bytes& request, const mainwindow::PortSettings&) {
    if (request != Ascii("@01RD0413\r")) return std::vector<Piece>{};
    return std::vector<Piece>{{30, Ascii("@01RDD20401800468\r")}};
  };
  auto window = OnFakeLine(line, "1200", "100 1 16 5 0 1");
  ASSERT_TRUE(window);
  auto& w = window->Cycle().State();
  RightClick(Control<QTableView>(*window, "MSHFlexGrid1_0"), QStringLiteral("读取动态数据(RD)"));
  auto* total = Control<QLabel>(*window, "ConCommMessage1");
  Control<QAction>(*window, "Toolbar1_4")->trigger();
  for (int n = 1; n <= 20; ++n) {
    ASSERT_TRUE(line.clock.AdvanceUntil([&] { return w.CommCount == n && w.CommState == protocol::kCommNextPoll; },
                                        2000))
        << "exchange " << n;
    EXPECT_TRUE(line.clock.AdvanceUntil([&] { return total->text().toStdString() == TotalLine(n); }, kFrameMs))
        << "exchange " << n << ": " << total->text().toStdString();
  }
  EXPECT_EQ(w.NoReplyCount + w.CheckErrorCount + w.IncompleteCount, 0);
  window->close();
}

// At a delay of 500 ms every exchange is on screen within a frame of its end. The QM meter
// with the kind head answers 30 ms after each request, but the first answer
// comes 1100 ms late: after its time-out (four ticks of 250 ms at 1200 baud)
// and before the next request. That exchange counts unanswered, and the late
// answer is no check error of the next.
TEST_F(FluvenorWindow, KindHeadStatisticsOnTheClock) {
  FakeLine line;
  // "01RD" and the head "04" give the XOR check code 13; "01RDD204018004" 68.
  int requests = 0;
  line.link.meter = [&](const Bytes& request, const mainwindow::PortSettings&) {
    if (request != Ascii("@01RD0413\r")) return std::vector<Piece>{};
    return std::vector<Piece>{{++requests == 1 ? 1100 : 30, Ascii("@01RDD20401800468\r")}};
  };
  auto window = OnFakeLine(line, "1200", "500 1 16 5 0 1");
  ASSERT_TRUE(window);
  auto& w = window->Cycle().State();
  auto* grid = Control<QTableView>(*window, "MSHFlexGrid1_0");
  RightClick(grid, QStringLiteral("读取动态数据(RD)"));
  ASSERT_EQ(w.CommandCode, protocol::PollCommand(10));
  auto* total = Control<QLabel>(*window, "ConCommMessage1");
  auto* errors = Control<QLabel>(*window, "ConCommMessage0");

  const std::string noneButOneUnanswered = "数据不完整 0 次;校验出错 0 次;无应答 1 次; 错误率 ";
  const std::vector<std::string> rates = {"100.00", "50.00", "33.33", "25.00", "20.00", "16.67"};
  Control<QAction>(*window, "Toolbar1_4")->trigger();
  for (int n = 1; n <= static_cast<int>(rates.size()); ++n) {
    // Nothing else runs between the reply (or time-out) and this look.
    ASSERT_TRUE(line.clock.AdvanceUntil([&] { return w.CommCount == n && w.CommState == protocol::kCommNextPoll; },
                                        2000))
        << "exchange " << n;
    EXPECT_TRUE(line.clock.AdvanceUntil([&] { return total->text().toStdString() == TotalLine(n); }, kFrameMs))
        << "exchange " << n;
    EXPECT_EQ(errors->text().toStdString(), noneButOneUnanswered + rates[n - 1] + " %") << "exchange " << n;
    if (n == 1) {
      line.clock.Advance(100);  // the late answer
      ASSERT_EQ(requests, 1) << "the late answer came after the next request";
      EXPECT_EQ(Cell(grid, 6, 7), QString()) << "the late answer belongs to no request";
    }
  }
  EXPECT_EQ(Cell(grid, 6, 7), QStringLiteral("1234"));
  EXPECT_EQ(Cell(grid, 7, 7), QStringLiteral("-1"));
  window->close();
}

// A Modbus-RTU meter at address 1 whose holding registers read 0 but for
// those given; it answers reads (function 03) whose check is right, 30 ms
// after the request, the reply's CRC computed here.
Meter HoldingRegisters(std::map<unsigned, std::uint16_t> registers) {
  return [registers](const Bytes& r, const mainwindow::PortSettings&) {
    if (r.size() != 8 || r[0] != 1 || r[1] != 0x03) return std::vector<Piece>{};
    if (testsupport::walk::Crc16({r.begin(), r.begin() + 6}) != r[6] + 256u * r[7]) return std::vector<Piece>{};
    const unsigned first = r[2] * 256u + r[3];
    const unsigned count = r[4] * 256u + r[5];
    std::vector<std::uint8_t> reply{1, 0x03, static_cast<std::uint8_t>(2 * count)};
    for (unsigned k = first; k < first + count; ++k) {
      const auto found = registers.find(k);
      const std::uint16_t value = found == registers.end() ? 0 : found->second;
      reply.push_back(static_cast<std::uint8_t>(value >> 8));
      reply.push_back(static_cast<std::uint8_t>(value & 0xFF));
    }
    const std::uint16_t crc = testsupport::walk::Crc16(reply);
    reply.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    reply.push_back(static_cast<std::uint8_t>(crc >> 8));
    return std::vector<Piece>{{30, Bytes(reply.begin(), reply.end())}};
  };
}

// The sample MR-500 meter round and round at a delay of 500 ms: rows 1 to 4
// are asked for in turn (registers 0, 2, 16 and 17, two each) and then row 1
// again, never a padding row; row 4 reads 00070000, no 16-bit value, which is
// passed and counts as no error. Every exchange is on screen within a frame.
TEST_F(FluvenorWindow, SampleModbusMeterOnTheClock) {
  FakeLine line;
  line.link.meter = HoldingRegisters({{1, 1234}, {17, 7}});
  auto window = OnFakeLine(line, "9600", "500 1 16 1 0 1");
  ASSERT_TRUE(window);
  auto& w = window->Cycle().State();
  auto* grid = Control<QTableView>(*window, "MSHFlexGrid1_0");
  ASSERT_EQ(Cell(grid, 4, 1), QStringLiteral("流量量程"));
  auto* total = Control<QLabel>(*window, "ConCommMessage1");
  auto* errors = Control<QLabel>(*window, "ConCommMessage0");

  const std::vector<unsigned> firstRegisters = {0, 2, 16, 17, 0, 2, 16, 17, 0};
  Control<QAction>(*window, "Toolbar1_4")->trigger();
  for (int n = 1; n <= static_cast<int>(firstRegisters.size()); ++n) {
    ASSERT_TRUE(line.clock.AdvanceUntil([&] { return w.CommCount == n && w.CommState == protocol::kCommNextPoll; },
                                        2000))
        << "exchange " << n;
    const Bytes& request = line.link.writes.back();
    ASSERT_EQ(request.size(), 8u);
    EXPECT_EQ(request[2] * 256u + request[3], firstRegisters[n - 1]) << "exchange " << n;
    EXPECT_EQ(request[4] * 256u + request[5], 2u) << "exchange " << n;
    EXPECT_TRUE(line.clock.AdvanceUntil([&] { return total->text().toStdString() == TotalLine(n); }, kFrameMs))
        << "exchange " << n;
    EXPECT_EQ(errors->text().toStdString(), "数据不完整 0 次;校验出错 0 次;无应答 0 次; 错误率 0.00 %")
        << "exchange " << n;
  }
  EXPECT_EQ(line.link.writes.size(), firstRegisters.size());
  EXPECT_EQ(Cell(grid, 1, 7), QStringLiteral("1234"));
  EXPECT_EQ(Cell(grid, 3, 7), QStringLiteral("7"));
  EXPECT_EQ(Cell(grid, 4, 7), QString());
  window->close();
}

}  // namespace
}  // namespace cycletest

int main(int argc, char** argv) { return cycletest::RunWindowTests(argc, argv); }
