// The real main window under the offscreen platform, in a program folder of
// its own with a copy of the seeded catalogue: start-up, the protocol and
// meter choice, the in-grid editor, a grid menu command, and a poll and a
// write over a pseudo-terminal to the scripted QM meter.
#include "mainwindow/commconnectwindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/database.h"
#include "mainwindow/storedsettings.h"
#include "protocol/codepage.h"
#include "ptywire.h"
#include "serialpeer.h"
#include "windowlogic.h"
#include "windowtesting.h"

namespace cycletest {
namespace {

namespace fs = std::filesystem;
using mainwindow::CommConnectWindow;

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
  std::unique_ptr<CommConnectWindow> Window(mainwindow::StoredSettings& settings, ScriptedPrompts& prompts) {
    mainwindow::WindowSetup setup;
    setup.programFolder = Folder();
    setup.settings = &settings;
    setup.prompts = &prompts;
    setup.lockFile = Root() / "Velmora.lock";
    setup.version = {10, 7, 1};
    return std::make_unique<CommConnectWindow>(setup);
  }

  QTemporaryDir dir;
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
  EXPECT_EQ(w.CommandCode, 31);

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
  window->Toolbar1_ButtonMenuClick(10, "系统小工具");
  window->Toolbar1_ButtonMenuClick(10, "系统小工具");
  EXPECT_EQ(window->findChildren<tools::DataTools*>().size(), 1);

  // A right click pops the QM command menu: dynamic reads.
  prompts.pick = QStringLiteral("读取动态数据(RD)");
  const QPoint inside = grid->visualRect(grid->model()->index(5, 7)).center();
  QContextMenuEvent rightClick(QContextMenuEvent::Mouse, inside, grid->viewport()->mapToGlobal(inside));
  QApplication::sendEvent(grid->viewport(), &rightClick);
  EXPECT_EQ(prompts.popped, std::vector<std::string>{"通讯类型1"});
  EXPECT_EQ(w.CommandCode, 10);

  // Poll the scripted meter: D204 is 1234 (one decimal: 123.4), 0180 is -1.
  testsupport::PeerProcess meter({testsupport::kSystemPython, testsupport::PeerScriptDir() + "/qm_meter.py",
                                  wire.FarPath(), "--address", "1", "--rd", "D2040180", "--param", "0005:2:0000"});
  auto* run = Control<QAction>(*window, "Toolbar1_4");
  run->trigger();
  EXPECT_EQ(run->text(), QStringLiteral("停止通讯"));
  // The meter may still be starting: polls time out until it answers.
  ASSERT_TRUE(WaitFor([&] { return Cell(grid, 6, 8) == QStringLiteral("1234"); })) << w.LogPane.substr(0, 400);
  EXPECT_EQ(Cell(grid, 6, 9), QStringLiteral("123.4"));
  EXPECT_EQ(Cell(grid, 7, 8), QStringLiteral("-1"));
  auto* statistics = Control<QLabel>(*window, "ConCommMessage2");
  const std::string shown = statistics->text().toStdString();
  // The line shows the count of its last refresh; the next poll may already
  // have gone out.
  const std::string head = "总计通讯: ";
  ASSERT_EQ(shown.rfind(head, 0), 0u) << shown;
  const long shownCount = std::strtol(shown.c_str() + head.size(), nullptr, 10);
  EXPECT_GE(shownCount, 1) << shown;
  EXPECT_LE(shownCount, w.CommCount) << shown;
  EXPECT_NE(shown.find("校验出错 0 次"), std::string::npos) << shown;

  // Opening the editor halts the poll; Enter writes 10.0 and polls on.
  DoubleClickCell(grid, 6, 10);
  ASSERT_TRUE(editor->isVisible());
  EXPECT_EQ(run->text(), QStringLiteral("开始通讯"));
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
