// QM frames across a serial line to the scripted meter (tests/peers/qm_meter.py).
#include <gtest/gtest.h>

#include "asciigrid.h"
#include "asciiline.h"
#include "pollcommands.h"
#include "qmline.h"
#include "protocol/protocoltable.h"
#include "protocol/qm_routines.h"

namespace testsupport {
namespace {

// Rows 1-5 static and settable parameters, rows 6-7 dynamic values.
void FillMeterGrid(protocol::CommConnect& w, int protocolCode) {
  // Row 3 carries two decimals, so its 0180 (-1) scales to -0.01. The row addresses match those
  // kTable gives the meter, and ConMeterAddr_Change runs after the address text is set.
  FillGrid(w, {{"型号", "0008", "2", "R"},
               {"参数A", "0010", "2", "RW"},
               {"参数B", "0012", "2", "RW", "2"},
               {"参数C", "0014", "4", "RW"},
               {"参数D", "0018", "1", "RW"},
               {"测量1", "0020", "2", "D"},
               {"测量2", "0022", "2", "D"}});
  w.FirstParamRow = 2;
  w.ProtocolCode = protocolCode;
  w.ConMeterAddr = "1";
  protocol::ConMeterAddr_Change(w);
}

// Each --param gives the address, width and hex bytes of one meter parameter. --rd gives the data
// of the RD reply, here D204 and 0180 for the two dynamic rows.
const std::vector<std::string> kTable{"--param", "0008:2:0100", "--param", "0010:2:D204",
                                      "--param", "0012:2:0180", "--param", "0014:4:06C60000",
                                      "--param", "0018:1:2C",   "--rd",    "D2040180"};

// Takes the options by value so the shared table stays unchanged while each test appends its own
// options.
std::vector<std::string> With(std::vector<std::string> options, const std::vector<std::string>& more) {
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

// One poll: build, send, collect, check.
void Poll(LineBench& b, QmLine& line) {
  // The order matters: CollectAndCheck reads the meter's answer to the frame just sent and runs
  // the QM check on it.
  protocol::BuildRequestFor(b.w);
  b.window.SendRequest();
  CollectAndCheck(b.w, line.Link(), LineFamily::Qm);
}

struct Kind {
  const char* name;
  int protocolCode;
  // The --check option handed to the meter; it is paired with the protocol code whose check it
  // produces.
  const char* check;
};
void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }

class QmPeer : public testing::TestWithParam<Kind> {};

TEST_P(QmPeer, ReadsDynamicValuesAndRows) {
  QmLine line(With(kTable, {"--check", GetParam().check}));
  ASSERT_TRUE(line.Ready());
  LineBench b(line.Link());
  FillMeterGrid(b.w, GetParam().protocolCode);
  const auto& col = b.w.Columns;

  b.w.CommandCode = 10;
  Poll(b, line);
  EXPECT_EQ(b.w.CheckErrorCount, 0) << b.w.LogPane;
  EXPECT_EQ(At(b.w, 6, col.readValue), "D204");
  EXPECT_EQ(At(b.w, 6, col.computed), "1234");
  EXPECT_EQ(At(b.w, 7, col.computed), "-1");

  // Row by row through the settable parameters.
  b.w.CommandCode = 50;
  b.w.CurrentRow = 2;
  // Command 50 moves one row per poll, so four polls read rows 2 to 5 and leave the row at 6.
  for (int i = 0; i < 4; ++i) Poll(b, line);
  EXPECT_EQ(At(b.w, 2, col.computed), "1234");
  EXPECT_EQ(At(b.w, 3, col.scaled), "-0.01");
  EXPECT_EQ(At(b.w, 4, col.computed), "49.5");
  EXPECT_EQ(At(b.w, 5, col.computed), "44");
  EXPECT_EQ(b.w.CurrentRow, 6);

  // One block of adjacent rows.
  b.w.CommandCode = 60;
  b.w.CurrentRow = 2;
  // A limit of 8 bytes takes rows 2 to 4, that is 2+2+4 at 0010, 0012 and 0014. Adding row 5 at
  // 0018 would make 9.
  b.w.ConDataNub = "8";
  // Clearing reValue first lets the checks show that these cells came from this block.
  for (int r = 2; r <= 4; ++r) b.w.Grid.SetTextMatrix(r, col.reValue, "");
  Poll(b, line);
  EXPECT_EQ(At(b.w, 2, col.reValue), "D204");
  EXPECT_EQ(At(b.w, 4, col.reValue), "06C60000");
  EXPECT_EQ(b.w.CheckErrorCount + b.w.NoReplyCount + b.w.IncompleteCount, 0)
      << b.w.LogPane;
}

INSTANTIATE_TEST_SUITE_P(Checks, QmPeer,
                         testing::Values(Kind{"Xor", 11, "xor"}, Kind{"Sum", 12, "sum"},
                                         Kind{"XorWithTail", 13, "xor00"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Code 13 has no write builder.
class QmPeerWrite : public testing::TestWithParam<Kind> {};

TEST_P(QmPeerWrite, IsConfirmedAndReadBack) {
  QmLine line(With(kTable, {"--check", GetParam().check}));
  ASSERT_TRUE(line.Ready());
  LineBench b(line.Link());
  FillMeterGrid(b.w, GetParam().protocolCode);
  b.w.Grid.SetRow(2);
  b.w.InputText = {"-300", true};
  ASSERT_TRUE(protocol::BuildWriteFor(b.w));
  // BuildWriteFor only puts the write frame in place. With a write waiting, the build inside Poll
  // leaves that frame to go out, and the exchange returns the command to 40.
  b.w.CommandCode = WriteWaiting(40);  // as the cycle leaves it after a write
  Poll(b, line);
  EXPECT_NE(b.w.LogPane.find("     修改 1# 仪表的参数"), std::string::npos) << b.w.LogPane;
  EXPECT_EQ(b.w.CommandCode, protocol::PollCommand(40));

  // Command 40 reads row 2 again, so the written value comes back from the meter.
  b.w.CurrentRow = 2;
  Poll(b, line);
  EXPECT_EQ(At(b.w, 2, b.w.Columns.computed), "-300");
}

INSTANTIATE_TEST_SUITE_P(Checks, QmPeerWrite, testing::Values(Kind{"Xor", 11, "xor"}, Kind{"Sum", 12, "sum"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QmPeerParts, RrRepliesInPartsAnsweringLineFeedPolls) {
  // The meter sends its RR answer in three parts, one per comma-separated group.
  QmLine line(With(kTable, {"--rr", "0100D204,0180,06C60000"}));
  ASSERT_TRUE(line.Ready());
  LineBench b(line.Link());
  FillMeterGrid(b.w, 11);
  b.w.CommandCode = 20;
  Poll(b, line);
  ASSERT_EQ(b.w.CommState, protocol::kCommWaitNextPart);
  // Each further part is collected after the window sends a line feed poll, which appears in sent
  // as " 0A".
  for (int part = 2; part <= 3; ++part) CollectAndCheck(b.w, line.Link(), LineFamily::Qm);

  EXPECT_EQ(b.window.sent, (std::vector<std::string>{Frame("@01RR01\r"), " 0A", " 0A"}));
  const auto& col = b.w.Columns;
  // The parts fill rows 1 to 4 starting at the row the RR request chose, here row 1.
  EXPECT_EQ(At(b.w, 1, col.computed), "1");
  EXPECT_EQ(At(b.w, 2, col.computed), "1234");
  EXPECT_EQ(At(b.w, 3, col.computed), "-1");
  EXPECT_EQ(At(b.w, 4, col.computed), "49.5");
  EXPECT_EQ(b.w.CommState, protocol::kCommNextPoll);
}

struct Fault {
  const char* name;
  const char* mode;
  // errorRecords is how many error records the window must hold after the faulty exchange.
  std::int64_t protocol::CommConnect::*counter;  // null: the exchange counts as no failure
  std::string logHas;
  std::size_t errorRecords;
  std::size_t replyBytes = kWholeReply;  // what the meter sends of its reply
};
void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

class QmPeerFault : public testing::TestWithParam<Fault> {};

TEST_P(QmPeerFault, IsCountedLoggedAndNeverDecoded) {
  const auto& f = GetParam();
  // The fault is set for exchange 1, so the second poll below gets a normal reply.
  QmLine line(With(kTable, {"--fault-at", std::string("1=") + f.mode}));
  ASSERT_TRUE(line.Ready());
  LineBench b(line.Link());
  FillMeterGrid(b.w, 11);
  // Preset so the test can show that a faulty reply is never decoded into row 6.
  b.w.Grid.SetTextMatrix(6, b.w.Columns.readValue, "old");
  b.w.CommandCode = 10;
  protocol::BuildRequestFor(b.w);
  b.window.SendRequest();
  CollectAndCheck(b.w, line.Link(), LineFamily::Qm, f.replyBytes);

  const std::int64_t failures = b.w.CheckErrorCount + b.w.NoReplyCount + b.w.IncompleteCount;
  // A null counter means no failure count may rise, as for the meter's own error reply.
  EXPECT_EQ(failures, f.counter ? 1 : 0);
  if (f.counter) {
    EXPECT_EQ(b.w.*f.counter, 1);
  }
  EXPECT_NE(b.w.LogPane.find(f.logHas), std::string::npos) << b.w.LogPane;
  EXPECT_EQ(b.window.errorRecords.size(), f.errorRecords);
  EXPECT_EQ(At(b.w, 6, b.w.Columns.readValue), "old");

  // The next exchange is sound again.
  Poll(b, line);
  EXPECT_EQ(At(b.w, 6, b.w.Columns.readValue), "D204");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, QmPeerFault,
    testing::Values(
        Fault{"WrongCheckCode", "badcheck", &protocol::CommConnect::CheckErrorCount, "CRC校验错误  ", 0},
        // The stray bytes hide the echo: a reply of no command is recorded.
        Fault{"StrayBytes", "stray", &protocol::CommConnect::CheckErrorCount, "CRC校验错误  ", 1},
        Fault{"Silence", "silence", &protocol::CommConnect::NoReplyCount, "仪表无应答  ", 1, 0},
        // "@01RDD2" of the 16 bytes "@01RDD2040180" check CR.
        Fault{"HalfAReply", "partial", &protocol::CommConnect::IncompleteCount, "数据不完整  ", 1, 8},
        // The meter's refusal with a right check: recorded, not a check error.
        Fault{"MeterError", "error", nullptr, "CRC校验正确       注意： 1# 仪表的通讯出错", 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace testsupport
