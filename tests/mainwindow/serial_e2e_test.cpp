// The real cycle with the QSerialPort adapter and Qt timers, on the event
// loop, across two pseudo-terminals joined by a relay: the port opens one
// slave end, a scripted meter (qm_meter.py) or pymodbus the other.
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "cyclebench.h"
#include "mainwindow/qtadapters.h"
#include "ptywire.h"
#include "serialpeer.h"

namespace cycletest {
namespace {

class SerialCycle : public testing::Test {
 protected:
  void StartPeer(std::vector<std::string> args) {
    std::vector<std::string> argv{testsupport::kSystemPython, testsupport::PeerScriptDir() + "/" + args[0],
                                  wire.FarPath()};
    argv.insert(argv.end(), args.begin() + 1, args.end());
    peer = std::make_unique<testsupport::PeerProcess>(argv);
  }
  void SetUp() override {
    store = std::make_unique<QSettings>(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    settings = std::make_unique<mainwindow::StoredSettings>(*store);
    cycle = std::make_unique<mainwindow::CommCycle>(
        mainwindow::CommCycle::Parts{view, link, timers, *settings, dir.path().toStdString()});
    // The port is named by its device path.
    cycle->Controls.ConCommSetting = {wire.NearPath(), "9600", "8", "无校验", "1"};
    cycle->ConCommSetting_LostFocus(0);
  }
  void TearDown() override {
    cycle.reset();
    peer.reset();
  }

  protocol::CommConnect& W() { return cycle->State(); }
  std::string Computed(int row) { return W().Grid.TextMatrix(row, W().Columns.computed); }
  std::int64_t Errors() { return W().CheckErrorCount + W().NoReplyCount + W().IncompleteCount; }
  // Waits for `n` more whole exchanges after the counters are reset.
  bool CleanExchanges(int n) {
    cycle->ConCommMessage_DblClick(0);
    return WaitFor([&] { return W().CommCount >= n && W().CommState == protocol::kCommNextPoll; });
  }

  PtyWire wire;
  QTemporaryDir dir;
  mainwindow::QtSerialLink link;
  mainwindow::QtCycleTimers timers;
  FakeView view;
  std::unique_ptr<QSettings> store;
  std::unique_ptr<mainwindow::StoredSettings> settings;
  std::unique_ptr<mainwindow::CommCycle> cycle;
  std::unique_ptr<testsupport::PeerProcess> peer;
};

TEST_F(SerialCycle, PollsAQmMeter) {
  StartPeer({"qm_meter.py", "--address", "1", "--rd", "D2040180"});
  auto& w = W();
  LoadGrid(w, kQmRows);
  w.MeterTypeCode = "1100";
  w.ProtocolCode = 11;
  w.ConMeterName = "QM表";
  w.CommandCode = 10;
  w.ConDelayTime = "20";
  w.ConMeterAddr = "1";
  protocol::ConMeterAddr_Change(w);

  cycle->ToolbarCommand(4);
  // The meter may still be starting: polls time out until it answers.
  ASSERT_TRUE(WaitFor([&] { return Computed(6) == "1234"; })) << w.LogPane.substr(0, 400);
  EXPECT_EQ(Computed(7), "-1");
  EXPECT_EQ(cycle->Controls.StatusPanel[2], "串口设置:  " + wire.NearPath() + "  9600,N,8,1   状态:  开启");
  ASSERT_TRUE(CleanExchanges(5));
  EXPECT_EQ(Errors(), 0) << w.LogPane.substr(0, 400);

  cycle->ToolbarCommand(4);
  ASSERT_TRUE(WaitFor([&] { return !link.IsOpen(); })) << "the idle tick closes the port";
}

TEST_F(SerialCycle, ReadsWritesAndSearchesAModbusSlave) {
  StartPeer({"modbus_server.py", "rtu", "1", "--holding", "16=1234"});
  auto& w = W();
  std::vector<GridRow> rows(5, GridRow{"标题", "", "", ""});
  rows.push_back({"参数", "0010", "2", "RW"});
  LoadGrid(w, rows);
  w.MeterTypeCode = "3101";
  w.ProtocolCode = 31;
  w.ConMeterName = "仪表";
  w.CommandCode = 50;
  w.CurrentRow = 6;
  w.ConDelayTime = "20";
  w.ConMeterAddr = "1";
  protocol::ConMeterAddr_Change(w);

  cycle->ToolbarCommand(4);
  ASSERT_TRUE(WaitFor([&] { return Computed(6) == "1234"; })) << w.LogPane.substr(0, 400);

  // A write from the grid goes out at the next poll; the reads then show it.
  w.Grid.SetRow(6);
  w.Grid.SetCol(w.Columns.newValue);
  w.InputText = {"-4321", true};
  cycle->ConCommMessage_DblClick(0);
  cycle->StartWriteRequest();
  ASSERT_TRUE(WaitFor([&] { return Computed(6) == "-4321"; })) << w.LogPane.substr(0, 400);
  EXPECT_EQ(Errors(), 0) << w.LogPane.substr(0, 400);
  EXPECT_EQ(w.CommandCode, 50);

  // Search addresses 1 and 2 at one rate: the slave is unit 1.
  cycle->ToolbarCommand(4);
  auto& c = cycle->Controls;
  c.ConSettingDE = {"1", "2"};
  c.ConSettingBT = {false, false, false, true, false, false, false, false};
  c.ConSettingComm = wire.NearPath();
  cycle->FindMeter_Click(1);
  ASSERT_TRUE(WaitFor([&] { return w.CommandCode < 1000; }));
  EXPECT_EQ(view.messages.back().rfind("搜索结束！总计搜索到 1 台仪表！", 0), 0u) << view.messages.back();
  EXPECT_EQ(w.RunButtonCaption, "开始通讯");
}

}  // namespace
}  // namespace cycletest
