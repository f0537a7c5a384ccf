// OKTAV and HVT512C routines against the scripted meters of tests/peers
// across a pseudo-terminal.
#include <gtest/gtest.h>

#include "binarygrid.h"
#include "cycleplayer.h"

namespace testsupport {
namespace {

// A scripted meter at the other end of the link, and the chosen meter on ours.
struct MeterKind {
  const char* script;
  std::vector<std::string> options;  // address and values the meter serves
  std::string typeCode;
  std::string address;
  std::vector<ParamRow> rows;
  int firstRow;
  std::size_t replyBytes;  // the protocol's end rule: at least this many bytes
};

const MeterKind kOktav{"oktav_meter.py",
                       {"--address", "5", "--fixed", "0x1234,-1,5,6", "--param", "0x12=-25", "--param", "0x13=300"},
                       "4101",
                       "5",
                       {{"0001"}, {"0002"}, {"0003"}, {"0004"}, {"0012", "2", "1"}, {"0013"}},
                       10,
                       10};
const MeterKind kHvt512c{"hvt512c_meter.py",
                         {"--address", "32", "--digits", "1234567890123456789012"},
                         "4201",
                         "32",
                         {{"0001"}, {"0002"}, {"0003"}, {"0004"}},
                         6,
                         64};

struct Session {
  Session(const MeterKind& kind, const std::vector<std::string>& faults) : cycle(link, AtLeastBytes(kind.replyBytes)) {
    std::vector<std::string> argv = {kSystemPython, PeerScriptDir() + "/" + kind.script, link.SlavePath()};
    argv.insert(argv.end(), kind.options.begin(), kind.options.end());
    argv.insert(argv.end(), faults.begin(), faults.end());
    peer = std::make_unique<PeerProcess>(argv);
    LoadRows(bench.w, kind.rows);
    ChooseMeter(bench.w, kind.typeCode, "仪表", kind.address);
    bench.w.CommandCode = 50;
    bench.w.CurrentRow = kind.firstRow;
    protocol::BuildRequestFor(bench.w);
    ready = cycle.WaitForPeer(bench);
  }
  std::string Cell(int row, int col) const { return bench.w.Grid.TextMatrix(row, col); }
  std::int64_t Failures() const {
    return bench.w.CheckErrorCount + bench.w.NoReplyCount + bench.w.IncompleteCount;
  }

  PtyPair link;
  std::unique_ptr<PeerProcess> peer;
  Bench bench;
  CyclePlayer cycle;
  bool ready = false;
};

TEST(OktavPeer, ReadsTheRowsInTurnAndWrites) {
  Session s(kOktav, {});
  ASSERT_TRUE(s.ready);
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
  EXPECT_EQ(s.Failures(), 0);
}

TEST(Hvt512cPeer, ShowsTheMetersDigits) {
  Session s(kHvt512c, {});
  ASSERT_TRUE(s.ready);
  s.cycle.Poll(s.bench);
  const auto& c = s.bench.w.Columns;
  EXPECT_EQ(s.Cell(6, c.scaled), "1234");
  EXPECT_EQ(s.Cell(7, c.scaled), "56.78");
  EXPECT_EQ(s.Cell(8, c.scaled), "9012.34");
  EXPECT_EQ(s.Cell(9, c.scaled), "56789012");
  EXPECT_EQ(s.Failures(), 0);
}

// A broken check word (HVT512C), a short reply and a request to an address the meter
// does not have are each counted once and leave the grid as it was.
TEST(BinaryMeterPeer, FaultsAreCounted) {
  using Counter = std::int64_t protocol::CommConnect::*;
  struct Case {
    const char* name;
    const MeterKind* kind;
    std::vector<std::string> fault;
    std::string otherAddress;  // empty: the meter's own
    Counter counter;
    std::size_t replyBytes;  // what the meter sends of its reply
  };
  const std::vector<Case> cases = {
      {"OktavShort", &kOktav, {"--fault", "short"}, "", &protocol::CommConnect::IncompleteCount, 6},
      {"OktavOtherAddress", &kOktav, {}, "6", &protocol::CommConnect::NoReplyCount, 0},
      {"HvtBadCheck", &kHvt512c, {"--fault", "badcheck"}, "", &protocol::CommConnect::CheckErrorCount, kWholeReply},
      {"HvtShort", &kHvt512c, {"--fault", "short"}, "", &protocol::CommConnect::IncompleteCount, 40},
      {"HvtOtherAddress", &kHvt512c, {}, "33", &protocol::CommConnect::NoReplyCount, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Session s(*k.kind, k.fault);
    ASSERT_TRUE(s.ready);
    if (!k.otherAddress.empty()) {
      ChooseMeter(s.bench.w, k.kind->typeCode, "仪表", k.otherAddress);
      protocol::BuildRequestFor(s.bench.w);
    }
    s.cycle.Exchange(s.bench, k.replyBytes);
    EXPECT_EQ(s.bench.w.*k.counter, 1);
    EXPECT_EQ(s.Failures(), 1);
    EXPECT_EQ(s.Cell(6, s.bench.w.Columns.readValue), "");
    EXPECT_EQ(s.bench.w.CurrentRow, k.kind->firstRow);
  }
}

}  // namespace
}  // namespace testsupport
