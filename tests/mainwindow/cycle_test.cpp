// The polling state machine on a fake clock: time-outs at their tick counts,
// replies in pieces, garbled or late, stop/start races, the line-feed answer,
// writes and a port that does not open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "cyclebench.h"
#include "paramrows.h"
#include "pollcommands.h"
#include "protocol/qm_routines.h"
#include "qmparts.h"

namespace cycletest {
namespace {

using protocol::Bytes;

TEST(Cycle, OneExchangeEndToEnd) {
  CycleBench b;
  b.ChooseQmMeter();
  b.AnswerWith(kQmRd, kQmRdReply, 50);
  b.Start();
  EXPECT_TRUE(b.W().CommRunning);

  b.clock.Advance(299);
  EXPECT_TRUE(b.link.writes.empty());
  b.clock.Advance(1);  // the first tick after the start: 300 ms
  ASSERT_EQ(b.link.writes.size(), 1u);
  EXPECT_EQ(b.link.writes[0], Ascii(kQmRd));
  EXPECT_EQ(b.link.log, (std::vector<std::string>{"clear", "write"})) << "stale input goes before the send";
  EXPECT_EQ(b.link.opens.at(0).device, "/dev/ttyS0") << "COM1 is the first serial device";

  b.clock.Advance(50);
  const auto& w = b.W();
  EXPECT_EQ(b.Computed(6), "1234");
  EXPECT_EQ(b.Computed(7), "-1");
  EXPECT_EQ(w.CommCount, 1);
  EXPECT_EQ(w.ReplyText, "");
  EXPECT_EQ(b.cycle->Controls.ConCommMessage[1], "总计通讯: 1 次");
  EXPECT_EQ(b.cycle->Controls.ConCommMessage[0], "数据不完整 0 次;校验出错 0 次;无应答 0 次; 错误率 0.00 %");
  EXPECT_EQ(w.ConSendOutString0.List, std::vector<std::string>{protocol::HexByteText(kQmRd)});
  EXPECT_EQ(w.LogPane.rfind("第 1 次, 向 QM表 发送: @01RD17\\0D   收到: \r\n@01RDD2040180050069", 0), 0u)
      << w.LogPane;

  // The next request leaves one delay (100 ms) after the reply.
  EXPECT_TRUE(b.NextRequestAfter(100));
}

// The request box and the log show each request as the show mode has it at
// its send, whatever the box showed before: a frame sent again, a mode
// switched, a text typed into the box.
TEST(Cycle, RequestBoxShowsEachSendInTheModeOfTheMoment) {
  CycleBench b;
  b.ChooseQmMeter();
  b.AnswerWith(kQmRd, kQmRdReply, 50);
  b.Start();
  const auto& w = b.W();
  const std::string characters = "@01RD17\\0D";
  const std::string hex = " 40 30 31 52 44 31 37 0D";
  struct Step {
    const char* name;
    std::function<void()> before;
    const std::string& expected;
  };
  const Step steps[] = {
      {"first send", [] {}, characters},
      {"the same frame again", [] {}, characters},
      {"hex chosen", [&] { b.W().ShowMode = protocol::kShowHex; }, hex},
      {"text typed into the box", [&] { b.W().ConSendOutString0.Text = "@01RD"; }, hex},
      {"characters chosen again", [&] { b.W().ShowMode = protocol::kShowCharacters; }, characters},
      {"box emptied", [&] { b.W().ConSendOutString0.Text.clear(); }, characters},
  };
  b.clock.Advance(299);
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.before();
    ASSERT_TRUE(b.NextRequestAfter(step.name == steps[0].name ? 1 : 100));
    EXPECT_EQ(w.ConSendOutString0.Text, step.expected);
    b.clock.Advance(50);  // the reply, which puts the entry on top of the log
    EXPECT_EQ(w.LogPane.rfind("第 " + std::to_string(w.CommCount) + " 次, 向 QM表 发送: " + step.expected + "   收到: ", 0), 0u)
        << w.LogPane.substr(0, 80);
  }
}

// A request without any reply times out on the fourth tick after the send;
// each receive event of two or more bytes allows one tick more.
struct WaitCase {
  const char* name;
  std::string baud;
  std::vector<Piece> pieces;
  std::int64_t timeoutAfterSend;  // ms from the send to the dispatch
  int noReply, incomplete;
};
void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class CycleWait : public testing::TestWithParam<WaitCase> {};

TEST_P(CycleWait, TimesOutAtTheTickCount) {
  const auto& c = GetParam();
  CycleBench b;
  b.ChooseQmMeter();
  b.cycle->Controls.ConCommSetting[mainwindow::kBaudBox] = c.baud;
  b.W().ConDelayTime = "1000";
  b.link.meter = [&c](const Bytes&, const mainwindow::PortSettings&) { return c.pieces; };
  b.Start();
  b.clock.Advance(300);
  ASSERT_EQ(b.link.writes.size(), 1u);

  b.clock.Advance(c.timeoutAfterSend - 1);
  EXPECT_EQ(b.W().NoReplyCount + b.W().IncompleteCount, 0);
  b.clock.Advance(1);
  EXPECT_EQ(b.W().NoReplyCount, c.noReply);
  EXPECT_EQ(b.W().IncompleteCount, c.incomplete);
  EXPECT_EQ(b.W().ReplyText, "");
  EXPECT_EQ(b.cycle->Controls.ConCommMessage[0],
            "数据不完整 " + std::to_string(c.incomplete) + " 次;校验出错 0 次;无应答 " +
                std::to_string(c.noReply) + " 次; 错误率 100.00 %");

  // The next request follows one delay after the time-out.
  EXPECT_TRUE(b.NextRequestAfter(1000));
}

INSTANTIATE_TEST_SUITE_P(
    Ticks, CycleWait,
    testing::Values(
        WaitCase{"SilentAt9600", "9600", {}, 4 * 300, 1, 0},
        // 150000 / 300 = 500 ms ticks.
        WaitCase{"SilentAt300", "300", {}, 4 * 500, 1, 0},
        WaitCase{"SilentAt1200", "1200 ", {}, 4 * 300, 1, 0},
        // The event at 100 ms restarts the countdown; two bytes allow a fifth tick.
        WaitCase{"TwoBytesExtend", "9600", {{100, Ascii("@0")}}, 100 + 5 * 300, 0, 1},
        // One byte restarts the countdown but allows no extra tick.
        WaitCase{"OneByteDoesNot", "9600", {{100, Ascii("@")}}, 100 + 4 * 300, 0, 1},
        WaitCase{"TwoEventsTwoTicks", "9600", {{100, Ascii("@0")}, {200, Ascii("1R")}}, 200 + 6 * 300, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// What the meter's answer looks like, and what the exchange counts.
struct AnswerCase {
  const char* name;
  std::vector<Piece> pieces;
  std::int64_t completeAfterSend;
  int checkErrors;
  bool decoded;
};
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class CycleAnswer : public testing::TestWithParam<AnswerCase> {};

TEST_P(CycleAnswer, IsJudgedWhenWhole) {
  const auto& c = GetParam();
  CycleBench b;
  b.ChooseQmMeter();
  b.link.meter = [&c](const Bytes&, const mainwindow::PortSettings&) { return c.pieces; };
  b.Start();
  b.clock.Advance(300);
  ASSERT_EQ(b.link.writes.size(), 1u);
  b.clock.Advance(c.completeAfterSend - 1);
  EXPECT_NE(b.W().CommState, protocol::kCommNextPoll) << "not whole before its last piece";
  b.clock.Advance(1);
  EXPECT_EQ(b.W().CommState, protocol::kCommNextPoll);
  b.clock.Advance(50);
  EXPECT_EQ(b.W().CheckErrorCount, c.checkErrors);
  EXPECT_EQ(b.Computed(6), c.decoded ? "1234" : "");
  EXPECT_EQ(b.W().NoReplyCount + b.W().IncompleteCount, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, CycleAnswer,
    testing::Values(
        AnswerCase{"Whole", {{40, Ascii(kQmRdReply)}}, 40, 0, true},
        AnswerCase{"InTwoPieces", {{40, Ascii("@01RDD204")}, {120, Ascii("0180050069\r")}}, 120, 0, true},
        AnswerCase{"ByteByByte",
                   [] {
                     std::vector<Piece> pieces;
                     for (std::size_t i = 0; i < kQmRdReply.size(); ++i)
                       pieces.push_back({static_cast<std::int64_t>(10 + 10 * i), Ascii(kQmRdReply.substr(i, 1))});
                     return pieces;
                   }(),
                   10 + 10 * static_cast<std::int64_t>(kQmRdReply.size() - 1), 0, true},
        AnswerCase{"FlippedByte", {{40, Ascii(kQmRdReplyFlipped)}}, 40, 1, false},
        // The meter's refusal came with a right check: no check error.
        AnswerCase{"MeterError", {{40, Ascii("@01**01\r")}}, 40, 0, false},
        // Garbage after the terminator comes during the pause: no request
        // owns it, and the next exchange starts clean.
        AnswerCase{"TrailingGarbage", {{40, Ascii(kQmRdReply)}, {60, Ascii("xyz")}}, 40, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Without any catalogue a chosen protocol is what is in force, and what a
// failed choice later puts back.
TEST(Cycle, WithoutACatalogueTheChoiceIsWhatIsLoaded) {
  CycleBench b;
  auto& c = *b.cycle;
  c.ProtocolCodes = {11, 31};
  c.ProtocolNames = {"QM仪表协议", "ModBus-RTU协议"};
  ASSERT_TRUE(c.ConMeterType_Click(1));
  EXPECT_EQ(c.Loaded().protocolText, "ModBus-RTU协议");
  EXPECT_EQ(c.Loaded().protocolOption, 1);
  EXPECT_EQ(c.Loaded().protocolCode, 31);
}

TEST(Cycle, ReplyAfterTheTimeOutBelongsToNoRequest) {
  CycleBench b;
  b.ChooseQmMeter();
  b.W().ConDelayTime = "1000";
  int request = 0;
  b.link.meter = [&](const Bytes&, const mainwindow::PortSettings&) {
    // The first answer comes 2 s late, in the pause after the time-out.
    return std::vector<Piece>{{++request == 1 ? 2000 : 50, Ascii(kQmRdReply)}};
  };
  b.Start();
  b.clock.Advance(300 + 1200);  // sent, timed out
  ASSERT_EQ(b.W().NoReplyCount, 1);
  b.clock.Advance(700);  // the late answer arrives at 2300, in the pause
  EXPECT_EQ(b.W().ReplyText, "");
  EXPECT_EQ(b.Computed(6), "");
  b.clock.Advance(300 + 50);  // the second request at 2500 and its answer
  EXPECT_EQ(b.W().CommCount, 2);
  EXPECT_EQ(b.Computed(6), "1234");
  EXPECT_EQ(b.W().CheckErrorCount + b.W().IncompleteCount, 0);
}

TEST(Cycle, StopWhileWaitingDropsTheReplyAndClosesThePort) {
  CycleBench b;
  b.ChooseQmMeter();
  b.AnswerWith(kQmRd, kQmRdReply, 50);
  b.Start();
  b.clock.Advance(310);
  b.cycle->ToolbarCommand(4);
  EXPECT_FALSE(b.W().CommRunning);
  EXPECT_TRUE(b.link.IsOpen()) << "the port closes at the next tick";
  b.clock.Advance(40);  // the answer comes while stopped
  EXPECT_EQ(b.Computed(6), "");
  EXPECT_EQ(b.W().CommCount, 1);
  b.clock.Advance(250);  // the idle tick at 600
  EXPECT_FALSE(b.link.IsOpen());
  EXPECT_FALSE(b.timers.Enabled(mainwindow::kPollTimer));
  EXPECT_EQ(b.cycle->Controls.StatusPanel[2], "串口设置:  COM1  9600,N,8,1   状态:  关闭");

  // Started again, the first request leaves 150000 / 9600 = 16 ms later.
  b.clock.Advance(5000);
  b.Start();
  b.clock.Advance(15);
  EXPECT_EQ(b.link.writes.size(), 1u);
  b.clock.Advance(1);
  EXPECT_EQ(b.link.writes.size(), 2u);
}

TEST(Cycle, StartRightAfterStopKeepsOnePollGoing) {
  CycleBench b;
  b.ChooseQmMeter();
  b.AnswerWith(kQmRd, kQmRdReply, 50);
  b.Start();
  b.clock.Advance(310);
  b.cycle->ToolbarCommand(4);  // stop
  b.cycle->ToolbarCommand(4);  // start before the idle tick
  b.clock.Advance(40);         // the answer of the stopped run is dropped
  EXPECT_EQ(b.Computed(6), "");
  // The start armed the poll timer afresh with the delay in force: one poll
  // 100 ms after it, not the stopped run's pending tick as well.
  b.clock.Advance(59);
  EXPECT_EQ(b.link.writes.size(), 1u);
  b.clock.Advance(1);
  ASSERT_EQ(b.link.writes.size(), 2u);
  b.clock.Advance(50);
  EXPECT_EQ(b.Computed(6), "1234");
  EXPECT_EQ(b.W().CommCount, 2);
  EXPECT_EQ(b.W().NoReplyCount + b.W().IncompleteCount + b.W().CheckErrorCount, 0);
}

// A reply in parts: a part that ends in LF is answered at once with a lone
// LF, an exchange of its own; the next tick only waits for its answer.
TEST(Cycle, LineFeedAsksForTheNextPart) {
  CycleBench b;
  b.ChooseQmMeter();
  b.W().CommandCode = 20;  // RR
  b.W().ShowMode = protocol::kShowHex;
  b.link.meter = [](const Bytes& r, const mainwindow::PortSettings&) {
    if (r == Ascii("\n")) return std::vector<Piece>{{30, Ascii("@01RR050004\r")}};
    return std::vector<Piece>{{30, Ascii("@01RRD20401807A\n")}};
  };
  b.Start();
  b.clock.Advance(300 + 30);
  ASSERT_EQ(b.link.writes.size(), 2u);
  EXPECT_EQ(b.link.writes[1], Ascii("\n"));
  EXPECT_EQ(b.W().CommState, protocol::kCommWaitNextPart);
  EXPECT_EQ(b.W().CommCount, 2);
  EXPECT_EQ(b.W().CommLogText.rfind("第 2 次, 向 QM表 发送:  0A   收到: ", 0), 0u) << b.W().CommLogText;
  b.clock.Advance(30);  // the second part arrives before the next tick
  EXPECT_EQ(b.W().CommState, protocol::kCommNextPoll);
  EXPECT_EQ(b.Computed(2), "1234");
  EXPECT_EQ(b.Computed(3), "-1");
  EXPECT_EQ(b.Computed(4), "5") << "the second part goes on where the first stopped";
  EXPECT_EQ(b.W().NoReplyCount + b.W().IncompleteCount + b.W().CheckErrorCount, 0);
}

// A meter that never stops sending (1,150 bytes every 10 ms, never a CR or
// LF): once the bytes outgrow any reply of the protocol (a QM RR answer of
// the whole parameter address space; a frame of a fixed layout for the
// other codes) the exchange ends as an incomplete reply, the reply text
// stays within that bound, and polling goes on.
struct EndlessCase {
  const char* name;
  std::string typeCode;
  std::size_t longestReply;  // bytes
};
void PrintTo(const EndlessCase& c, std::ostream* os) { *os << c.name; }

class EndlessSender : public testing::TestWithParam<EndlessCase> {};

TEST_P(EndlessSender, EndsEachExchangeAsIncomplete) {
  const auto& c = GetParam();
  CycleBench b;
  b.ChooseMeter(c.typeCode, "仪表", kQmRows);
  b.W().CommandCode = 10;
  // "@01RD" and digits: no CR or LF, and no Modbus byte count that the
  // pieces could meet (function 30, count 31).
  std::size_t longest = 0;
  EndlessMeter sender(b, Ascii("@01RD" + std::string(1145, '5')), 10, 60'000,
                       [&] { longest = std::max(longest, b.W().ReplyText.size()); });
  b.Start();
  b.clock.Advance(60'000);

  const auto& w = b.W();
  EXPECT_GT(w.CommCount, 10);
  EXPECT_GE(w.IncompleteCount, w.CommCount - 1) << "every ended exchange was incomplete";
  EXPECT_EQ(w.NoReplyCount + w.CheckErrorCount, 0);
  EXPECT_LE(longest, 3 * (c.longestReply + 1)) << "characters held for one reply";
}

INSTANTIATE_TEST_SUITE_P(
    Codes, EndlessSender,
    testing::Values(EndlessCase{"Qm", "1100", protocol::kQmLongestReplyBytes},
                    EndlessCase{"QmSum", "1200", protocol::kQmLongestReplyBytes},
                    EndlessCase{"ModbusRtu", "3101", protocol::kLongestFrameBytes},
                    EndlessCase{"ModbusAscii", "2101", protocol::kLongestFrameBytes}),
    [](const auto& info) { return std::string(info.param.name); });

// A QM meter's static data carry a value for every row: with a grid of 200
// four-byte rows the answer is over 1,600 bytes long, and it is whole, not
// taken for an endless one.
TEST(Cycle, LongAnswerOfABigGridIsWhole) {
  CycleBench b;
  b.ChooseMeter("1100", "QM表", std::vector<GridRow>(200, GridRow{"参数", "0010", "4", "RW"}));
  b.W().CommandCode = 20;
  std::string values;
  for (int row = 1; row <= 200; ++row) values += row == 200 ? "01020304" : "00000000";
  const Bytes reply = Ascii(testsupport::QmFrame("01RR" + values));
  ASSERT_GT(reply.size(), 1600u);
  b.link.meter = [&](const Bytes&, const mainwindow::PortSettings&) { return InPieces(reply, 100, 10, 5); };
  b.Start();
  b.clock.Advance(300 + 200);
  EXPECT_EQ(b.W().Grid.TextMatrix(200, b.W().Columns.readValue), "01020304");
  EXPECT_EQ(b.W().IncompleteCount + b.W().NoReplyCount + b.W().CheckErrorCount, 0);
}

// Ten rows of width 2, from address 0010: the values 1, 2, 3, ... as the
// QM two-byte code (low byte first), four characters each.
std::vector<GridRow> TenRows() {
  std::vector<GridRow> rows;
  for (int i = 0; i < 10; ++i) {
    char address[8];
    std::snprintf(address, sizeof address, "%04X", 0x10 + 2 * i);
    rows.push_back({"参数", address, "2", "RW"});
  }
  return rows;
}
std::string ValueCodes(int first, int count) {
  std::string codes;
  for (int v = first; v < first + count; ++v) {
    char code[8];
    std::snprintf(code, sizeof code, "%02X%02X", v & 0xFF, (v >> 8) & 0x7F);
    codes += code;
  }
  return codes;
}

// A meter's RR answer covers all its parameters, which may be more than the
// rows the catalogue holds for it: the answer is whole, in one part or in
// parts, its values fill the grid's rows until they run out, and nothing of
// it is left for the next exchange.
struct OverGridCase {
  const char* name;
  std::vector<int> parts;  // values per part; every part but the last ends in LF
};
void PrintTo(const OverGridCase& c, std::ostream* os) { *os << c.name; }

class OverGridAnswer : public testing::TestWithParam<OverGridCase> {};

TEST_P(OverGridAnswer, IsWholeAndFillsTheRows) {
  const auto& c = GetParam();
  CycleBench b;
  b.ChooseMeter("1100", "QM表", TenRows());
  b.W().CommandCode = 20;  // RR
  std::vector<Bytes> parts;
  int first = 1;
  for (std::size_t p = 0; p < c.parts.size(); ++p) {
    std::string frame = testsupport::QmFrame("01RR" + ValueCodes(first, c.parts[p]));
    if (p + 1 < c.parts.size()) frame.back() = '\n';
    parts.push_back(Ascii(frame));
    first += c.parts[p];
  }
  std::size_t next = 0;
  // Each part in pieces of 100 bytes, 10 ms apart; a poll that is no LF
  // starts the answer again.
  b.link.meter = [&](const Bytes& r, const mainwindow::PortSettings&) {
    if (r != Ascii("\n")) next = 0;
    return InPieces(parts[std::min(next++, parts.size() - 1)], 100, 10, 10);
  };
  b.Start();
  // Three answers, with their line-feed polls.
  const int exchanges = 3 * static_cast<int>(c.parts.size());
  ASSERT_TRUE(b.clock.AdvanceUntil(
      [&] { return b.W().CommCount >= exchanges && b.W().CommState == protocol::kCommNextPoll; }));

  const auto& w = b.W();
  EXPECT_EQ(w.IncompleteCount + w.NoReplyCount + w.CheckErrorCount, 0);
  for (int row = 1; row <= 10; ++row) EXPECT_EQ(b.Computed(row), std::to_string(row)) << "row " << row;
  EXPECT_EQ(w.LogPane.find("数据不完整"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, OverGridAnswer,
    testing::Values(OverGridCase{"OnePartOf300Values", {300}},    // 1,208 bytes
                    OverGridCase{"OnePartOf600Values", {600}},    // 2,408 bytes
                    OverGridCase{"TwoPartsOf300Values", {300, 300}},
                    OverGridCase{"ThePartsStraddleTheLastRow", {6, 300, 294}}),
    [](const auto& info) { return std::string(info.param.name); });

// A value confirmed while a QM meter answers RR in three parts, at any moment
// of the sequence: a line feed still asks for each part, and the write waits
// until the last part is in, then reaches the meter once; polling then reads
// on. The parts come 40 ms after the RR request and 150 ms after each line
// feed, so that the tick in state 7 passes before a later part comes: RR at
// 0, part 1 at 40, part 2 at 190, part 3 at 340, the next poll at 440.
struct WriteInPartsCase {
  std::string typeCode;
  std::int64_t confirmAfterMs;  // after the RR request
};
void PrintTo(const WriteInPartsCase& c, std::ostream* os) { *os << c.typeCode << " at " << c.confirmAfterMs << " ms"; }

class WriteDuringParts : public testing::TestWithParam<WriteInPartsCase> {};

TEST_P(WriteDuringParts, WaitsForTheLastPartAndGoesOutOnce) {
  const auto& c = GetParam();
  const bool sum = c.typeCode == "1200";
  CycleBench b;
  b.ChooseMeter(c.typeCode, "QM表", TenRows());
  b.W().CommandCode = 20;  // RR
  QmPartsMeter meter({ValueCodes(1, 2), ValueCodes(3, 2), ValueCodes(5, 2)}, sum, 40, 150);
  b.link.meter = [&meter](const Bytes& r, const mainwindow::PortSettings&) { return meter.Answer(r); };
  b.Start();
  ASSERT_TRUE(b.UntilWrites(1));
  b.clock.Advance(c.confirmAfterMs);
  // Row 2 (address 0012, two bytes) := 7, coded 07 00.
  const std::string confirmed = ConfirmValue(b, 2, "7");
  ASSERT_TRUE(b.UntilWrites(5));

  const auto& w = b.W();
  EXPECT_EQ(meter.frames, (std::vector<std::string>{"RR", "LF", "LF", "W", "RR"}));
  ASSERT_EQ(meter.writes.size(), 1u);
  EXPECT_EQ(meter.writes[0], testsupport::QmFrame(sum ? "01W0012020700" : "01W200120700", sum));
  EXPECT_EQ(protocol::HexByteText(meter.writes[0]), confirmed);
  EXPECT_NE(w.LogPane.find("修改 1# 仪表的参数"), std::string::npos) << w.LogPane;
  for (int row = 1; row <= 6; ++row) EXPECT_EQ(b.Computed(row), std::to_string(row)) << "row " << row;
  EXPECT_EQ(w.IncompleteCount + w.NoReplyCount + w.CheckErrorCount, 0);
  EXPECT_EQ(w.CommandCode, protocol::PollCommand(20));
  EXPECT_TRUE(b.view.messages.empty());
}

std::vector<WriteInPartsCase> WriteInPartsTable() {
  std::vector<WriteInPartsCase> table;
  // Awaiting part 1 (state 2); part 2 asked for (state 7), then awaited
  // (state 2); part 3 asked for, then awaited; the pause after the parts.
  for (const char* type : {"1100", "1200"})
    for (std::int64_t ms : {5, 60, 160, 250, 300, 400}) table.push_back({type, ms});
  return table;
}

INSTANTIATE_TEST_SUITE_P(Moments, WriteDuringParts, testing::ValuesIn(WriteInPartsTable()),
                         [](const auto& info) {
                           return "Code" + info.param.typeCode.substr(0, 2) + "At" +
                                  std::to_string(info.param.confirmAfterMs) + "ms";
                         });

// The bound on both sides: an RR answer exactly as long as the longest QM
// reply is whole and decoded; one byte more without an end is no reply, and
// ends its exchange as incomplete the moment it arrives, not at a time-out.
TEST(Cycle, LongestQmReplyIsWholeAndOneByteMoreIsNone) {
  for (const bool tooLong : {false, true}) {
    SCOPED_TRACE(tooLong ? "one byte more" : "the longest");
    CycleBench b;
    b.ChooseMeter("1100", "QM表", TenRows());
    b.W().CommandCode = 20;
    // "@01RR", the values, check code and CR: 8 bytes around the data.
    const std::size_t dataCharacters = protocol::kQmLongestReplyBytes - 8;
    std::string answer = testsupport::QmFrame("01RR" + ValueCodes(1, 10) + std::string(dataCharacters - 40, '0'));
    ASSERT_EQ(answer.size(), protocol::kQmLongestReplyBytes);
    if (tooLong) answer = answer.substr(0, answer.size() - 1) + "00";  // no CR, one byte more
    const Bytes reply = Ascii(answer);
    b.link.meter = [&](const Bytes&, const mainwindow::PortSettings&) { return InPieces(reply, 4096, 10, 1); };
    b.Start();
    b.clock.Advance(300);
    ASSERT_EQ(b.link.writes.size(), 1u);
    const std::int64_t lastPiece = 10 + static_cast<std::int64_t>((reply.size() - 1) / 4096);
    b.clock.Advance(lastPiece);
    const auto& w = b.W();
    EXPECT_EQ(w.CommState, protocol::kCommNextPoll) << "the exchange has ended with its last piece";
    EXPECT_EQ(w.IncompleteCount, tooLong ? 1 : 0);
    EXPECT_EQ(w.CheckErrorCount + w.NoReplyCount, 0);
    EXPECT_EQ(b.Computed(10), tooLong ? "" : "10");
  }
}

// A reply that runs past the bound, arriving one byte a millisecond (about
// 9,600 baud): the exchange ends as incomplete once the bound is passed, and
// what the meter still sends of it is nobody's reply. The next request goes
// out only once the line is quiet, and its exchange is clean.
TEST(Cycle, RestOfAReplyPastTheBoundIsNoReplyOfTheNextExchange) {
  CycleBench b;
  b.ChooseMeter("1100", "QM表", TenRows());
  b.W().CommandCode = 20;
  // 1,000 bytes more than the longest QM reply, ending in its CR.
  const std::size_t dataCharacters = protocol::kQmLongestReplyBytes + 1000 - 8;
  const Bytes longReply =
      Ascii(testsupport::QmFrame("01RR" + ValueCodes(1, 10) + std::string(dataCharacters - 40, '0')));
  const Bytes shortReply = Ascii(testsupport::QmFrame("01RR" + ValueCodes(11, 10)));
  std::vector<std::int64_t> requestsAt;
  std::int64_t lastByteAt = 0;
  b.link.meter = [&](const Bytes&, const mainwindow::PortSettings&) {
    requestsAt.push_back(b.clock.NowMs());
    if (requestsAt.size() > 1) return std::vector<Piece>{{30, shortReply}};
    lastByteAt = b.clock.NowMs() + static_cast<std::int64_t>(longReply.size());
    return InPieces(longReply, 1, 1, 1);
  };
  b.Start();
  const auto& w = b.W();
  ASSERT_TRUE(b.clock.AdvanceUntil([&] { return w.CommCount == 2 && w.CommState == protocol::kCommNextPoll; }));

  EXPECT_EQ(w.IncompleteCount, 1) << "the exchange past the bound";
  EXPECT_EQ(w.CheckErrorCount + w.NoReplyCount, 0) << "nothing of its rest judged";
  EXPECT_GT(requestsAt.at(1), lastByteAt) << "the next request waits for a quiet line";
  EXPECT_EQ(b.Computed(1), "11") << "the exchange after it is clean";
  EXPECT_EQ(b.Computed(10), "20");
}

TEST(Cycle, PortThatDoesNotOpenStopsCommunication) {
  CycleBench b;
  b.ChooseQmMeter();
  b.link.refuseOpen = true;
  b.Start();
  b.clock.Advance(300);
  EXPECT_EQ(b.view.messages, std::vector<std::string>{"系统串口被占用,无法打开！"});
  EXPECT_FALSE(b.W().CommRunning);
  EXPECT_EQ(b.W().CommCount, 0) << "nothing went out";
  b.clock.Advance(5000);
  EXPECT_TRUE(b.link.writes.empty());
  EXPECT_EQ(b.view.messages.size(), 1u);
  EXPECT_EQ(b.W().NoReplyCount + b.W().IncompleteCount, 0);
  EXPECT_TRUE(b.cycle->Controls.ClearFileCommandEnabled);
}

// A line that goes away under an open port stops the cycle with a message
// of its own, not the one for a port that cannot be opened; a new start
// opens the port again.
TEST(Cycle, LineLostWhilePollingStopsAndSaysSo) {
  CycleBench b;
  b.ChooseQmMeter();
  b.AnswerWith(kQmRd, kQmRdReply, 50);
  b.Start();
  b.clock.Advance(350);
  ASSERT_EQ(b.W().CommCount, 1);
  b.link.Fail();
  EXPECT_EQ(b.view.messages, std::vector<std::string>{"串口连接已断开,通讯已停止！"});
  EXPECT_FALSE(b.W().CommRunning);
  EXPECT_EQ(b.cycle->Controls.StatusPanel[mainwindow::kPortPanel], "串口设置:  COM1  9600,N,8,1   状态:  关闭");
  b.clock.Advance(5000);
  EXPECT_EQ(b.link.opens.size(), 1u);
  EXPECT_EQ(b.W().CommCount, 1);
  EXPECT_EQ(b.W().NoReplyCount + b.W().IncompleteCount + b.W().CheckErrorCount, 0);

  b.Start();
  b.clock.Advance(300 + 50);
  EXPECT_EQ(b.link.opens.size(), 2u);
  EXPECT_GE(b.link.writes.size(), 2u);
  EXPECT_EQ(b.W().CommCount, static_cast<int>(b.link.writes.size())) << "each exchange counted is one sent";
  EXPECT_EQ(b.view.messages.size(), 1u);
}

// Whenever nothing can be sent, polling does not run on in silence: the
// user is told why once, the cycle stops, and nothing is counted.
TEST(Cycle, NothingToSendStopsWithAReason) {
  struct Case {
    const char* name;
    std::function<void(CycleBench&)> setUp;
    std::string message;
  };
  const Case cases[] = {
      {"no meter chosen",
       [](CycleBench& b) {
         b.ChooseQmMeter();
         b.W().ConMeterName.clear();
       },
       "没有选择仪表,请先在 仪表名称 里选择仪表！"},
      {"no row to ask for",
       [](CycleBench& b) {
         b.ChooseMeter("3101", "仪表", {{"参数", "0010", "2", "RW"}});
         b.W().CommandCode = 50;
       },
       "没有可以发送的通讯指令,通讯已停止！"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CycleBench b;
    c.setUp(b);
    b.Start();
    b.clock.Advance(3000);
    EXPECT_TRUE(b.link.writes.empty());
    EXPECT_EQ(b.view.messages, std::vector<std::string>{c.message});
    EXPECT_FALSE(b.W().CommRunning);
    EXPECT_EQ(b.W().CommCount, 0);
    EXPECT_EQ(b.W().NoReplyCount + b.W().IncompleteCount + b.W().CheckErrorCount, 0);
    EXPECT_FALSE(b.timers.Enabled(mainwindow::kPollTimer));
    EXPECT_EQ(b.W().ConSendOutString0.Text, "");
  }
}

// A write typed into the grid goes out once at the next poll; a value the
// builder refuses sends nothing and starts nothing.
TEST(Cycle, WriteWhileStoppedStartsAndGoesOutOnce) {
  CycleBench b;
  b.ChooseQmMeter();
  auto& w = b.W();
  b.link.meter = [](const Bytes& r, const mainwindow::PortSettings&) {
    if (r == Ascii(kQmRd)) return std::vector<Piece>{{20, Ascii(kQmRdReply)}};
    return std::vector<Piece>{{20, Ascii("@01##01\r")}};
  };
  w.Grid.SetRow(3);
  w.Grid.SetCol(w.Columns.newValue);
  w.InputText = {"1234", true};
  b.cycle->StartWriteRequest();
  EXPECT_TRUE(w.CommRunning);
  EXPECT_EQ(w.CommandCode, testsupport::WriteWaiting(10));
  b.clock.Advance(300 + 20 + 100 + 20);
  ASSERT_EQ(b.link.writes.size(), 2u);
  EXPECT_EQ(std::string(b.link.writes[0].begin(), b.link.writes[0].begin() + 13), "@01W20010D204");
  EXPECT_EQ(b.link.writes[1], Ascii(kQmRd));
  EXPECT_EQ(w.CommandCode, protocol::PollCommand(10));
  EXPECT_EQ(w.CheckErrorCount + w.NoReplyCount + w.IncompleteCount, 0);
}

// Some write builders refuse a value by leaving the frame as it was, which
// may be an earlier write: that frame must not go out again.
TEST(Cycle, RefusedWriteSendsNothingAndKeepsTheRequest) {
  struct Case {
    std::string typeCode;
    std::string previous;
  };
  for (const auto& c : {Case{"1100", protocol::HexByteText(kQmRd)},
                        Case{"3101", " 01 06 00 10 04 D2 0A 92"}}) {
    SCOPED_TRACE(c.typeCode);
    CycleBench b;
    b.ChooseMeter(c.typeCode, "仪表", kQmRows);
    auto& w = b.W();
    w.CommandCode = 10;
    w.RequestText = c.previous;
    w.Grid.SetRow(3);
    w.Grid.SetCol(w.Columns.newValue);
    w.InputText = {"12a4", true};
    b.cycle->StartWriteRequest();
    EXPECT_EQ(b.view.messages.size(), 1u);
    EXPECT_FALSE(w.CommRunning);
    EXPECT_EQ(w.CommandCode, protocol::PollCommand(10));
    EXPECT_EQ(w.RequestText, c.previous);
    b.clock.Advance(2000);
    EXPECT_TRUE(b.link.writes.empty());
  }
}

// A Modbus meter of one parameter row (register 0010, `width` bytes) below
// five heading rows, read row by row, exchanges 100 ms apart.
void ChooseOneRowMeter(CycleBench& b, const std::string& typeCode, const std::string& width) {
  std::vector<GridRow> rows(5, GridRow{"标题", "", "", ""});
  rows.push_back({"参数", "0010", width, "RW"});
  b.ChooseMeter(typeCode, "仪表", rows);
  b.W().CommandCode = 50;
  b.W().ConDelayTime = "100";
}

// The confirmation of a multi-register write (function 10) is eight bytes
// with no byte count: it is whole at its eighth byte, not before.
TEST(Cycle, FunctionTenConfirmationEndsTheExchange) {
  CycleBench b;
  ChooseOneRowMeter(b, "3503", "4");
  auto& w = b.W();
  w.WriteType = 2;  // " 参数批量修改"
  // 01 10 00 10 00 02 and its CRC-16/MODBUS, low byte first.
  const Bytes confirmation{0x01, 0x10, 0x00, 0x10, 0x00, 0x02, 0x40, 0x0D};
  b.link.meter = [&](const Bytes& r, const mainwindow::PortSettings&) {
    if (r.size() > 1 && r[1] == 0x10)
      return std::vector<Piece>{{20, Bytes(confirmation.begin(), confirmation.begin() + 5)},
                                {40, Bytes(confirmation.begin() + 5, confirmation.end())}};
    return std::vector<Piece>{};
  };
  w.Grid.SetRow(6);
  w.Grid.SetCol(w.Columns.newValue);
  w.InputText = {"49.5", true};
  b.cycle->StartWriteRequest();
  b.clock.Advance(300);
  ASSERT_EQ(b.link.writes.size(), 1u);
  EXPECT_EQ(protocol::HexByteText(b.link.writes[0]), " 01 10 00 10 00 02 04 42 46 00 00 07 0E");
  b.clock.Advance(39);
  EXPECT_EQ(w.CommState, protocol::kCommIncomplete) << "five bytes are not the reply";
  b.clock.Advance(1);
  EXPECT_EQ(w.CommState, protocol::kCommNextPoll);
  EXPECT_EQ(w.CheckErrorCount + w.IncompleteCount + w.NoReplyCount, 0);
  EXPECT_NE(w.LogPane.find("CRC校验正确"), std::string::npos) << w.LogPane;
  b.clock.Advance(100);
  EXPECT_EQ(b.link.writes.size(), 2u) << "the next poll one delay after the confirmation";
}

// A Modbus-RTU meter's exception to a read (83) or to a write (86) says the
// request itself is refused: asking again is no use, and polling stops. A
// good reply keeps polling. Frames: address, function (| 80 for an
// exception), code or data, CRC-16/MODBUS low byte first.
TEST(Cycle, MeterExceptionStopsPolling) {
  struct Case {
    const char* name;
    bool write;  // the grid editor's write rather than a read
    Bytes reply;
    bool stops;
  };
  for (const auto& c : {Case{"ReadRefused83", false, {0x01, 0x83, 0x02, 0xC0, 0xF1}, true},
                        Case{"WriteRefused86", true, {0x01, 0x86, 0x02, 0xC3, 0xA1}, true},
                        Case{"ReadAnswered", false, {0x01, 0x03, 0x02, 0x04, 0xD2, 0x3A, 0xD9}, false}}) {
    SCOPED_TRACE(c.name);
    CycleBench b;
    ChooseOneRowMeter(b, "3101", "2");
    auto& w = b.W();
    b.link.meter = [&](const Bytes&, const mainwindow::PortSettings&) { return std::vector<Piece>{{20, c.reply}}; };
    if (c.write) {
      w.Grid.SetRow(6);
      w.Grid.SetCol(w.Columns.newValue);
      w.InputText = {"1234", true};
      b.cycle->StartWriteRequest();
    } else {
      b.Start();
    }
    b.clock.Advance(300 + 20);
    ASSERT_EQ(b.link.writes.size(), 1u);
    EXPECT_EQ(b.link.writes[0].at(1), c.write ? 0x06 : 0x03);
    EXPECT_NE(w.LogPane.find("CRC校验正确"), std::string::npos) << w.LogPane;
    EXPECT_EQ(b.cycle->Running(), !c.stops);
    b.clock.Advance(2000);
    EXPECT_EQ(b.link.writes.size() > 1, !c.stops) << b.link.writes.size() << " requests";
  }
}

TEST(Cycle, ChangeOfMeterOrProtocolDropsTheWaitingSecondHalf) {
  CycleBench b;
  b.ChooseQmMeter();
  b.cycle->ProtocolCodes = {11, 31};
  for (const auto& change : std::vector<std::function<void()>>{
           [&] { b.cycle->ConMeterName_Click(); }, [&] { b.cycle->ConMeterType_Click(1); }}) {
    b.W().PendingWrite = {true, 11, "QM表", b.W().AddressCode, 3, "1", " 40"};
    change();
    EXPECT_FALSE(b.W().PendingWrite.active);
  }
  EXPECT_EQ(b.W().ProtocolCode, 31);
}

TEST(Cycle, StatisticsResetRestartsTheCount) {
  CycleBench b;
  b.ChooseQmMeter();
  b.AnswerWith(kQmRd, kQmRdReplyFlipped, 20);
  b.Start();
  b.clock.Advance(300 + 20 + 100 + 20);
  ASSERT_EQ(b.W().CommCount, 2);
  EXPECT_EQ(b.cycle->Controls.ConCommMessage[0], "数据不完整 0 次;校验出错 2 次;无应答 0 次; 错误率 100.00 %");
  b.cycle->ConCommMessage_DblClick(2);
  EXPECT_EQ(b.W().CommCount + b.W().CheckErrorCount, 0);
  b.AnswerWith(kQmRd, kQmRdReply, 20);
  b.clock.Advance(100 + 20);
  EXPECT_EQ(b.cycle->Controls.ConCommMessage[2],
            "总计通讯: 1 次         数据不完整 0 次;校验出错 0 次;无应答 0 次; 错误率 0.00 %");
}

}  // namespace
}  // namespace cycletest

namespace cycletest {
namespace {

// Two Enters before the next poll: the second value replaces the first and
// the write goes out once; polling then reads again.
TEST(Cycle, SecondEnterBeforeThePollWritesOnce) {
  CycleBench b;
  b.ChooseQmMeter();
  auto& w = b.W();
  b.link.meter = [](const protocol::Bytes& r, const mainwindow::PortSettings&) {
    if (r == Ascii(kQmRd)) return std::vector<Piece>{{20, Ascii(kQmRdReply)}};
    return std::vector<Piece>{{20, Ascii("@01##01\r")}};
  };
  w.Grid.SetRow(3);
  w.Grid.SetCol(w.Columns.newValue);
  for (const char* value : {"1234", "-1"}) {
    w.InputText = {value, true};
    b.cycle->StartWriteRequest();
  }
  EXPECT_EQ(w.CommandCode, testsupport::WriteWaiting(10));
  b.clock.Advance(300 + 20 + 100 + 20);
  ASSERT_EQ(b.link.writes.size(), 2u);
  EXPECT_EQ(std::string(b.link.writes[0].begin(), b.link.writes[0].begin() + 13), "@01W200100180");
  EXPECT_EQ(b.link.writes[1], Ascii(kQmRd));
}

}  // namespace
}  // namespace cycletest
