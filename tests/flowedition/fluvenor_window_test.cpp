// The real window of the flow-meter edition under the offscreen platform, in
// a copy of its program folder: start-up, the eight protocol options, the
// meter list and grid, the grid's menus, the older tools window, the
// six-column address table, and a poll over a pseudo-terminal to the
// scripted QM meter that expects the meter-kind head "04" of "流量表".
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

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "flowedition/flowtools.h"
#include "mainwindow/storedsettings.h"
#include "ptywire.h"
#include "serialpeer.h"
#include "sheetxml.h"
#include "windowtesting.h"

namespace cycletest {
namespace {

namespace fs = std::filesystem;
using mainwindow::CommConnectWindow;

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

  std::unique_ptr<CommConnectWindow> Window() {
    mainwindow::WindowSetup setup;
    setup.programFolder = Folder();
    setup.settings = settings.get();
    setup.prompts = &prompts;
    setup.lockFile = Root() / "Fluvenor.lock";
    setup.version = {3, 2, 5};
    setup.edition = &flowedition::FluvenorEdition();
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
    int commandCode;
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
  window->Toolbar1_ButtonMenuClick(10, "显示菜单");
  EXPECT_EQ(prompts.popped, std::vector<std::string>{"通讯类型1"});

  // The older tools window, once, from the toolbar and from the menu.
  window->Toolbar1_ButtonMenuClick(10, "系统小工具");
  RightClick(grid, QStringLiteral("系统小工具(校验/浮点数)"));
  EXPECT_EQ(window->findChildren<flowedition::DataTools*>().size(), 1);
  EXPECT_TRUE(window->findChildren<tools::DataTools*>().empty());

  // The address table has the six columns B to G.
  prompts.messages.clear();
  window->Toolbar1_ButtonMenuClick(8, "导出当前参数地址表");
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
  // The passed row counts as no error. A reply that a loaded machine delays
  // past the time-out is counted unanswered, and the next exchange may then
  // take it for another's: no check error without such a reply before it.
  EXPECT_LE(w.CheckErrorCount, w.NoReplyCount + w.IncompleteCount) << w.LogPane.substr(0, 600);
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
  ASSERT_EQ(w.CommandCode, 10);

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

  // The statistics stand on two lines: the total, and errors with the rate.
  // They show the count of the window's last refresh, which follows the poll
  // within half a second; the next poll may already have gone out.
  auto* totalLine = Control<QLabel>(*window, "ConCommMessage1");
  const std::string head = "总计通讯: ";
  ASSERT_TRUE(WaitFor([&] {
    const std::string text = totalLine->text().toStdString();
    return text.rfind(head, 0) == 0 && std::strtol(text.c_str() + head.size(), nullptr, 10) >= 1;
  })) << totalLine->text().toStdString();
  const std::string total = totalLine->text().toStdString();
  const std::string errors = Control<QLabel>(*window, "ConCommMessage0")->text().toStdString();
  const long shownCount = std::strtol(total.c_str() + head.size(), nullptr, 10);
  EXPECT_LE(shownCount, w.CommCount) << total;
  EXPECT_EQ(total.substr(total.size() - 4), " 次") << total;
  // The error line's counts depend on how fast the meter's process answers;
  // its form does not.
  EXPECT_EQ(errors.rfind("数据不完整 ", 0), 0u) << errors;
  EXPECT_NE(errors.find(";校验出错 "), std::string::npos) << errors;
  EXPECT_NE(errors.find(";无应答 "), std::string::npos) << errors;
  EXPECT_NE(errors.find("; 错误率 "), std::string::npos) << errors;

  if (const QByteArray shot = qgetenv("FLUVENOR_SCREENSHOT"); !shot.isEmpty())
    window->grab().save(QString::fromLocal8Bit(shot));

  run->trigger();
  EXPECT_EQ(run->text(), QStringLiteral("开始通讯"));
  window->close();
}

}  // namespace
}  // namespace cycletest

int main(int argc, char** argv) { return cycletest::RunWindowTests(argc, argv); }
