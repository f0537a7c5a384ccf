// OKTAV and HVT512C routines against the scripted meters of tests/peers
// across a pseudo-terminal.
#include <gtest/gtest.h>

#include "binarygrid.h"
#include "cycleplayer.h"

namespace testsupport {
namespace {

std::vector<ParamRow> OktavRows() { return {{"0001"}, {"0002"}, {"0003"}, {"0004"}, {"0012", "2", "1"}, {"0013"}}; }

struct OktavSession {
  explicit OktavSession(std::vector<std::string> options) {
    std::vector<std::string> argv = {kSystemPython, PeerScriptDir() + "/oktav_meter.py", link.SlavePath(),
                                     "--address", "5", "--fixed", "0x1234,-1,5,6", "--param", "0x12=-25",
                                     "--param", "0x13=300"};
    argv.insert(argv.end(), options.begin(), options.end());
    peer = std::make_unique<PeerProcess>(argv);
    LoadRows(bench.w, OktavRows());
    ChooseMeter(bench.w, "4101", "OKTAV", "5");
    bench.w.CommandCode = 50;
    bench.w.CurrentRow = 10;
  }
  std::string Cell(int row, int col) const { return bench.w.Grid.TextMatrix(row, col); }

  PtyPair link;
  std::unique_ptr<PeerProcess> peer;
  Bench bench;
  CyclePlayer cycle{link, AtLeastBytes(10)};
};

TEST(OktavPeer, ReadsTheRowsInTurnAndWrites) {
  OktavSession s({});
  protocol::BuildRequestFor(s.bench.w);
  ASSERT_TRUE(s.cycle.WaitForPeer(s.bench));
  const auto& c = s.bench.w.Columns;

  s.cycle.Poll(s.bench);
  s.cycle.Poll(s.bench);
  EXPECT_EQ(s.Cell(6, c.computed), "4660");
  EXPECT_EQ(s.Cell(7, c.computed), "-1");
  EXPECT_EQ(s.Cell(8, c.computed), "5");
  EXPECT_EQ(s.Cell(9, c.computed), "6");
  EXPECT_EQ(s.Cell(10, c.readValue), "FFE7");
  EXPECT_EQ(s.Cell(10, c.scaled), "-2.5");
  EXPECT_EQ(s.Cell(11, c.computed), "300");
  EXPECT_EQ(s.bench.w.CurrentRow, 12);

  // A write of row 11; its reply refreshes that row, and the next read
  // starts the cycle again at row 10.
  TypeValue(s.bench.w, 11, "-7");
  s.cycle.Write(s.bench);
  EXPECT_EQ(s.Cell(11, c.computed), "-7");
  s.bench.w.Grid.SetTextMatrix(11, c.computed, "");
  s.cycle.Poll(s.bench);
  s.cycle.Poll(s.bench);
  EXPECT_EQ(s.Cell(11, c.computed), "-7");
  EXPECT_EQ(s.bench.w.CheckErrorCount + s.bench.w.NoReplyCount + s.bench.w.IncompleteCount, 0);
}

TEST(OktavPeer, FaultsAreCounted) {
  struct Case {
    const char* fault;
    std::int64_t protocol::CommConnect::*counter;
  };
  for (const auto& k : {Case{"badcheck", &protocol::CommConnect::CheckErrorCount},
                        Case{"short", &protocol::CommConnect::IncompleteCount}}) {
    SCOPED_TRACE(k.fault);
    OktavSession s({"--fault", k.fault});
    protocol::BuildRequestFor(s.bench.w);
    ASSERT_TRUE(s.cycle.WaitForPeer(s.bench));
    s.cycle.Exchange(s.bench, std::chrono::milliseconds(500));
    EXPECT_EQ(s.bench.w.*k.counter, 1);
    EXPECT_EQ(s.Cell(6, s.bench.w.Columns.computed), "");
    EXPECT_EQ(s.bench.w.CurrentRow, 10);
  }
}

TEST(OktavPeer, OtherAddressGetsNoReply) {
  OktavSession s({});
  protocol::BuildRequestFor(s.bench.w);
  ASSERT_TRUE(s.cycle.WaitForPeer(s.bench));
  ChooseMeter(s.bench.w, "4101", "OKTAV", "6");
  protocol::BuildRequestFor(s.bench.w);
  s.cycle.Exchange(s.bench, std::chrono::milliseconds(300));
  EXPECT_EQ(s.bench.w.NoReplyCount, 1);
  EXPECT_EQ(s.bench.w.CheckErrorCount + s.bench.w.IncompleteCount, 0);
}

constexpr const char* kDigits = "1234567890123456789012";

struct HvtSession {
  explicit HvtSession(std::vector<std::string> options) {
    std::vector<std::string> argv = {kSystemPython, PeerScriptDir() + "/hvt512c_meter.py", link.SlavePath(),
                                     "--address", "32", "--digits", kDigits};
    argv.insert(argv.end(), options.begin(), options.end());
    peer = std::make_unique<PeerProcess>(argv);
    LoadRows(bench.w, {{"0001"}, {"0002"}, {"0003"}, {"0004"}});
    ChooseMeter(bench.w, "4201", "HVT512C", "32");
  }
  PtyPair link;
  std::unique_ptr<PeerProcess> peer;
  Bench bench;
  CyclePlayer cycle{link, AtLeastBytes(64)};
};

TEST(Hvt512cPeer, ShowsTheMetersDigits) {
  HvtSession s({});
  protocol::BuildRequestFor(s.bench.w);
  ASSERT_TRUE(s.cycle.WaitForPeer(s.bench));
  s.cycle.Poll(s.bench);
  const auto& c = s.bench.w.Columns;
  EXPECT_EQ(s.bench.w.Grid.TextMatrix(6, c.scaled), "1234");
  EXPECT_EQ(s.bench.w.Grid.TextMatrix(7, c.scaled), "56.78");
  EXPECT_EQ(s.bench.w.Grid.TextMatrix(8, c.scaled), "9012.34");
  EXPECT_EQ(s.bench.w.Grid.TextMatrix(9, c.scaled), "56789012");
  EXPECT_NE(s.bench.w.CommLogText.find("CRC校验正确"), std::string::npos);
}

TEST(Hvt512cPeer, OtherAddressGetsNoReply) {
  HvtSession s({});
  protocol::BuildRequestFor(s.bench.w);
  ASSERT_TRUE(s.cycle.WaitForPeer(s.bench));
  ChooseMeter(s.bench.w, "4201", "HVT512C", "33");
  protocol::BuildRequestFor(s.bench.w);
  s.cycle.Exchange(s.bench, std::chrono::milliseconds(300));
  EXPECT_EQ(s.bench.w.NoReplyCount, 1);
  EXPECT_EQ(s.bench.w.CheckErrorCount + s.bench.w.IncompleteCount, 0);
}

TEST(Hvt512cPeer, FaultsAreCounted) {
  struct Case {
    const char* fault;
    std::int64_t protocol::CommConnect::*counter;
  };
  for (const auto& k : {Case{"badcheck", &protocol::CommConnect::CheckErrorCount},
                        Case{"short", &protocol::CommConnect::IncompleteCount}}) {
    SCOPED_TRACE(k.fault);
    HvtSession s({"--fault", k.fault});
    protocol::BuildRequestFor(s.bench.w);
    ASSERT_TRUE(s.cycle.WaitForPeer(s.bench));
    s.cycle.Exchange(s.bench, std::chrono::milliseconds(500));
    EXPECT_EQ(s.bench.w.*k.counter, 1);
    EXPECT_EQ(s.bench.w.Grid.TextMatrix(6, s.bench.w.Columns.scaled), "");
  }
}

}  // namespace
}  // namespace testsupport
