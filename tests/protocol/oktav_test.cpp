// OKTAV frames: read and write requests with their check word, the reply's
// check word, its four fixed values and the parameter's value.
#include <array>

#include <gtest/gtest.h>

#include "binarygrid.h"
#include "pollcommands.h"
#include "protocol/oktav_routines.h"

namespace testsupport {
namespace {

using protocol::BuildRequestFor;
using protocol::CheckReplyFor;

// Rows 6 to 9 hold the fixed values, parameters start at row 10.
std::vector<ParamRow> OktavRows() {
  return {{"0001"}, {"0002"}, {"0003"}, {"0004"}, {"0012"}, {"0080"}, RegisterRow("0005", "2", "0", "S")};
}

struct OktavRequestCase {
  const char* name;
  std::string address;
  int currentRow;
  protocol::PollCommand command;
  std::string expected;
  int rowAfter;
  protocol::PollCommand commandAfter;
};
void PrintTo(const OktavRequestCase& c, std::ostream* os) { *os << c.name; }

class OktavRequest : public ::testing::TestWithParam<OktavRequestCase> {};

TEST_P(OktavRequest, BuildsTheFrame) {
  const auto& p = GetParam();
  Bench b;
  LoadRows(b.w, OktavRows());
  ChooseMeter(b.w, "4101", "OKTAV", p.address);
  b.w.CurrentRow = p.currentRow;
  b.w.CommandCode = p.command;
  b.w.RequestText = " 81 81 43 05 34 12 78 17";  // a write frame waiting
  b.w.Grid.SetTextMatrix(p.rowAfter, b.w.Columns.readValue, "old");
  BuildRequestFor(b.w);
  EXPECT_EQ(b.w.RequestText, p.expected);
  EXPECT_EQ(b.w.CurrentRow, p.rowAfter);
  EXPECT_EQ(b.w.CommandCode, p.commandAfter);
  EXPECT_EQ(b.w.Grid.TextMatrix(p.rowAfter, b.w.Columns.readValue), p.command == WriteWaiting(50) ? "old" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Frames, OktavRequest,
    ::testing::Values(OktavRequestCase{"Read12", "1", 10, 50, " 81 81 52 12 00 00 53 12", 10, 50},
                      OktavRequestCase{"CheckWordHighByte", "1", 11, 10, " 81 81 52 80 00 00 53 80", 11, 10},
                      OktavRequestCase{"Address100", "100", 10, 50, " E4 E4 52 12 00 00 B6 12", 10, 50},
                      OktavRequestCase{"RowZeroStartsAtTen", "1", 0, 50, " 81 81 52 12 00 00 53 12", 10, 50},
                      OktavRequestCase{"RowPastEndStartsAtTen", "1", 13, 50, " 81 81 52 12 00 00 53 12", 10, 50},
                      OktavRequestCase{"WritePendingGoesOut", "1", 10, WriteWaiting(50), " 81 81 43 05 34 12 78 17", 10, 50},
                      OktavRequestCase{"SearchReads", "1", 10, Searching(50), " 81 81 52 12 00 00 53 12", 10, Searching(50)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OktavRequest, NoParameterRowSendsNothing) {
  Bench b;
  LoadRows(b.w, {{"0001"}, {"0002"}, {"0003"}, {"0004"}});
  ChooseMeter(b.w, "4101", "OKTAV");
  b.w.CommandCode = 50;
  b.w.RequestText = " 81 81 52 12 00 00 53 12";
  BuildRequestFor(b.w);
  EXPECT_EQ(b.w.RequestText, "");
}

TEST(OktavWrite, BuildsTheFrameWithItsCheckWord) {
  Bench b;
  LoadRows(b.w, OktavRows());
  ChooseMeter(b.w, "4101", "OKTAV", "2");
  b.w.Grid.SetTextMatrix(12, b.w.Columns.address, "0005");
  TypeValue(b.w, 12, "4660");
  ASSERT_TRUE(protocol::BuildWriteFor(b.w));
  EXPECT_EQ(b.w.RequestText, " 82 82 43 05 34 12 79 17");
  EXPECT_EQ(b.w.OktavWriteRow, 12);
  EXPECT_FALSE(b.w.InputText.Visible);
}

// A four-byte code has no place in the frame's one data word.
TEST(OktavWrite, FourByteCodeIsRefused) {
  Bench b;
  LoadRows(b.w, OktavRows());
  ChooseMeter(b.w, "4103", "OKTAV");
  b.w.RequestText = " 81 81 52 12 00 00 53 12";
  TypeValue(b.w, 10, "49.5");
  protocol::BuildWriteFor(b.w);
  EXPECT_EQ(b.w.RequestText, " 81 81 52 12 00 00 53 12");
  ASSERT_EQ(b.window.messages.size(), 1u);
  EXPECT_FALSE(b.window.messages[0].empty());
}

constexpr const char* kReply = " 34 12 FF FF 05 06 00 80 38 98";

struct Expected {
  int row;
  std::string raw, value, scaled;
};

void ExpectRows(const protocol::CommConnect& w, const std::vector<Expected>& rows) {
  const auto& c = w.Columns;
  for (const auto& e : rows) {
    SCOPED_TRACE(e.row);
    EXPECT_EQ(w.Grid.TextMatrix(e.row, c.readValue), e.raw);
    EXPECT_EQ(w.Grid.TextMatrix(e.row, c.computed), e.value);
    EXPECT_EQ(w.Grid.TextMatrix(e.row, c.scaled), e.scaled);
  }
}

TEST(OktavReply, WritesTheFixedValuesAndTheParameter) {
  Bench b;
  LoadRows(b.w, OktavRows());
  ChooseMeter(b.w, "4101", "OKTAV");
  b.w.ShowMode = protocol::kShowHex;
  b.w.Grid.SetTextMatrix(6, b.w.Columns.decimals, "2");
  b.w.CurrentRow = 11;
  b.w.RequestText = " 81 81 52 80 00 00 53 80";
  b.w.CommState = 1;
  // Check word 0053: 1 + 256 x 80 + 8000 + 52 (hex), modulo 10000.
  b.w.ReplyText = " 34 12 FF FF 05 06 00 80 53 00";
  CheckReplyFor(b.w);
  ExpectRows(b.w, {{6, "1234", "4660", "46.60"},
                   {7, "FFFF", "-1", "-1"},
                   {8, "05", "5", "5"},
                   {9, "06", "6", "6"},
                   {11, "8000", "-32768", "-32768"}});
  EXPECT_EQ(b.w.CurrentRow, 12);
  EXPECT_EQ(b.w.CommLogText, "34 12 FF FF 05 06 00 80 53 00\r\nCRC校验正确       读取 1# 仪表的静态数据");
  EXPECT_EQ(b.w.CheckErrorCount, 0);
  EXPECT_TRUE(b.w.ReplyText.empty());
  EXPECT_TRUE(b.window.errorRecords.empty());
}

// A reply whose check word the requests' rule does not confirm (a meter that
// sums otherwise, or a corrupted reply) is still read, but its log says the
// word was not confirmed instead of claiming a right check.
TEST(OktavReply, UnconfirmedCheckWordIsReadAndSaidSo) {
  // Another sum, and a value byte flipped on the line; and the right word
  // 0053 (1 + 256 x 80 + 8000 + 52, hex) as slips of the rule give it: the
  // command byte left out (0001), the address left out (0052), the address
  // byte 81 for the address (00D3), the word high byte first.
  for (const auto& [reply, raw, value] : std::vector<std::array<std::string, 3>>{
           {" 34 12 FF FF 05 06 00 80 00 00", "8000", "-32768"},
           {" 34 12 FF FF 05 06 01 80 53 00", "8001", "-32767"},
           {" 34 12 FF FF 05 06 00 80 01 00", "8000", "-32768"},
           {" 34 12 FF FF 05 06 00 80 52 00", "8000", "-32768"},
           {" 34 12 FF FF 05 06 00 80 D3 00", "8000", "-32768"},
           {" 34 12 FF FF 05 06 00 80 00 53", "8000", "-32768"}}) {
    SCOPED_TRACE(reply);
    Bench b;
    LoadRows(b.w, OktavRows());
    ChooseMeter(b.w, "4101", "OKTAV");
    b.w.CurrentRow = 11;
    b.w.RequestText = " 81 81 52 80 00 00 53 80";
    b.w.CommState = 1;
    b.w.ReplyText = reply;
    CheckReplyFor(b.w);
    ExpectRows(b.w, {{11, raw, value, value}});
    EXPECT_EQ(b.w.CheckErrorCount, 0);
    EXPECT_NE(b.w.CommLogText.find("校验字未确认  "), std::string::npos) << b.w.CommLogText;
    EXPECT_EQ(b.w.CommLogText.find("CRC校验正确"), std::string::npos) << b.w.CommLogText;
  }
}

TEST(OktavReply, RowOfAttributeSGetsTheRawWordOnly) {
  Bench b;
  LoadRows(b.w, OktavRows());
  ChooseMeter(b.w, "4101", "OKTAV");
  b.w.CurrentRow = 12;
  b.w.CommState = 1;
  b.w.ReplyText = kReply;
  CheckReplyFor(b.w);
  ExpectRows(b.w, {{12, "8000", "", ""}});
  EXPECT_EQ(b.w.CurrentRow, 13);
}

// The reply to a write carries the edited parameter: it goes to the edited
// row, and the read cycle does not move.
TEST(OktavReply, WriteReplyGoesToTheEditedRow) {
  Bench b;
  LoadRows(b.w, OktavRows());
  ChooseMeter(b.w, "4101", "OKTAV");
  b.w.CurrentRow = 10;
  b.w.OktavWriteRow = 11;
  b.w.RequestText = " 81 81 43 80 00 80 C4 00";
  b.w.CommState = 1;
  b.w.ReplyText = kReply;
  CheckReplyFor(b.w);
  ExpectRows(b.w, {{11, "8000", "-32768", "-32768"}, {10, "", "", ""}});
  EXPECT_EQ(b.w.CurrentRow, 10);
}

class OktavFailed : public ::testing::TestWithParam<FailedCase> {};

// A failed exchange is counted and logged; the grid and the row stay.
TEST_P(OktavFailed, CountsAndLeavesTheGrid) {
  const auto& p = GetParam();
  Bench b;
  LoadRows(b.w, OktavRows());
  ChooseMeter(b.w, "4101", "OKTAV");
  b.w.CurrentRow = 10;
  CheckFailedExchange(b, p, "");
  ExpectRows(b.w, {{6, "", "", ""}, {10, "", "", ""}});
  EXPECT_EQ(b.w.CurrentRow, 10);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, OktavFailed,
    ::testing::Values(FailedCase{"ShortOfTheCheckWord", 1, " 34 12 FF FF 05 06 00 80 38", "CRC校验错误  ", 1, 0, 0},
                      FailedCase{"NotHex", 1, " 34 12 FF FF 05 06 00 80 38 9G", "CRC校验错误  ", 1, 0, 0},
                      FailedCase{"NoReply", 2, "", "仪表无应答  注意：仪表无应答或返回软件无法识别的数据", 0, 1, 0},
                      FailedCase{"Incomplete", 3, " 34 12 FF", "数据不完整  注意：仪表无应答或返回软件无法识别的数据", 0, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace testsupport
