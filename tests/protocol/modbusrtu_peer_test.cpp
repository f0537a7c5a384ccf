// Modbus-RTU routines against a real slave (pymodbus, RTU framing) across a
// pseudo-terminal: the frames they build are answered, and the registers
// served come back as the grid's values.
#include <gtest/gtest.h>

#include "binarygrid.h"
#include "cycleplayer.h"
#include "pollcommands.h"

namespace testsupport {
namespace {

// Registers served by unit 1 (0..199; a read past them is an exception).
const std::vector<std::string> kServed = {
    "--holding", "16=1234,0xFFFE,7,0x8001",   // 0010-0013: two's complement, sign/magnitude
    "--holding", "32=0x4246,0,0,0x4246",      // 0020-0021 IEEE 49.5; 0022-0023 the same, words swapped
    "--input", "0=0x4246,0",                  // 0000-0001 IEEE 49.5
    "--input", "48=7",                        // 0030
};

class RtuPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::string> argv = {kSystemPython, PeerScriptDir() + "/modbus_server.py", link.SlavePath(),
                                     "rtu", "1"};
    argv.insert(argv.end(), kServed.begin(), kServed.end());
    peer = std::make_unique<PeerProcess>(argv);
    LoadRows(bench.w, {{"0010"}});
    ChooseMeter(bench.w, "3101", "仪表");
    bench.w.CommandCode = 50;
    bench.w.CurrentRow = 6;
    protocol::BuildRequestFor(bench.w);
    ASSERT_TRUE(cycle.WaitForPeer(bench)) << "the Modbus slave did not answer";
  }

  std::string Value(int row) const { return bench.w.Grid.TextMatrix(row, bench.w.Columns.computed); }

  PtyPair link;
  std::unique_ptr<PeerProcess> peer;
  Bench bench;
  CyclePlayer cycle{link, RtuReplyComplete};
};

struct ReadCase {
  const char* name;
  std::string typeCode;
  std::string meterName;
  std::vector<ParamRow> rows;
  int command;
  std::vector<std::string> values;  // column 8 from row 6
  int rowAfter;
};

TEST_F(RtuPeer, ReadsGiveTheServedRegisters) {
  const std::vector<ReadCase> cases = {
      {"TwosComplement", "3101", "仪表", {{"0010"}}, 50, {"1234"}, 7},
      {"Block", "3101", "仪表", {{"0010"}, {"0011"}, {"0012"}}, 60, {"1234", "-2", "7"}, 9},
      {"SignMagnitude", "3106", "仪表", {{"0013"}}, 50, {"-1"}, 7},
      {"IeeeOnWidth4", "3103", "三相电表", {{"0020", "4"}}, 50, {"49.5"}, 7},
      {"SwappedWords", "3111", "三相电表", {{"0022", "4"}}, 50, {"49.5"}, 7},
      {"InputRegister", "3301", "记录仪", {{"0030"}}, 50, {"7"}, 7},
      // Eight bytes for one row: the row takes its value and the cycle moves on.
      {"FlowMeterInputBlock", "3103", "流量计", {{"0000", "4"}}, 50, {"49.5"}, 7},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    LoadRows(bench.w, k.rows);
    ChooseMeter(bench.w, k.typeCode, k.meterName);
    bench.w.CommandCode = k.command;
    bench.w.CurrentRow = 6;
    cycle.Poll(bench);
    EXPECT_NE(bench.w.CommLogText.find("CRC校验正确"), std::string::npos) << bench.w.CommLogText;
    for (std::size_t i = 0; i < k.values.size(); ++i) EXPECT_EQ(Value(6 + static_cast<int>(i)), k.values[i]);
    EXPECT_EQ(bench.w.CurrentRow, k.rowAfter);
  }
  EXPECT_EQ(bench.w.CheckErrorCount + bench.w.NoReplyCount + bench.w.IncompleteCount, 0);
}

// Function 06 and 10 change the registers, and a read shows the new values.
TEST_F(RtuPeer, WritesChangeTheRegisters) {
  struct WriteCase {
    const char* name;
    std::string typeCode;
    std::string meterName;
    ParamRow row;
    int writeType;
    int steps;
    std::string typed;
  };
  const std::vector<WriteCase> cases = {
      {"Function06", "3101", "仪表", {"0040", "2"}, 0, 1, "-4321"},
      {"Function10", "3503", "流量计", {"0042", "4"}, 2, 1, "12.25"},
      {"TwoSteps06", "3503", "流量计", {"0044", "4"}, 0, 2, "-3.5"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    LoadRows(bench.w, {k.row});
    ChooseMeter(bench.w, k.typeCode, k.meterName);
    bench.w.WriteType = k.writeType;
    bench.w.CommandCode = 50;
    for (int step = 0; step < k.steps; ++step) {
      TypeValue(bench.w, 6, k.typed);
      cycle.Write(bench);
      EXPECT_NE(bench.w.CommLogText.find("CRC校验正确  成功修改 1# 仪表的参数"), std::string::npos)
          << bench.w.CommLogText;
    }
    EXPECT_EQ(bench.w.CommandCode, protocol::PollCommand(50));
    bench.w.CurrentRow = 6;
    cycle.Poll(bench);
    EXPECT_EQ(Value(6), k.typed);
  }
  EXPECT_EQ(bench.w.CheckErrorCount + bench.w.NoReplyCount + bench.w.IncompleteCount, 0);
}

// The meter's exception with a right CRC is logged with its text and asks the
// cycle to stop polling; it is neither a check error nor recorded.
TEST_F(RtuPeer, ExceptionReplyIsLoggedAndStopsPolling) {
  LoadRows(bench.w, {{"00C8"}});  // register 200: past the served range
  bench.w.CurrentRow = 6;
  bench.w.CommRunning = true;
  cycle.Poll(bench);
  EXPECT_NE(bench.w.CommLogText.find("CRC校验正确  注意：读写指令中含有非法参数地址/长度超出范围    指令错误！"),
            std::string::npos)
      << bench.w.CommLogText;
  ASSERT_TRUE(cycle.verdict);
  EXPECT_TRUE(cycle.verdict->stopsPolling);
  EXPECT_TRUE(bench.window.errorRecords.empty());
  EXPECT_EQ(Value(6), "");
  EXPECT_EQ(bench.w.CheckErrorCount + bench.w.NoReplyCount + bench.w.IncompleteCount, 0);
}

// A relay between the line and the check flips one data byte: the reply is
// counted as a check error and not decoded.
TEST_F(RtuPeer, BrokenCrcIsCountedAndNotDecoded) {
  cycle.relay = [](protocol::Bytes& reply) {
    if (reply.size() > 4) reply[4] ^= 0x01;
  };
  bench.w.CurrentRow = 6;
  cycle.Poll(bench);
  EXPECT_NE(bench.w.CommLogText.find("CRC校验错误  "), std::string::npos) << bench.w.CommLogText;
  EXPECT_EQ(bench.w.CheckErrorCount, 1);
  EXPECT_EQ(bench.window.errorRecords.size(), 1u);
  EXPECT_EQ(bench.w.Grid.TextMatrix(6, bench.w.Columns.reValue), "");
  EXPECT_EQ(Value(6), "");
  EXPECT_EQ(bench.w.CurrentRow, 6);
}

TEST_F(RtuPeer, AddressNobodyServesGetsNoReply) {
  ChooseMeter(bench.w, "3101", "仪表", "2");
  bench.w.CurrentRow = 6;
  bench.w.CommState = protocol::kCommWaiting;
  protocol::BuildRequestFor(bench.w);
  cycle.Exchange(bench, 0);  // nobody answers
  EXPECT_EQ(bench.w.NoReplyCount, 1);
  EXPECT_NE(bench.w.CommLogText.find("仪表无应答"), std::string::npos) << bench.w.CommLogText;
  EXPECT_EQ(bench.window.errorRecords.size(), 1u);
  EXPECT_EQ(Value(6), "");
}

}  // namespace
}  // namespace testsupport
