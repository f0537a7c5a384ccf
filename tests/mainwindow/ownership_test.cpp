// A search, a replay and a waiting write keep the meter and protocol they
// were started for: the user's change ends the search or the replay first,
// or drops the write and says so; writes confirmed one after another all go
// out, each judged by its own frame.
#include <gtest/gtest.h>

#include "cyclebench.h"
#include "ownershipcases.h"
#include "pollwalk.h"
#include "qmparts.h"

namespace cycletest {
namespace {

using protocol::Bytes;

CycleBench& Main(BenchBase& b) { return static_cast<CycleBench&>(b); }

EditionHooks MainHooks() {
  return {
      .chooseQmMeter =
          [](BenchBase& b) {
            Main(b).ChooseQmMeter();
            Main(b).cycle->ProtocolCodes = {11, 31};
          },
      .chooseOtherMeter =
          [](BenchBase& b) {
            auto& cycle = *Main(b).cycle;
            cycle.UserChange(mainwindow::CommCycle::OwnedSetting::Meter, [&] {
              cycle.State().ConMeterName = "QM表2";
              cycle.ConMeterName_Click();
            });
          },
      .chooseModbusRtu =
          [](BenchBase& b) {
            auto& cycle = *Main(b).cycle;
            cycle.UserChange(mainwindow::CommCycle::OwnedSetting::Protocol, [&] {
              cycle.ConMeterType_Click(1);
              // What the catalogue's first meter of the protocol would bring.
              cycle.State().MeterTypeCode = "3101";
            });
          },
      .tickReplay =
          [](BenchBase& b, bool on) {
            b.W().ConMyCommDriver = on;
            Main(b).cycle->ConMyCommDriver_Click();
          },
      .loadReplaySet =
          [](BenchBase& b, const std::vector<std::string>& requests, const std::vector<std::string>& replies) {
            Main(b).cycle->Replay = {b.W().ConMeterName, requests, replies, std::vector<int>(requests.size(), 6), 0};
          },
  };
}

class MainOwnership : public testing::TestWithParam<OwnershipCase> {};

TEST_P(MainOwnership, FlowKeepsWhatItWasStartedFor) {
  CycleBench b;
  RunOwnershipCase(b, MainHooks(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cuts, MainOwnership, testing::ValuesIn(OwnershipTable()),
                         [](const auto& info) { return NameOf(info.param); });

// Values for two rows, and a second value for the first row, confirmed
// before the first write's poll: each row's last value goes out once, in
// the order the rows were first confirmed, then polling reads on. Written
// while the meter is silent (its read times out) and while it answers in
// parts. Frames: "@", address 01, W, width 2, the register, the value two
// bytes low byte first, the XOR check of the characters after "@", CR.
TEST(WaitingWrites, EveryConfirmedRowGoesOutOnceInOrder) {
  const std::string row3 = testsupport::QmFrame("01W200100800");  // 8
  const std::string row4 = testsupport::QmFrame("01W200120900");  // 9
  for (const bool inParts : {false, true}) {
    SCOPED_TRACE(inParts ? "reply in parts" : "silent meter");
    CycleBench b;
    b.ChooseQmMeter();
    auto& w = b.W();
    QmPartsMeter parts({"D204", "0180"}, false, 200, 200);
    if (inParts) {
      w.CommandCode = 20;
      b.link.meter = [&parts](const Bytes& r, const mainwindow::PortSettings&) { return parts.Answer(r); };
    } else {
      b.link.meter = [](const Bytes& r, const mainwindow::PortSettings&) {
        if (r.size() > 3 && r[3] == 'W') return std::vector<Piece>{{30, Ascii(testsupport::QmFrame("01##"))}};
        return std::vector<Piece>{};
      };
    }
    b.Start();
    ASSERT_TRUE(b.UntilWrites(1));
    ConfirmValue(b, 3, "7");
    ConfirmValue(b, 4, "9");
    ConfirmValue(b, 3, "8");
    ASSERT_TRUE(b.UntilWrites(inParts ? 5 : 4));
    b.clock.Advance(50);

    std::vector<std::string> sent;
    for (const auto& r : b.link.writes) sent.emplace_back(r.begin(), r.end());
    const std::size_t first = inParts ? 2 : 1;  // after the RR's line-feed poll
    EXPECT_EQ(sent[first], row3);
    EXPECT_EQ(sent[first + 1], row4);
    EXPECT_EQ(std::count_if(b.link.writes.begin(), b.link.writes.end(), IsQmWrite), 2);
    EXPECT_FALSE(IsQmWrite(b.link.writes[first + 2])) << "a read follows";
    EXPECT_EQ(w.Grid.TextMatrix(3, w.Columns.newValue), "8");
    EXPECT_EQ(w.Grid.TextMatrix(4, w.Columns.newValue), "9");
    EXPECT_TRUE(w.WaitingWrites.empty());
    EXPECT_EQ(w.LogPane.find("没有写入仪表"), std::string::npos);
  }
}

// A code without a write builder repeats the last read in the write's
// place. Enter while its RR awaits the first part of the answer: the poll
// after the whole answer sends that RR again, byte for byte, not the line
// feed that asked for the second part.
TEST(WaitingWrites, RepeatOfACodeWithoutWriteIsTheLastRead) {
  CycleBench b;
  b.ChooseMeter("1300", "QM表", kQmRows);
  auto& w = b.W();
  w.FirstParamRow = 3;
  w.CommandCode = 20;
  w.ConDelayTime = "100";
  // Two parts, the first ended by a line feed; code 13 puts "00" between
  // the check code and the end.
  std::string first = testsupport::QmFrame("01RRD204");
  first.insert(first.size() - 1, "00");
  first.back() = '\n';
  std::string second = testsupport::QmFrame("01RR0180");
  second.insert(second.size() - 1, "00");
  bool partPending = false;
  b.link.meter = [&](const Bytes& r, const mainwindow::PortSettings&) {
    if (r == Bytes{'\n'}) {
      if (!partPending) return std::vector<Piece>{};
      partPending = false;
      return std::vector<Piece>{{50, Ascii(second)}};
    }
    partPending = true;
    return std::vector<Piece>{{50, Ascii(first)}};
  };
  b.Start();
  ASSERT_TRUE(b.UntilWrites(1));
  ConfirmValue(b, 3, "5");
  ASSERT_TRUE(b.UntilWrites(4));

  const Bytes rr = b.link.writes[0];
  ASSERT_EQ(rr.at(3), 'R');
  EXPECT_EQ(b.link.writes[1], Bytes{'\n'}) << "the poll for the second part";
  EXPECT_EQ(b.link.writes[2], rr) << "the repeat is the RR";
  EXPECT_EQ(b.link.writes[3], Bytes{'\n'});
  EXPECT_EQ(w.NoReplyCount + w.IncompleteCount, 0);
}

// A Modbus-RTU write whose echo is awaited while a second value is
// confirmed: both reach the meter, and the first echo is judged by the
// frame that went out, whole and right. Frames: address 01, function 06,
// register, value, CRC-16/MODBUS low byte first (worked out by hand).
TEST(WaitingWrites, EchoIsJudgedByTheFrameThatWentOut) {
  CycleBench b;
  b.ChooseMeter("3101", "仪表", kQmRows);
  auto& w = b.W();
  w.FirstParamRow = 3;
  w.CommandCode = 10;
  w.ConDelayTime = "100";
  b.link.meter = [](const Bytes& r, const mainwindow::PortSettings&) {
    if (r.size() == 8 && r[1] == 0x06) return std::vector<Piece>{{60, r}};
    return std::vector<Piece>{};
  };
  ConfirmValue(b, 3, "1234");
  ASSERT_TRUE(b.UntilWrites(1));
  b.clock.Advance(20);
  ConfirmValue(b, 4, "5");
  ASSERT_TRUE(b.UntilWrites(2));
  b.clock.Advance(100);

  EXPECT_EQ(protocol::HexByteText(b.link.writes[0]), " 01 06 00 10 04 D2 0A 92");
  EXPECT_EQ(protocol::HexByteText(b.link.writes[1]), " 01 06 00 12 00 05 E9 CC");
  EXPECT_EQ(w.IncompleteCount + w.CheckErrorCount + w.NoReplyCount, 0);
  EXPECT_EQ(w.LogPane.find("数据不完整"), std::string::npos) << w.LogPane;
}

}  // namespace
}  // namespace cycletest
