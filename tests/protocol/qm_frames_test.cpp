// QM read requests and write frames, address 1. Check characters worked out
// by hand (XOR, or sum modulo 256, of every character after "@").
#include <gtest/gtest.h>

#include "asciigrid.h"
#include "fakewindow.h"
#include "pollcommands.h"
#include "protocol/codings.h"
#include "protocol/protocoltable.h"
#include "protocol/qm_routines.h"

namespace testsupport {
namespace {

using protocol::CommConnect;

// Row 1 dynamic, row 2 the command row (address 0000), rows 3-5 adjacent
// parameters, row 6 a static one further on, row 7 a dynamic one.
void FillQmGrid(CommConnect& w) {
  // Row 2, the command row at 0000, has width 3 and attribute RW, so with FirstParamRow 2 it is
  // also the first settable row. Rows 3 to 5 sit at 0010, 0012 and 0014 with widths 2, 2 and 4, so
  // they are adjacent and make 8 bytes.
  FillGrid(w, {{"动态值", "0001", "2", "D"},
               {"命令", "0000", "3", "RW"},
               {"参数A", "0010", "2", "RW"},
               {"参数B", "0012", "2", "RW"},
               {"参数C", "0014", "4", "RW"},
               {"参数D", "0020", "1", "S"},
               {"测量值", "0030", "2", "D"}});
  w.FirstParamRow = 2;
}

// One request case holds the window state before BuildRequestFor: protocol code, command, row,
// block limit in dataNub, and Check2. It also holds what the build must leave: the frame in
// characters, and the command and row afterwards.
struct RequestCase {
  const char* name;
  int protocolCode;
  protocol::PollCommand command;
  int currentRow;
  std::string dataNub;
  bool check2;
  std::string frame;  // characters
  protocol::PollCommand commandAfter;
  int rowAfter;
};
// Lets gtest name a case by its name in failure messages instead of dumping its fields.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }


class QmRequest : public testing::TestWithParam<RequestCase> {};

TEST_P(QmRequest, BuildsTheFrame) {
  const auto& c = GetParam();
  Bench b;
  FillQmGrid(b.w);
  UseAddress(b.w, c.protocolCode);
  b.w.CommandCode = c.command;
  b.w.CurrentRow = c.currentRow;
  b.w.ConDataNub = c.dataNub;
  b.w.Check2 = c.check2;
  // Preset so the cases whose command builds no frame can show the earlier frame left untouched.
  b.w.RequestText = Frame("stale");
  protocol::BuildRequestFor(b.w);
  EXPECT_EQ(b.w.RequestText, Frame(c.frame));
  EXPECT_EQ(b.w.CommandCode, c.commandAfter);
  EXPECT_EQ(b.w.CurrentRow, c.rowAfter);
  EXPECT_TRUE(b.w.Grid.Redraw());
}

// For "@01RD17" the XOR of '0' 0x30, '1' 0x31, 'R' 0x52 and 'D' 0x44 is 0x17, and their sum is
// 0xF7 for code 12; code 13 appends "00" after the XOR check. Commands 31 and 32 alternate: 31
// sends RD and becomes 32, and 32 sends RR and becomes 31. A block sums adjacent widths up to the
// limit: 2+2+4 gives 08 under 16, but only 2+2 gives 04 under 4, and limit "1" with Check2 set
// still gives 04.
INSTANTIATE_TEST_SUITE_P(
    Frames, QmRequest,
    testing::Values(
        RequestCase{"Rd", 11, 10, 3, "10", false, "@01RD17\r", 10, 1},
        RequestCase{"RdOfTheAlternation", 11, 31, 3, "10", false, "@01RD17\r", 32, 1},
        RequestCase{"RrOfTheAlternation", 11, 32, 3, "10", false, "@01RR01\r", 31, 2},
        RequestCase{"SumRd", 12, 10, 3, "10", false, "@01RDF7\r", 10, 1},
        RequestCase{"Code13Rd", 13, 10, 3, "10", false, "@01RD1700\r", 10, 1},
        RequestCase{"SearchAlwaysRd", 11, Searching(40), 4, "10", false, "@01RD17\r", Searching(40), 4},
        RequestCase{"OneRow", 11, 40, 4, "10", false, "@01RE00120217\r", 40, 4},
        RequestCase{"CommandRowSkipped", 11, 50, 2, "10", false, "@01RE00100215\r", 50, 3},
        RequestCase{"SumAsksTheCommandRow", 12, 50, 2, "10", false, "@01RE0000031B\r", 50, 2},
        RequestCase{"PastTheEndRestarts", 11, 50, 20, "10", false, "@01RE00100215\r", 50, 3},
        RequestCase{"BelowTheFirstSettableRowRestarts", 11, 50, 1, "10", false, "@01RE00100215\r", 50, 3},
        // Any row among the parameters is read, a dynamic one too.
        RequestCase{"FixedDynamicRow", 11, 40, 7, "10", false, "@01RE00300217\r", 40, 7},
        RequestCase{"DynamicRowByRow", 11, 50, 7, "10", false, "@01RE00300217\r", 50, 7},
        RequestCase{"DynamicRowBlock", 11, 60, 7, "10", false, "@01RE00300217\r", 60, 7},
        RequestCase{"BlockUpToLimit16", 11, 60, 3, "16", false, "@01RE0010081F\r", 60, 3},
        RequestCase{"BlockEndsAtLimit4", 11, 60, 3, "4", false, "@01RE00100413\r", 60, 3},
        RequestCase{"RandomLimitZeroKeepsTwoRows", 11, 60, 3, "1", true, "@01RE00100413\r", 60, 3},
        RequestCase{"SumBlock", 12, 60, 3, "16", false, "@01RE00100821\r", 60, 3},
        RequestCase{"Code13Block", 13, 60, 3, "4", false, "@01RE0010041300\r", 60, 3},
        RequestCase{"WaitingWriteGoesOut", 11, WriteWaiting(40), 4, "10", false, "stale", 40, 4},
        RequestCase{"UnknownCommandResends", 11, 80, 4, "10", false, "stale", 80, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QmRequest, BlockStepsByTheRowsOwnAddressesAndWidths) {
  Bench b;
  FillQmGrid(b.w);
  UseAddress(b.w, 11);
  // 0014 + 4 = 0018: a row there joins (10 bytes in all), one at 0019 does not.
  for (auto [address, frame] : {std::pair{"0018", "@01RE00100A66\r"}, {"0019", "@01RE0010081F\r"}}) {
    SCOPED_TRACE(address);
    b.w.Grid.SetTextMatrix(6, b.w.Columns.address, address);
    b.w.Grid.SetTextMatrix(6, b.w.Columns.width, "2");
    b.w.Grid.SetTextMatrix(6, b.w.Columns.attribute, "RW");
    // Command, row and limit are set again on each pass, so the second address starts from the
    // same state as the first.
    b.w.CommandCode = 60;
    b.w.CurrentRow = 3;
    b.w.ConDataNub = "16";
    // The QM builder is called directly here rather than through BuildRequestFor.
    protocol::BuildQmRequest(b.w);
    EXPECT_EQ(b.w.RequestText, Frame(frame));
  }
}

// Where the cycle starts (CurrentRow 0, or past the last row) the first
// readable row is chosen, and a command row at 0000 is never that row, for
// every QM code: here the first "RW" row is the command row, and every read
// command asks the static row after it.
TEST(QmRequest, FirstReadableRowIsNoCommandRow) {
  struct Case {
    int code;
    const char* frame;
  };
  // Each code asks 003B for one byte: XOR check 66, sum check 2E, and XOR followed by 00 for code
  // 13.
  for (const auto& c : {Case{11, "@01RE003B0166\r"}, Case{12, "@01RE003B012E\r"}, Case{13, "@01RE003B016600\r"}}) {
    for (int command : {40, 50, 60}) {
      // Row 0 starts the cycle, and rows 6 and 20 lie past the five filled rows, so each case
      // restarts.
      for (int currentRow : {0, 6, 20}) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << ", command " << command << ", row " << currentRow);
        Bench b;
        FillGrid(b.w, {{"动态值", "0026", "2", "D"},
                       {"型号", "002E", "2", "R"},
                       {"命令", "0000", "5", "RW"},
                       {"状态", "003B", "1", "S"},
                       {"参数", "003C", "2", "RW"}});
        // FirstParamRow 3 makes the command row the first settable row, which is the situation
        // under test.
        b.w.FirstParamRow = 3;
        UseAddress(b.w, c.code);
        b.w.CommandCode = command;
        b.w.CurrentRow = currentRow;
        protocol::BuildRequestFor(b.w);
        EXPECT_EQ(b.w.RequestText, Frame(c.frame));
        EXPECT_EQ(b.w.CurrentRow, 4);
      }
    }
  }
}

TEST(QmRequest, RowReadClearsTheReValueAndShowsTheRow) {
  Bench b;
  FillQmGrid(b.w);
  UseAddress(b.w, 11);
  // Row 4 gets a reValue from an earlier read, so the build can be seen to empty it.
  b.w.Grid.SetTextMatrix(4, b.w.Columns.reValue, "04D2");
  b.w.CommandCode = 50;
  b.w.CurrentRow = 4;
  protocol::BuildQmRequest(b.w);
  EXPECT_EQ(At(b.w, 4, b.w.Columns.reValue), "");
  // Command 50 asks the window once to keep the row being read in view.
  EXPECT_EQ(b.window.keepRowVisibleCalls, 1);
}

TEST(QmRequest, EmptyGridBuildsNothing) {
  Bench b;
  FillGrid(b.w, {});
  UseAddress(b.w, 11);
  // With no rows there is nothing to ask, so this earlier RD frame must stay exactly as it was.
  b.w.RequestText = Frame("@01RD17\r");
  b.w.CommandCode = 50;
  b.w.CurrentRow = 5;
  protocol::BuildQmRequest(b.w);
  EXPECT_EQ(b.w.RequestText, Frame("@01RD17\r"));
}

TEST(QmRequest, AddressDigitsGoIntoTheFrame) {
  Bench b;
  FillQmGrid(b.w);
  UseAddress(b.w, 11, "26");  // 1A
  b.w.CommandCode = 10;
  protocol::BuildQmRequest(b.w);
  // With address 1A the XOR runs over '1' 0x31, 'A' 0x41, 'R' and 'D', which gives 0x66.
  EXPECT_EQ(b.w.RequestText, Frame("@1ARD66\r"));
}

struct WriteCase {
  const char* name;
  int protocolCode;
  ParamRow row;
  std::string typed;
  // row is the only grid row, and typed is the text put in the input box before the write is
  // built.
  std::string frame;  // characters; empty: refused
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }


class QmWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(QmWrite, BuildsTheFrame) {
  const auto& c = GetParam();
  Bench b;
  FillGrid(b.w, {c.row});
  UseAddress(b.w, c.protocolCode);
  b.w.Grid.SetRow(1);
  b.w.Grid.SetCol(b.w.Columns.newValue);
  b.w.InputText = {c.typed, true};
  // A refused case expects an empty frame, so this preset shows that a refusal clears the earlier
  // write rather than leaving it.
  b.w.RequestText = Frame("@01W20010D20417\r");  // an earlier write
  // The call returns true for codes 11 and 12 even when the input is refused, so its result does
  // not report the refusal.
  ASSERT_TRUE(protocol::BuildWriteFor(b.w));
  EXPECT_EQ(b.w.RequestText, Frame(c.frame));
  // A refusal shows one message, keeps the input box visible and leaves the new-value cell empty.
  // A write that goes out hides the box and copies the typed text into that cell.
  if (c.frame.empty()) {
    EXPECT_EQ(b.window.messages.size(), 1u);
    EXPECT_TRUE(b.w.InputText.Visible);
    EXPECT_EQ(At(b.w, 1, b.w.Columns.newValue), "");
  } else {
    EXPECT_TRUE(b.window.messages.empty());
    EXPECT_FALSE(b.w.InputText.Visible);
    EXPECT_EQ(At(b.w, 1, b.w.Columns.newValue), c.typed);
  }
}

// Code 11 writes W, the width digit, the address, the data low byte first, and the check. Code 12
// puts the address before a two-digit width. -1 becomes 0180, and 12.5 with one decimal becomes
// 125, that is 7D00. A command row of width 3 carries no address and no data, whatever was typed.
INSTANTIATE_TEST_SUITE_P(
    Frames, QmWrite,
    testing::Values(
        WriteCase{"TwoBytes", 11, {"参数", "0010", "2", "RW"}, "1234", "@01W20010D20417\r"},
        WriteCase{"SumTwoBytes", 12, {"参数", "0010", "2", "RW"}, "1234", "@01W001002D204B5\r"},
        WriteCase{"OneByte", 11, {"参数", "0010", "1", "RW"}, "44", "@01W100102C17\r"},
        WriteCase{"OneByteOutOfRange", 11, {"参数", "0010", "1", "RW"}, "300", ""},
        WriteCase{"MinusOne", 11, {"参数", "0010", "2", "RW"}, "-1", "@01W2001001806C\r"},
        WriteCase{"SignBitOf32768", 11, {"参数", "0010", "2", "RW"}, "32768", "@01W2001000806D\r"},
        WriteCase{"FloatZero", 11, {"参数", "0010", "4", "RW"}, "0", "@01W400100000000063\r"},
        WriteCase{"CommandRowW3", 11, {"命令", "0000", "3", "W"}, "anything", "@01W365\r"},
        WriteCase{"CommandRowW5", 11, {"命令", "0000", "5", "W"}, "1234", "@01W5D20411\r"},
        WriteCase{"ScaledByDecimals", 11, {"参数", "0010", "2", "RW", "1"}, "12.5", "@01W200107D0016\r"},
        WriteCase{"NotANumber", 11, {"参数", "0010", "2", "RW"}, "12a", ""},
        WriteCase{"EmptyText", 12, {"参数", "0010", "2", "RW"}, "", ""},
        WriteCase{"FloatOutOfRange", 11, {"参数", "0010", "4", "RW"}, "1E30", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QmWrite, RefusalShowsTheCodingsMessage) {
  Bench b;
  FillGrid(b.w, {{"参数", "0010", "2", "RW"}});
  UseAddress(b.w, 11);
  b.w.Grid.SetRow(1);
  b.w.InputText = {"abc", true};
  protocol::BuildQmWrite(b.w);
  ASSERT_EQ(b.window.messages.size(), 1u);
  // The message shown is the one codings gives for NotANumber.
  EXPECT_EQ(b.window.messages[0], protocol::CodingErrorMessage(protocol::CodingStatus::NotANumber));
}

TEST(QmWrite, CommandRowWithoutACommandSendsNothing) {
  Bench b;
  FillGrid(b.w, {{"命令", "0000", "2", "W"}});
  UseAddress(b.w, 11);
  b.w.Grid.SetRow(1);
  b.w.InputText = {"5", true};
  b.w.RequestText = Frame("@01W20010D20417\r");
  protocol::BuildQmWrite(b.w);
  // A command row of width 2 builds nothing, and the earlier write frame is cleared.
  EXPECT_EQ(b.w.RequestText, "");
}

TEST(QmWrite, Code13HasNoWriteBuilder) {
  Bench b;
  UseAddress(b.w, 13);
  // This false result is what marks a code without a write builder, since codes 11 and 12 return
  // true even on refusal.
  EXPECT_FALSE(protocol::BuildWriteFor(b.w));
}

}  // namespace
}  // namespace testsupport
