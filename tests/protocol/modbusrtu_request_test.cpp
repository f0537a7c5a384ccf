// Read requests of the Modbus-RTU family: frames by command, row and meter.
#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "binarygrid.h"
#include "pollcommands.h"
#include "protocol/modbusrtu_routines.h"
#include "protocol/checkcodes.h"
#include "protocol/hexframe.h"
#include "protocol/numbertext.h"

namespace testsupport {
namespace {

using protocol::BuildRequestFor;

// One parameterized case: the grid rows to load, the meter picked by type code and name, the row
// and command to poll from, the block-limit text, and the frame text expected once the builder has
// run.
struct RequestCase {
  const char* name;
  std::string typeCode;
  std::string meterName;
  std::vector<ParamRow> rows;
  int currentRow;
  protocol::PollCommand command;
  std::string dataNub = "16";
  std::string expected;  // frame text; "" means nothing is sent
  int rowAfter = -1;     // -1: not checked
  // A member no protocol code selects; none: the meter's own builder.
  void (*build)(protocol::CommConnect&) = nullptr;
};
// Lets gtest report a failing case by its name field instead of dumping the struct's bytes.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }


// Each case builds its own Bench inside the test body, so no grid or frame state carries from one
// case to the next.
class RtuRequest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RtuRequest, BuildsTheFrame) {
  const auto& p = GetParam();
  Bench b;
  LoadRows(b.w, p.rows);
  ChooseMeter(b.w, p.typeCode, p.meterName);
  b.w.CurrentRow = p.currentRow;
  b.w.CommandCode = p.command;
  b.w.ConDataNub = p.dataNub;
  // This preset frame separates two outcomes. An expected "" shows the builder cleared the text,
  // while an expected " 01 03 00 00 00 01 84 0A" (UnknownCommandKeepsFrame, PairNoBoardType) shows
  // it left the previous frame untouched.
  b.w.RequestText = " 01 03 00 00 00 01 84 0A";  // the previous poll's frame
  // A case with a build pointer calls that routine directly. Otherwise BuildRequestFor chooses the
  // builder from the meter just chosen.
  if (p.build) p.build(b.w);
  else BuildRequestFor(b.w);
  EXPECT_EQ(b.w.RequestText, p.expected);
  if (p.rowAfter >= 0) {
    EXPECT_EQ(b.w.CurrentRow, p.rowAfter);
  }
  // Every case, including the ones that send nothing, expects the grid to report a redraw.
  EXPECT_TRUE(b.w.Grid.Redraw());
}

// Loaded rows begin at grid row 6, so a list's first entry lands on row 6 and its second on row 7.
// With kRow47, current row 3 is below the table and row 7 is past its end, and both cases expect
// row 6 afterwards.
const std::vector<ParamRow> kRow47{{"0047", "2"}};
const std::vector<ParamRow> kRow47Width4{{"0047", "4"}};
// Three consecutive registers, then a gap. BlockOfThree expects count 3 from 0010, which covers
// 0010 to 0012 and leaves 0020 out.
const std::vector<ParamRow> kBlock{{"0010"}, {"0011"}, {"0012"}, {"0020"}};
// Two adjacent registers on rows 6 and 7. They serve the block reads that start at the last row
// and the loopback walk.
const std::vector<ParamRow> kPair{{"0006"}, {"0007"}};
// Rows 6 to 18 on registers 0010 to 001C.
const std::vector<ParamRow> kThirteenRows = [] {
  std::vector<ParamRow> rows;
  // HexText(0x10 + i, 4) gives four-digit text from "0010" (i = 0) to "001C" (i = 12). Row 16
  // therefore holds 001A and row 17 holds 001B, yet the pair reader sends row 17 back to row 6 and
  // register 0010.
  for (int i = 0; i < 13; ++i) rows.push_back({protocol::HexText(0x10 + i, 4)});
  return rows;
}();
// These rows keep the leading flag digit of 1047. The fourth field decides
// BuildModBusRtuInputRequest's function: "D" gives 04, while "RW" and even lower-case "d" give 03.
const std::vector<ParamRow> kRow47Input{RegisterRow("1047", "2", "0", "D")};
const std::vector<ParamRow> kRow47Holding{RegisterRow("1047", "2", "0", "RW")};

// Worked example, Width2Holding: slave 01, function 03, register 00 47, count 00 01, then CRC 34
// 1F. A width of 4 asks for 1, 2 or 4 registers with function 03 or 04 depending on the meter
// name. Widths 3, empty, and a non-hex address send nothing.
INSTANTIATE_TEST_SUITE_P(
    Frames, RtuRequest,
    ::testing::Values(
        RequestCase{"Width2Holding", "3101", "仪表", kRow47, 6, 50, "16", " 01 03 00 47 00 01 34 1F"},
        RequestCase{"FlagDigitDropped", "3101", "仪表", {{"1047", "2"}}, 6, 40, "16",
                    " 01 03 00 47 00 01 34 1F"},
        RequestCase{"Width4FlowMeter", "3101", "流量计", kRow47Width4, 6, 50, "16", " 01 04 00 47 00 04 41 DC"},
        RequestCase{"Width4Phase", "3101", "三相电表", kRow47Width4, 6, 50, "16", " 01 03 00 47 00 02 74 1E"},
        RequestCase{"Width4PhaseFlowMeter", "3101", "三相流量计", kRow47Width4, 6, 50, "16",
                    " 01 04 00 47 00 04 41 DC"},
        RequestCase{"Width4Plain", "3101", "仪表", kRow47Width4, 6, 50, "16", " 01 03 00 47 00 01 34 1F"},
        RequestCase{"Width5Input", "3101", "仪表", {{"0047", "5"}}, 6, 50, "16", " 01 04 00 47 00 05 80 1C"},
        RequestCase{"Width3SendsNothing", "3101", "仪表", {{"0047", "3"}}, 6, 50, "16", ""},
        RequestCase{"EmptyWidthSendsNothing", "3101", "仪表", {{"0047", ""}}, 6, 50, "16", ""},
        RequestCase{"BadAddressSendsNothing", "3101", "仪表", {{"00G7", "2"}}, 6, 50, "16", ""},
        RequestCase{"RowBelowSixClamped", "3101", "仪表", kRow47, 3, 50, "16", " 01 03 00 47 00 01 34 1F", 6},
        RequestCase{"RowPastEndClamped", "3101", "仪表", kRow47, 7, 50, "16", " 01 03 00 47 00 01 34 1F", 6},
        RequestCase{"BlockOfThree", "3101", "仪表", kBlock, 6, 60, "16", " 01 03 00 10 00 03 04 0E"},
        RequestCase{"BlockLimitOneStillTakesTwo", "3101", "仪表", kPair, 6, 60, "1", " 01 03 00 06 00 02 24 0A"},
        RequestCase{"BlockAtLastRow", "3101", "仪表", kPair, 7, 60, "16", " 01 03 00 07 00 01 35 CB"},
        RequestCase{"FlowBlockLimitOne", "3501", "流量计", kPair, 6, 60, "1", " 01 03 00 06 00 01 64 0B"},
        // At the last row a block asks only for that row's registers, so the
        // reply leaves no rows unfilled and the next poll starts again.
        RequestCase{"FlowBlockAtLastRowAsksForItsRow", "3501", "流量计", kPair, 7, 60, "3",
                    " 01 03 00 07 00 01 35 CB"},
        RequestCase{"BoardType", "3101", "仪表", kRow47, 6, 80, "16", " 01 09 00 00 00 00 DD CB"},
        RequestCase{"WritePendingSendsIt", "3101", "仪表", kRow47, 6, WriteWaiting(50), "16", " 01 03 00 00 00 01 84 0A"},
        RequestCase{"SearchReadsSingle", "3101", "仪表", kBlock, 6, Searching(60), "16", " 01 03 00 10 00 01 85 CF"},
        RequestCase{"UnknownCommandKeepsFrame", "3101", "仪表", kRow47, 6, 70, "16", " 01 03 00 00 00 01 84 0A"},
        RequestCase{"FlowSingleTakesWholeAddress", "3501", "流量计", {{"1047", "4"}}, 6, 50, "16",
                    " 01 03 10 47 00 02 70 DE"},
        RequestCase{"FlowBlockDropsFlagDigit", "3501", "流量计", {{"1047", "4"}}, 6, 60, "1",
                    " 01 03 00 47 00 02 74 1E"},
        RequestCase{"T50LLikeFlowMeter", "5101", "流量计", {{"1047", "4"}}, 6, 50, "16",
                    " 01 03 10 47 00 02 70 DE"},
        RequestCase{"Custom01IgnoresWidth", "3201", "流量计", {{"0047", "5"}}, 6, 50, "16",
                    " 01 03 00 47 00 01 34 1F"},
        RequestCase{"Kd300Input", "3301", "记录仪", {{"0047", "2"}}, 6, 50, "16", " 01 04 00 47 00 01 81 DF"},
        RequestCase{"Kd300BlockInput", "3301", "记录仪", kBlock, 6, 60, "16", " 01 04 00 10 00 03 B1 CE"},
        RequestCase{"RecorderBoardLikeStandard", "3401", "板卡", kRow47, 6, 50, "16", " 01 03 00 47 00 01 34 1F"},
        RequestCase{"NoParameterRows", "3101", "仪表", {}, 6, 50, "16", ""},
        // The byte-wise reader asks for its own register, not the row's.
        RequestCase{"ByteReaderIgnoresAddress", "3101", "仪表", {{"00G7", "3"}}, 6, 50, "16",
                    " 01 03 00 00 00 01 84 0A", 6, protocol::BuildModBusRtuByteRequest},
        RequestCase{"ByteReaderBlock", "3101", "仪表", kBlock, 6, 60, "16", " 01 03 00 10 00 03 04 0E", 6,
                    protocol::BuildModBusRtuByteRequest},
        RequestCase{"ByteReaderBoardType", "3101", "仪表", kRow47, 6, 80, "16", " 01 09 00 00 00 00 DD CB", 6,
                    protocol::BuildModBusRtuByteRequest},
        RequestCase{"PairTwoRegisters", "3101", "仪表", {{"1047", "1"}}, 6, 50, "16", " 01 03 00 47 00 02 74 1E",
                    6, protocol::BuildModBusRtuPairRequest},
        RequestCase{"PairRow17StartsAgain", "3101", "仪表", kThirteenRows, 17, 50, "16",
                    " 01 03 00 10 00 02 C5 CE", 6, protocol::BuildModBusRtuPairRequest},
        RequestCase{"PairRow16Kept", "3101", "仪表", kThirteenRows, 16, 50, "16", " 01 03 00 1A 00 02 E5 CC", 16,
                    protocol::BuildModBusRtuPairRequest},
        RequestCase{"PairRow17ResetEvenForWrite", "3101", "仪表", kThirteenRows, 17, WriteWaiting(50), "16",
                    " 01 03 00 00 00 01 84 0A", 6, protocol::BuildModBusRtuPairRequest},
        RequestCase{"PairBlockCountsFromTwo", "3101", "仪表", kPair, 6, 60, "16", " 01 03 00 06 00 03 E5 CA", 6,
                    protocol::BuildModBusRtuPairRequest},
        RequestCase{"PairBlockAtLastRow", "3101", "仪表", kPair, 7, 60, "16", " 01 03 00 07 00 02 75 CA", 7,
                    protocol::BuildModBusRtuPairRequest},
        RequestCase{"PairNoBoardType", "3101", "仪表", kRow47, 6, 80, "16", " 01 03 00 00 00 01 84 0A", 6,
                    protocol::BuildModBusRtuPairRequest},
        RequestCase{"PairNoLoopback", "3101", "仪表", kPair, 6, 91, "16", " 01 03 00 00 00 01 84 0A", 6,
                    protocol::BuildModBusRtuPairRequest},
        RequestCase{"InputAttributeD", "3101", "仪表", kRow47Input, 6, 50, "16", " 01 04 10 47 00 01 85 1F", 6,
                    protocol::BuildModBusRtuInputRequest},
        RequestCase{"InputOtherAttributeHolding", "3101", "仪表", kRow47Holding, 6, 50, "16",
                    " 01 03 10 47 00 01 30 DF", 6, protocol::BuildModBusRtuInputRequest},
        RequestCase{"InputLowerCaseDHolding", "3101", "仪表", {RegisterRow("1047", "2", "0", "d")}, 6, 50, "16",
                    " 01 03 10 47 00 01 30 DF", 6, protocol::BuildModBusRtuInputRequest},
        RequestCase{"InputBlockHoldingFlagDropped", "3101", "仪表", {RegisterRow("1047", "2", "0", "D")}, 6, 60, "1",
                    " 01 03 00 47 00 01 34 1F", 6, protocol::BuildModBusRtuInputRequest},
        RequestCase{"InputBoardType", "3101", "仪表", kRow47Input, 6, 80, "16", " 01 09 00 00 00 00 DD CB", 6,
                    protocol::BuildModBusRtuInputRequest},
        RequestCase{"RecorderSingleHolding", "3101", "记录仪", {{"1047", "5"}}, 6, 50, "16",
                    " 01 03 00 47 00 01 34 1F", 6, protocol::BuildRecorderRequest},
        RequestCase{"RecorderBlockInput", "3101", "记录仪", kBlock, 6, 60, "16", " 01 04 00 10 00 03 B1 CE", 6,
                    protocol::BuildRecorderRequest},
        RequestCase{"RecorderNoBoardType", "3101", "记录仪", kRow47, 6, 80, "16", " 01 03 00 00 00 01 84 0A", 6,
                    protocol::BuildRecorderRequest},
        RequestCase{"Custom01NoLoopback", "3201", "仪表", kRow47, 6, 90, "16", " 01 03 00 00 00 01 84 0A", 6},
        RequestCase{"Kd300NoBoardType", "3301", "仪表", kRow47, 6, 80, "16", " 01 03 00 00 00 01 84 0A", 6}),
    [](const auto& info) { return std::string(info.param.name); });

// An address cell read as a register: up to four hex digits, zeros implied
// in front; the flag digit that a single read drops is the first of four.
TEST(RtuRequest, RegisterOfAnAddressCell) {
  struct Case {
    const char* cell;
    bool dropFlagDigit;
    std::optional<std::uint16_t> expected;
  };
  // Each entry is a cell, whether the flag digit is dropped, and the register expected. "F047"
  // with the drop gives 0x0047 because only the first of four digits goes. "123" keeps all three
  // digits, since its implied leading zero is the flag digit. Empty text, five digits, a non-hex
  // digit, a space, a sign or a point give nullopt.
  const Case cases[] = {
      {"0047", false, 0x0047}, {"1047", false, 0x1047}, {"1047", true, 0x0047}, {"F047", true, 0x0047},
      {"47", false, 0x0047},   {"123", true, 0x0123},   {"7", true, 0x0007},    {"abCd", false, 0xABCD},
      {"", false, std::nullopt},     {"10470", false, std::nullopt}, {"00G7", true, std::nullopt},
      {" 047", false, std::nullopt}, {"-47", false, std::nullopt},   {"4.7", false, std::nullopt},
  };
  for (const auto& c : cases) {
    // Tags each failure with its cell and drop flag, because a single loop runs every case.
    SCOPED_TRACE(std::string(c.cell) + (c.dropFlagDigit ? ", flag dropped" : ""));
    EXPECT_EQ(protocol::RegisterOfCell(c.cell, c.dropFlagDigit), c.expected);
  }
}

TEST(RtuRequest, WritePendingTakesTheMarkOff) {
  Bench b;
  LoadRows(b.w, kRow47);
  ChooseMeter(b.w, "3101", "仪表");
  // After a single build, the command must read as plain 60 again, so the write-waiting mark lasts
  // for one request only.
  b.w.CommandCode = WriteWaiting(60);
  BuildRequestFor(b.w);
  EXPECT_EQ(b.w.CommandCode, protocol::PollCommand(60));
}

// The loopback test carries the row's register and a random word below FFFE;
// 91 walks the rows and wraps from the last to row 6.
TEST(RtuRequest, LoopbackTestWalksTheRows) {
  Bench b;
  LoadRows(b.w, kPair);
  ChooseMeter(b.w, "3101", "仪表");
  // Command 90 at row 7 of two rows moves back to row 6. The frame then carries function 08 and
  // that row's register 0006.
  b.w.CommandCode = 90;
  b.w.CurrentRow = 7;
  BuildRequestFor(b.w);
  EXPECT_EQ(b.w.CurrentRow, 6);
  EXPECT_EQ(b.w.RequestText.substr(0, 12), " 01 08 00 06");
  // With command 91, each build steps one row: 6 to 7, then from the last row 7 back round to 6.
  b.w.CommandCode = 91;
  BuildRequestFor(b.w);
  EXPECT_EQ(b.w.CurrentRow, 7);
  EXPECT_EQ(b.w.RequestText.substr(0, 12), " 01 08 00 07");
  BuildRequestFor(b.w);
  EXPECT_EQ(b.w.CurrentRow, 6);
  for (int i = 0; i < 200; ++i) {
    BuildRequestFor(b.w);
    // The text has three characters (" XX") per byte, so 24 characters make eight bytes: slave,
    // function, two register bytes, the two-byte random word and the two CRC bytes.
    ASSERT_EQ(b.w.RequestText.size(), 24u);
    const int value = protocol::FrameByteAt(b.w.RequestText, 4) * 256 + protocol::FrameByteAt(b.w.RequestText, 5);
    EXPECT_LT(value, 0xFFFE);
    // The first 18 characters are the six bytes ahead of the CRC. Appending a CRC-16 to them must
    // rebuild the whole frame, which checks the checksum over the random data.
    std::string body = b.w.RequestText.substr(0, 18);
    protocol::AppendCrc16(body);
    EXPECT_EQ(body, b.w.RequestText);
  }
}

// The byte-wise reader walks registers 00 to 24 hex, one per single read,
// then starts again at 00; other commands leave its counter alone.
TEST(RtuRequest, ByteReaderCounterWrapsAfter24Hex) {
  Bench b;
  LoadRows(b.w, kRow47);
  ChooseMeter(b.w, "3101", "仪表");
  b.w.CommandCode = 50;
  std::vector<int> registers;
  std::vector<std::string> frames;
  // 0x26 = 38 single reads: 37 for registers 00 through 24, plus one more to see the wrap.
  for (int i = 0; i < 0x26; ++i) {
    protocol::BuildModBusRtuByteRequest(b.w);
    frames.push_back(b.w.RequestText);
    registers.push_back(protocol::FrameByteAt(b.w.RequestText, 2) * 256 + protocol::FrameByteAt(b.w.RequestText, 3));
  }
  for (int i = 0; i <= 0x24; ++i) EXPECT_EQ(registers[static_cast<std::size_t>(i)], i);
  // Frames 0x23 and 0x24 pin the register bytes together with their CRCs. Frame 0x25 has wrapped
  // back to register 00.
  EXPECT_EQ(frames[0x23], " 01 03 00 23 00 01 75 C0");
  EXPECT_EQ(frames[0x24], " 01 03 00 24 00 01 C4 01");
  EXPECT_EQ(frames[0x25], " 01 03 00 00 00 01 84 0A");
  // The block build in between must not move the counter. The next single read gives 01, the
  // register after the wrapped 00.
  b.w.CommandCode = 60;
  protocol::BuildModBusRtuByteRequest(b.w);
  b.w.CommandCode = 50;
  protocol::BuildModBusRtuByteRequest(b.w);
  EXPECT_EQ(b.w.RequestText, " 01 03 00 01 00 01 D5 CA");
}

// The random row limit of a block read stays below the typed limit.
TEST(RtuRequest, RandomBlockLimitStaysBelowTheTypedOne) {
  Bench b;
  std::vector<ParamRow> rows;
  for (int i = 0; i < 40; ++i) rows.push_back({protocol::HexText(0x10 + i, 4)});
  LoadRows(b.w, rows);
  ChooseMeter(b.w, "3101", "仪表");
  b.w.CommandCode = 60;
  // A limit of "8" with Check2 set draws a random limit. Forty consecutive registers make sure the
  // run of rows never caps the count first.
  b.w.ConDataNub = "8";
  b.w.Check2 = true;
  std::set<int> counts;
  for (int i = 0; i < 300; ++i) {
    // Resets the row on every trial, so each block starts at row 6 whatever row the previous build
    // left.
    b.w.CurrentRow = 6;
    BuildRequestFor(b.w);
    // Byte 5 is the low byte of the register count. With a limit of 8 the high byte stays 00.
    counts.insert(protocol::FrameByteAt(b.w.RequestText, 5));
  }
  EXPECT_EQ(*counts.begin(), 2);  // limits 0 and 1 still take in one more row
  EXPECT_EQ(*counts.rbegin(), 7);
}

}  // namespace
}  // namespace testsupport
