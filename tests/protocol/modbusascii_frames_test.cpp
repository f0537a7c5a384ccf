// Modbus-ASCII read requests (codes 21, 22, 23) and writes (code 21), meter
// address 1. LRCs worked out by hand from the Modbus serial-line rule (two's
// complement of the byte sum); code 22 sums the character codes instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "asciigrid.h"
#include "fakewindow.h"
#include "pollcommands.h"
#include "protocol/modbusascii_routines.h"
#include "protocol/codings.h"
#include "protocol/numbertext.h"
#include "protocol/protocoltable.h"

namespace testsupport {
namespace {

using protocol::CommConnect;

// Parameters from row 6; row 9 starts another register range.
void FillModbusGrid(CommConnect& w) {
  FillGrid(w, {{"参数1", "0001", "2", "R"},
               {"参数2", "0002", "2", "R"},
               {"参数3", "0003", "2", "R"},
               {"参数4", "1004", "2", "R"}},
           6);
}

struct RequestCase {
  const char* name;
  int protocolCode;
  protocol::PollCommand command;
  int currentRow;
  std::string dataNub;
  ParamRow row6;  // replaces row 6 when its address is not empty
  std::string frame;
  protocol::PollCommand commandAfter;
  int rowAfter;
};
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }


class ModbusAsciiRequest : public testing::TestWithParam<RequestCase> {};

TEST_P(ModbusAsciiRequest, BuildsTheFrame) {
  const auto& c = GetParam();
  Bench b;
  FillModbusGrid(b.w);
  if (!c.row6.address.empty()) {
    b.w.Grid.SetTextMatrix(6, b.w.Columns.address, c.row6.address);
    b.w.Grid.SetTextMatrix(6, b.w.Columns.width, c.row6.width);
  }
  UseAddress(b.w, c.protocolCode);
  b.w.CommandCode = c.command;
  b.w.CurrentRow = c.currentRow;
  b.w.ConDataNub = c.dataNub;
  b.w.Grid.SetTextMatrix(c.rowAfter, b.w.Columns.reValue, "old");
  b.w.RequestText = Frame("stale");
  protocol::BuildRequestFor(b.w);
  EXPECT_EQ(b.w.RequestText, Frame(c.frame));
  EXPECT_EQ(b.w.CommandCode, c.commandAfter);
  EXPECT_EQ(b.w.CurrentRow, c.rowAfter);
  EXPECT_EQ(At(b.w, c.rowAfter, b.w.Columns.reValue), c.frame == "stale" ? "old" : "");
  EXPECT_TRUE(b.w.Grid.Redraw());
}

INSTANTIATE_TEST_SUITE_P(
    Frames, ModbusAsciiRequest,
    testing::Values(
        RequestCase{"OneRegister", 21, 50, 6, "10", {}, ":010300010001FA\r\n", 50, 6},
        RequestCase{"RowBelowSixAsksRowSix", 21, 40, 3, "10", {}, ":010300010001FA\r\n", 40, 6},
        RequestCase{"RowPastTheEndAsksRowSix", 21, 50, 10, "10", {}, ":010300010001FA\r\n", 50, 6},
        RequestCase{"SearchReadsOneRow", 21, Searching(40), 7, "10", {}, ":010300020001F9\r\n", Searching(40), 7},
        // Half a register rounds to none, but no frame asks for nothing.
        RequestCase{"LengthOneAsksForOneRegister", 21, 50, 6, "10", {"", "0001", "1", ""}, ":010300010001FA\r\n", 50, 6},
        RequestCase{"LengthThree", 21, 50, 6, "10", {"", "0001", "3", ""}, ":010300010002F9\r\n", 50, 6},
        RequestCase{"LengthFive", 21, 50, 6, "10", {"", "0001", "5", ""}, ":010300010002F9\r\n", 50, 6},
        RequestCase{"BlockJoinsOneRowPastLimit1", 21, 60, 6, "1", {}, ":010300010002F9\r\n", 60, 6},
        RequestCase{"BlockEndsAtAnotherRange", 21, 60, 6, "10", {}, ":010300010003F8\r\n", 60, 6},
        RequestCase{"BlockOfOneRow", 21, 60, 8, "10", {}, ":010300030001F8\r\n", 60, 8},
        RequestCase{"Custom01", 22, 50, 6, "10", {"", "2001", "5", ""}, ":010301017A\r\n", 50, 6},
        RequestCase{"Custom02FixedFrame", 23, 50, 7, "10", {}, ":01030110EB\r\n", 50, 7},
        RequestCase{"Custom02BlockAsStandard", 23, 60, 6, "10", {}, ":010300010003F8\r\n", 60, 6},
        RequestCase{"WaitingWriteGoesOut", 21, WriteWaiting(60), 7, "10", {}, "stale", 60, 7},
        RequestCase{"ModbusTestCommandBuildsNothing", 21, 80, 7, "10", {}, "stale", 80, 7}),
    [](const auto& info) { return std::string(info.param.name); });

// With "任意长度" ticked the row limit of a block read is drawn from 0 to the
// typed limit less one, and a limit of 0 or 1 still takes in one more row:
// typed 8 gives counts 2 to 7. Two windows started alike draw the same limits.
TEST(ModbusAsciiRequest, RandomBlockLimitStaysBelowTheTypedOne) {
  std::vector<int> drawn[2];
  for (auto& counts : drawn) {
    Bench b;
    std::vector<ParamRow> rows;
    for (int i = 0; i < 40; ++i) rows.push_back({"参数", protocol::HexText(0x10 + i, 4), "2", "R"});
    FillGridRows(b.w, rows, 6);
    UseAddress(b.w, 21);
    b.w.Check2 = true;
    b.w.ConDataNub = "8";
    for (int i = 0; i < 300; ++i) {
      b.w.CommandCode = 60;
      b.w.CurrentRow = 6;
      protocol::BuildModBusAsciiRequest(b.w);
      // ":" address function register, then the count's four hex digits.
      std::string count;
      for (std::size_t k = 9; k < 13; ++k) count += static_cast<char>(protocol::FrameByteAt(b.w.RequestText, k));
      counts.push_back(std::stoi(count, nullptr, 16));
    }
  }
  EXPECT_EQ(drawn[0], drawn[1]);
  const auto [least, most] = std::minmax_element(drawn[0].begin(), drawn[0].end());
  EXPECT_EQ(*least, 2);
  EXPECT_EQ(*most, 7);
}

struct WriteCase {
  const char* name;
  ParamRow row;
  std::string typed;
  std::string frame;  // empty: refused
  protocol::CodingStatus refusal = protocol::CodingStatus::Done;
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }


class ModbusAsciiWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(ModbusAsciiWrite, BuildsTheFrame) {
  const auto& c = GetParam();
  Bench b;
  FillGrid(b.w, {c.row}, 6);
  UseAddress(b.w, 21);
  b.w.Grid.SetRow(6);
  b.w.Grid.SetCol(b.w.Columns.newValue);
  b.w.InputText = {c.typed, true};
  b.w.CommandCode = 50;
  b.w.RequestText = Frame(":01060100007D7B\r\n");  // an earlier write
  ASSERT_TRUE(protocol::BuildWriteFor(b.w));
  EXPECT_EQ(b.w.RequestText, Frame(c.frame));
  if (c.frame.empty()) {
    ASSERT_EQ(b.window.messages.size(), 1u);
    EXPECT_EQ(b.window.messages[0], protocol::CodingErrorMessage(c.refusal));
    EXPECT_TRUE(b.w.InputText.Visible);
    EXPECT_EQ(b.w.CommandCode, protocol::PollCommand(50));
  } else {
    EXPECT_TRUE(b.window.messages.empty());
    EXPECT_FALSE(b.w.InputText.Visible);
    EXPECT_EQ(b.w.CommandCode, protocol::PollCommand(60));
    EXPECT_EQ(At(b.w, 6, b.w.Columns.newValue), c.typed);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, ModbusAsciiWrite,
    testing::Values(
        WriteCase{"ScaledByDecimals", {"参数", "0100", "2", "RW", "1"}, "12.5", ":01060100007D7B\r\n"},
        WriteCase{"HalfGoesToEven", {"参数", "0100", "2", "RW", "1"}, "12.25", ":01060100007A7E\r\n"},
        WriteCase{"MinusOne", {"参数", "0100", "2", "RW"}, "-1", ":01060100FFFFFA\r\n"},
        WriteCase{"LargestUnsigned", {"参数", "0100", "2", "RW"}, "65535", ":01060100FFFFFA\r\n"},
        WriteCase{"OneByte", {"参数", "0100", "1", "RW"}, "255", ":01060100FFF9\r\n"},
        WriteCase{"TooLargeForTwoBytes", {"参数", "0100", "2", "RW"}, "65536", "",
                  protocol::CodingStatus::OutOfRange},
        WriteCase{"TooLargeAfterScaling", {"参数", "0100", "2", "RW", "1"}, "7000", "",
                  protocol::CodingStatus::OutOfRange},
        WriteCase{"NotANumber", {"参数", "0100", "2", "RW"}, "1x", "", protocol::CodingStatus::NotANumber},
        WriteCase{"NoLength", {"参数", "0100", "", "RW"}, "1", "", protocol::CodingStatus::OutOfRange}),
    [](const auto& info) { return std::string(info.param.name); });

// The window's public check-code operation builds code 21's write frame,
// ended CR LF as the write builder ends it.
TEST(MakeCRCWordOfCode21, BuildsTheWriteFrame) {
  Bench b;
  FillGrid(b.w, {{"参数", "0100", "2", "RW", "1"}}, 6);
  UseAddress(b.w, 21);
  b.w.Grid.SetRow(6);
  b.w.Grid.SetCol(b.w.Columns.newValue);
  b.w.InputText = {"12.5", true};
  std::string frame = " 3A";
  protocol::MakeCRCWord(b.w, frame);
  // LRC 7B = -(01 + 06 + 01 + 00 + 00 + 7D) mod 256.
  EXPECT_EQ(b.w.RequestText, Frame(":01060100007D7B\r\n"));
}

// Writes of grid row `row` in turn; returns the frames as characters
// ("" for a refused write) and leaves the messages in the window.
struct RatioBench : Bench {
  RatioBench() {
    FillGrid(w, {{"电流变比", "0010", "4", "RW"}, {"电压变比", "0100", "4", "RW"}, {"参数", "0200", "2", "RW"}}, 6);
    UseAddress(w, 21);
    w.ConMeterName = "仪表甲";
  }
  std::string Write(int row, const std::string& value) {
    w.Grid.SetRow(row);
    w.InputText = {value, true};
    protocol::BuildModBusAsciiWrite(w);
    std::string characters = w.RequestText;
    protocol::SwitchDateCodeMode(characters, 0);
    return characters;
  }
};

TEST(ModbusAsciiRatioWrite, TwoStepsOfOneValue) {
  RatioBench b;
  // 4660 is 1234 hex: one byte of it in the low byte of each register.
  EXPECT_EQ(b.Write(7, "4660"), ":010601000012E6\\0D\\0A");
  EXPECT_EQ(b.window.messages, std::vector<std::string>{std::string(protocol::kRatioFirstHalfMessage)});
  EXPECT_EQ(b.Write(7, "4660"), ":010601010034C3\\0D\\0A");
  EXPECT_EQ(b.window.messages.size(), 1u);
  // A third write starts over.
  EXPECT_EQ(b.Write(7, "4660"), ":010601000012E6\\0D\\0A");
  EXPECT_EQ(b.window.messages.size(), 2u);
}

// At register FFFF the second half has no register to go to: refused with
// the range message before anything is built or sent.
TEST(ModbusAsciiRatioWrite, RatioAtTheLastRegisterIsRefused) {
  RatioBench b;
  b.w.Grid.SetTextMatrix(6, b.w.Columns.address, "FFFF");
  EXPECT_EQ(b.Write(6, "4660"), "");
  EXPECT_EQ(b.window.messages,
            std::vector<std::string>{std::string(protocol::CodingErrorMessage(protocol::CodingStatus::OutOfRange))});
  EXPECT_FALSE(b.w.PendingWrite.active);
}

TEST(ModbusAsciiRatioWrite, SecondRegisterHasFourDigits) {
  RatioBench b;
  EXPECT_EQ(b.Write(6, "4660"), ":010600100012D7\\0D\\0A");
  EXPECT_EQ(b.Write(6, "4660"), ":010600110034B4\\0D\\0A");
}

TEST(ModbusAsciiRatioWrite, PendingStepIsDroppedByAnyOtherWrite) {
  struct Between {
    const char* name;
    std::function<void(RatioBench&)> act;
  };
  const std::vector<Between> cases{
      {"AnotherRatioRow", [](RatioBench& b) { EXPECT_EQ(b.Write(6, "4660"), ":010600100012D7\\0D\\0A"); }},
      {"AnOrdinaryRow", [](RatioBench& b) { b.Write(8, "1"); }},
      {"SameRowOtherValue", [](RatioBench& b) { EXPECT_EQ(b.Write(7, "1"), ":010601000000F8\\0D\\0A"); }},
      {"ARefusedValue", [](RatioBench& b) { b.Write(7, "x"); }},
      {"AnotherMeter", [](RatioBench& b) { b.w.ConMeterName = "仪表乙"; }},
      {"AnotherAddress",
       [](RatioBench& b) {
         b.w.ConMeterAddr = "2";
         protocol::ConMeterAddr_Change(b.w);
       }},
      {"AnotherProtocol", [](RatioBench& b) { b.w.ProtocolCode = 31; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RatioBench b;
    b.Write(7, "4660");
    c.act(b);
    const std::string frame = b.Write(7, "4660");
    // Never the second step of the first write: the first step again.
    EXPECT_EQ(frame.substr(0, 13), frame.rfind(":02", 0) == 0 ? ":020601000012" : ":010601000012");
    EXPECT_EQ(b.window.messages.back(), protocol::kRatioFirstHalfMessage);
  }
}

}  // namespace
}  // namespace testsupport
