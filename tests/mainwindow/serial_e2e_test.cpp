// The real cycle with the QSerialPort adapter and Qt timers, on the event
// loop, across two pseudo-terminals joined by a relay: the port opens one
// slave end, a scripted meter (qm_meter.py) or pymodbus the other. A search,
// whose verdict rests on time-outs, runs on a fake clock over the same line.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "cyclebench.h"
#include "pollcommands.h"
#include "portbench.h"
#include "protocol/hexframe.h"
#include "serialpeer.h"

namespace cycletest {
namespace {

class SerialCycle : public testing::Test, protected PortBench {
 protected:
  void SetUp() override {
    cycle = std::make_unique<mainwindow::CommCycle>(CycleParts());
    UsePort(*cycle, "9600");
  }
  void TearDown() override {
    cycle.reset();
    peer.reset();
  }

  protocol::CommConnect& W() { return cycle->State(); }
  testing::AssertionResult StartsPolling() { return PortBench::StartsPolling(*cycle); }
  std::string Seen() const { return PortBench::Seen(cycle->State()); }
  std::string Computed(int row) { return W().Grid.TextMatrix(row, W().Columns.computed); }
  // A reply that comes after the cycle's time-out (4 ticks of 300 ms) counts
  // as none, which a loaded machine may cause; what did come must be whole
  // and sound.
  std::int64_t Faults() { return W().CheckErrorCount + W().IncompleteCount; }
  // The cycle anew over the same port, on the fake clock's timers.
  void OnTheClock() {
    cycle.reset();
    cycle = std::make_unique<mainwindow::CommCycle>(
        mainwindow::CommCycle::Parts{view, link, clockTimers, settings, dir.path().toStdString()});
    UsePort(*cycle, "9600");
  }
  // Runs a search on the fake clock to its end. While a request to the
  // slave's unit awaits its answer the clock stands still and the event loop
  // brings the answer (kReplyWait at most, for a loaded machine); a request
  // to any other unit times out on the clock, with no real time spent.
  bool SearchToItsEnd(int slaveUnit) {
    const auto searching = [&] { return !W().CommandCode.NormalPolling(); };
    const auto awaitingSlave = [&] {
      const int state = W().CommState;
      return searching() && (state == protocol::kCommWaiting || state == protocol::kCommIncomplete) &&
             protocol::FrameByteAt(W().RequestText, 0) == slaveUnit;
    };
    while (searching()) {
      if (!clock.AdvanceUntil([&] { return !searching() || awaitingSlave(); })) return false;
      if (awaitingSlave() && !WaitFor([&] { return !awaitingSlave(); }, testsupport::kReplyWait)) return false;
    }
    return true;
  }
  // Waits for `n` answered exchanges after the counters are reset.
  bool AnsweredExchanges(int n) {
    cycle->ConCommMessage_DblClick(0);
    return WaitFor([&] {
      return W().CommCount - W().NoReplyCount >= n && W().CommState == protocol::kCommNextPoll;
    });
  }

  FakeClock clock;
  FakeTimers clockTimers{clock};
  std::unique_ptr<mainwindow::CommCycle> cycle;
};

TEST_F(SerialCycle, PollsAQmMeter) {
  StartPeer({"qm_meter.py", "--address", "1", "--rd", "D2040180"});
  auto& w = W();
  ChooseMeter(w, "1100", "QM表", kQmRows);
  w.CommandCode = 10;
  w.ConDelayTime = "20";

  ASSERT_TRUE(StartsPolling());
  // The meter may still be starting: polls time out until it answers.
  ASSERT_TRUE(WaitFor([&] { return Computed(6) == "1234"; })) << Seen();
  EXPECT_EQ(Computed(7), "-1");
  EXPECT_EQ(cycle->Controls.StatusPanel[2], "串口设置:  " + wire.NearPath() + "  9600,N,8,1   状态:  开启");
  ASSERT_TRUE(AnsweredExchanges(5)) << Seen();
  EXPECT_EQ(Faults(), 0) << Seen();

  cycle->ToolbarCommand(mainwindow::kRunButton);
  ASSERT_TRUE(WaitFor([&] { return !link.IsOpen(); })) << "the idle tick closes the port" << Seen();
}

TEST_F(SerialCycle, ReadsWritesAndSearchesAModbusSlave) {
  StartPeer({"modbus_server.py", "rtu", "1", "--holding", "16=1234"});
  auto& w = W();
  std::vector<GridRow> rows(5, GridRow{"标题", "", "", ""});
  rows.push_back({"参数", "0010", "2", "RW"});
  ChooseMeter(w, "3101", "仪表", rows);
  w.CommandCode = 50;
  w.CurrentRow = 6;
  w.ConDelayTime = "20";

  ASSERT_TRUE(StartsPolling());
  ASSERT_TRUE(WaitFor([&] { return Computed(6) == "1234"; })) << Seen();

  // A write from the grid goes out at the next poll; the reads then show it.
  w.Grid.SetRow(6);
  w.Grid.SetCol(w.Columns.newValue);
  w.InputText = {"-4321", true};
  cycle->ConCommMessage_DblClick(0);
  cycle->StartWriteRequest();
  ASSERT_TRUE(WaitFor([&] { return Computed(6) == "-4321"; })) << Seen();
  EXPECT_EQ(Faults(), 0) << Seen();
  EXPECT_EQ(w.CommandCode, protocol::PollCommand(50));

  // Search addresses 1 and 2 at one rate: the slave is unit 1.
  cycle->ToolbarCommand(mainwindow::kRunButton);
  ASSERT_TRUE(WaitFor([&] { return !link.IsOpen(); })) << "the idle tick closes the port" << Seen();
  OnTheClock();
  ChooseMeter(W(), "3101", "仪表", rows);
  W().CommandCode = 50;
  W().CurrentRow = 6;
  auto& c = cycle->Controls;
  c.ConSettingDE = {"1", "2"};
  c.ConSettingBT = {false, false, false, true, false, false, false, false};
  c.ConSettingComm = wire.NearPath();
  cycle->FindMeter_Click(1);
  ASSERT_TRUE(SearchToItsEnd(1)) << Seen();
  ASSERT_FALSE(view.messages.empty());
  EXPECT_EQ(view.messages.back().rfind("搜索结束！总计搜索到 1 台仪表！", 0), 0u) << Seen();
  EXPECT_FALSE(W().CommRunning);
}

}  // namespace
}  // namespace cycletest
