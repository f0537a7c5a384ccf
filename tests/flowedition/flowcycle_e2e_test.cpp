// The flow-meter edition's cycle with the QSerialPort adapter and Qt timers
// across joined pseudo-terminals to the scripted QM meter, which expects the
// meter-kind head "04" of "流量表" in every request under option 5.
#include <gtest/gtest.h>

#include "flowbench.h"
#include "pollcommands.h"
#include "portbench.h"

namespace cycletest {
namespace {

TEST(FlowSerialCycle, PollsWritesAndReadsBackAMeterWithTheKindHead) {
  PortBench port;
  port.StartPeer({"qm_meter.py", "--param", "0008:2:0100", "--param", "0010:2:D204", "--param", "0012:2:0180",
                  "--param", "0014:4:06C60000", "--param", "0020:1:02", "--param", "0030:2:D204", "--param",
                  "0032:2:0180", "--rd", "D2040180", "--kind-head", "04"});
  flowedition::FlowCycle flow(port.CycleParts());
  auto& cycle = flow.Cycle();
  // 1200 baud: 250 ms ticks, so a reply has a second to come.
  port.UsePort(cycle, "1200");

  auto& w = flow.State();
  LoadEditionGrid(w, kFlowRows);
  w.FirstParamRow = 2;
  w.ConMeterName = "流量计";
  w.ConDelayTime = "20";
  flow.ConMeterType_Click(flowedition::QmMeterKindOption);
  w.CommandCode = 10;
  const auto computed = [&](int row) { return w.Grid.TextMatrix(row, w.Columns.computed); };

  ASSERT_TRUE(port.StartsPolling(cycle));
  // The meter may still be starting: polls time out until it answers.
  ASSERT_TRUE(WaitFor([&] { return computed(6) == "1234"; })) << port.Seen(w);
  EXPECT_EQ(computed(7), "-1");

  // Row by row; then a write of row 3 goes out and the reads show it.
  w.CommandCode = 50;
  w.CurrentRow = 2;
  ASSERT_TRUE(WaitFor([&] { return computed(3) == "1234"; })) << port.Seen(w);
  w.Grid.SetRow(3);
  w.Grid.SetCol(w.Columns.newValue);
  w.InputText = {"-300", true};
  cycle.ConCommMessage_DblClick(0);
  cycle.StartWriteRequest();
  ASSERT_TRUE(WaitFor([&] { return computed(3) == "-300"; })) << port.Seen(w);
  // A reply later than the cycle's time-out counts as none (a loaded
  // machine); what came is whole and sound.
  EXPECT_EQ(w.CheckErrorCount + w.IncompleteCount, 0) << port.Seen(w);
  EXPECT_EQ(w.CommandCode, protocol::PollCommand(50));

  cycle.ToolbarCommand(mainwindow::kRunButton);
  ASSERT_TRUE(WaitFor([&] { return !port.link.IsOpen(); })) << "the idle tick closes the port" << port.Seen(w);
}

}  // namespace
}  // namespace cycletest
