// Modbus-ASCII reply checks and decoders, meter address 1. Replies are
// written as characters; LRCs worked out by hand.
#include <gtest/gtest.h>

#include "asciigrid.h"
#include "fakewindow.h"
#include "protocol/modbusascii_routines.h"
#include "protocol/protocoltable.h"

namespace testsupport {
namespace {

using protocol::CommConnect;

void Receive(CommConnect& w, std::string_view characters, int state = protocol::kCommNextPoll) {
  w.ReplyText = Frame(characters);
  w.CommState = state;
  ASSERT_TRUE(protocol::CheckReplyFor(w));
}

struct CheckCase {
  const char* name;
  std::string reply;
  int state;
  std::string logHas;
  int checkErrors, noReplies, incomplete, errorRecords;
  int stateAfter;
  bool decoded;
  int rowAfter;
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }


class ModbusAsciiCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(ModbusAsciiCheck, CountsLogsAndDecodes) {
  const auto& c = GetParam();
  Bench b;
  FillGrid(b.w, {{"参数", "0001", "2", "R", "1"}, {"参数", "0002", "2", "R"}}, 6);
  UseAddress(b.w, 21);
  b.w.CurrentRow = 6;
  b.w.CommandCode = 50;
  b.w.Grid.SetTextMatrix(6, b.w.Columns.computed, "old");
  // The request was a read of row 6 (a write asks for no row).
  if (c.reply.size() < 5 || c.reply.substr(3, 2) != "06") protocol::NoteReadFrame(b.w, 6, 1);
  Receive(b.w, c.reply, c.state);

  EXPECT_NE(b.w.LogPane.find(c.logHas), std::string::npos) << b.w.LogPane;
  EXPECT_EQ(b.w.CheckErrorCount, c.checkErrors);
  EXPECT_EQ(b.w.NoReplyCount, c.noReplies);
  EXPECT_EQ(b.w.IncompleteCount, c.incomplete);
  EXPECT_EQ(static_cast<int>(b.window.errorRecords.size()), c.errorRecords);
  EXPECT_EQ(b.w.CommState, c.stateAfter);
  EXPECT_EQ(At(b.w, 6, b.w.Columns.computed) != "old", c.decoded);
  EXPECT_EQ(b.w.CurrentRow, c.rowAfter);
  EXPECT_EQ(b.w.ReplyText, "");
  // No log claims a success of a reply that failed its check.
  EXPECT_FALSE(b.w.LogPane.find("CRC校验错误") != std::string::npos &&
               b.w.LogPane.find("成功读取") != std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ModbusAsciiCheck,
    testing::Values(
        CheckCase{"Read", ":010302006496\r\n", 1, ":010302006496\\0D\\0A\r\nCRC校验正确  成功读取 1# 仪表的静态/动态数据",
                  0, 0, 0, 0, 1, true, 7},
        // A broken frame is not read for its function: no success is claimed.
        CheckCase{"WrongLrcNotDecoded", ":010302006497\r\n", 1, "CRC校验错误  \r\n", 1, 0, 0, 0, 1, false, 6},
        CheckCase{"FlippedDataNotDecoded", ":010302006596\r\n", 1, "CRC校验错误  ", 1, 0, 0, 0, 1, false, 6},
        CheckCase{"LowerCaseLrcFails", ":0103021234b4\r\n", 1, "CRC校验错误  ", 1, 0, 0, 0, 1, false, 6},
        // The ":" taken into the LRC (hand sums): its code 3A added to the
        // sum; or the pairs read from the ":" on, so the ":" and the first
        // digit make a pair (worth 0: no leading hex digit) and the last
        // digit stands alone (worth itself).
        CheckCase{"LrcWithTheColonsCode", ":01030200645C\r\n", 1, "CRC校验错误  ", 1, 0, 0, 0, 1, false, 6},
        CheckCase{"LrcOfPairsFromTheColon", ":0103040064FFFF1D\r\n", 1, "CRC校验错误  ", 1, 0, 0, 0, 1, false, 6},
        // The meter's exception with a right check code: logged as such and
        // recorded, not a check error.
        CheckCase{"ExceptionRecordedNotDecoded", ":0183027A\r\n", 1, "CRC校验正确  指令错误，读/写数据超出上下限范围！",
                  0, 0, 0, 1, 1, false, 7},
        // A broken frame is never read as the meter's exception.
        CheckCase{"ExceptionWithWrongLrc", ":0183027B\r\n", 1, "CRC校验错误  \r\n", 1, 0, 0, 0, 1, false, 6},
        CheckCase{"WriteEchoNotDecoded", ":0106010000FAFE\r\n", 4, "成功修改 1# 仪表的参数", 0, 0, 0, 0, 4, false, 6},
        CheckCase{"UnknownFunction", ":010500FA\r\n", 1, "应答不符  ", 1, 0, 0, 1, 1, false, 6},
        CheckCase{"NoReply", "", 2, "仪表无应答  注意：仪表无应答或返回软件无法识别的数据", 0, 1, 0, 1, 1, false, 6},
        CheckCase{"Incomplete", ":0103", 3, "数据不完整  注意：仪表无应答或返回软件无法识别的数据", 0, 0, 1, 1, 1, false, 6},
        CheckCase{"TooShort", "\r\n", 1, "CRC校验错误  ", 1, 0, 0, 0, 1, false, 6}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModbusAsciiCheck, EveryExceptionCodeHasItsText) {
  const std::vector<std::pair<std::string, std::string>> texts{
      {"81", "指令错误，指令不被识别！"},
      {"82", "指令错误，指定地址(寄存器)无法执行该指令！"},
      {"84", "自诊断错误！"},
      {"85", "指令错误，读取数据长度为零！"},
      {"86", "设置错误，写入数据时CLK必须等于 8 ！"},
      {"87", "指令错误，写入的数据超出该参数的上下限范围！"},
      {"88", "仪表系统忙！"}};
  for (const auto& [function, text] : texts) {
    SCOPED_TRACE(function);
    Bench b;
    UseAddress(b.w, 21);
    const int sum = 0x01 + std::stoi(function, nullptr, 16) + 0x02;
    char lrc[3];
    std::snprintf(lrc, sizeof lrc, "%02X", (256 - sum % 256) % 256);
    Receive(b.w, ":01" + function + "02" + lrc + "\r\n");
    EXPECT_NE(b.w.LogPane.find("CRC校验正确  " + text), std::string::npos);
    EXPECT_EQ(b.w.CheckErrorCount, 0);
    EXPECT_EQ(b.window.errorRecords.size(), 1u);
  }
}

struct DecodeCase {
  const char* name;
  int protocolCode;
  std::vector<ParamRow> rows;  // from row 6
  std::string reply;
  // columns 6 to 9 of each row, in order
  std::vector<std::array<std::string, 4>> expected;
  int rowAfter;
};
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }


class ModbusAsciiDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(ModbusAsciiDecode, WritesTheGrid) {
  const auto& c = GetParam();
  Bench b;
  b.w.Grid.SetCols(11);
  b.w.Grid.SetRows(6 + static_cast<int>(c.rows.size()));
  for (std::size_t i = 0; i < c.rows.size(); ++i) {
    const int r = 6 + static_cast<int>(i);
    b.w.Grid.SetTextMatrix(r, b.w.Columns.name, c.rows[i].name);
    b.w.Grid.SetTextMatrix(r, b.w.Columns.width, c.rows[i].width);
    b.w.Grid.SetTextMatrix(r, b.w.Columns.attribute, c.rows[i].attribute);
    b.w.Grid.SetTextMatrix(r, b.w.Columns.decimals, c.rows[i].decimals);
    b.w.Grid.SetTextMatrix(r, b.w.Columns.computed, "old");
    b.w.Grid.SetTextMatrix(r, b.w.Columns.scaled, "old");
  }
  UseAddress(b.w, c.protocolCode);
  b.w.CurrentRow = 6;
  b.w.CommandCode = 60;
  Receive(b.w, c.reply);
  for (std::size_t i = 0; i < c.expected.size(); ++i) {
    SCOPED_TRACE(i);
    const int r = 6 + static_cast<int>(i);
    EXPECT_EQ(At(b.w, r, 6), c.expected[i][0]);
    EXPECT_EQ(At(b.w, r, 7), c.expected[i][1]);
    EXPECT_EQ(At(b.w, r, 8), c.expected[i][2]);
    EXPECT_EQ(At(b.w, r, 9), c.expected[i][3]);
  }
  EXPECT_EQ(b.w.CurrentRow, c.rowAfter);
  EXPECT_EQ(b.window.keepRowVisibleCalls, 0);  // block reads do not scroll
}

INSTANTIATE_TEST_SUITE_P(
    Values, ModbusAsciiDecode,
    testing::Values(
        DecodeCase{"OneRegisterScaled", 21, {{"参数", "", "2", "R", "1"}}, ":010302006496\r\n",
                   {{"0064", "0064", "100", "10.0"}}, 7},
        DecodeCase{"TwosComplement", 21, {{"参数", "", "2", "R"}}, ":010302FFFFFC\r\n",
                   {{"FFFF", "FFFF", "-1", "-1"}}, 7},
        DecodeCase{"AtMostThreeDecimalsShown", 21, {{"参数", "", "2", "R", "4"}}, ":0103027FFF7C\r\n",
                   {{"7FFF", "7FFF", "32767", "3.277"}}, 7},
        DecodeCase{"DigitGrouping", 21, {{"参数", "", "2", "R"}}, ":0103027FFF7C\r\n",
                   {{"7FFF", "7FFF", "32767", "32,767"}}, 7},
        DecodeCase{"SettableRowKeepsLowByte", 21, {{"参数", "", "2", "RW"}}, ":0103021234B4\r\n",
                   {{"1234", "取最后两个字符  34", "52", "52"}}, 7},
        DecodeCase{"RatioJoinsTwoLowBytes", 21, {{"电流变比", "", "4", "RW"}}, ":01030400120034B2\r\n",
                   {{"00120034", "取3 4 7 8这4个字符  1234", "4660", "4,660"}}, 7},
        DecodeCase{"EveryValueOfABlock", 21,
                   {{"a", "", "2", "R"}, {"b", "", "2", "R"}, {"c", "", "2", "R"}},
                   ":010306006412347FFFCE\r\n",
                   {{"0064", "0064", "100", "100"}, {"1234", "1234", "4660", "4,660"},
                    {"7FFF", "7FFF", "32767", "32,767"}},
                   9},
        // Rows that run out before the data end the cycle: the next request
        // starts again at the first row.
        DecodeCase{"MoreDataThanRowsEndsTheCycle", 21, {{"a", "", "2", "R"}}, ":010304006412344E\r\n",
                   {{"0064", "0064", "100", "100"}}, 7},
        DecodeCase{"Custom01Signs", 22, {{"a", "", "2", "R"}, {"b", "", "2", "R"}}, ":01030402120A123F\r\n",
                   {{"0212", "0212", "12", "0.12"}, {"0A12", "0A12", "12", "-0.12"}}, 8},
        DecodeCase{"Custom01NoGrouping", 22, {{"a", "", "3", "R"}}, ":010303001234AF\r\n",
                   {{"001234", "001234", "1234", "1234"}}, 7},
        DecodeCase{"Custom01UndecodableRowSkipped", 22, {{"a", "", "2", "RW"}, {"b", "", "2", "R"}},
                   ":010304001203054D\r\n",
                   {{"0012", "取最后两个字符  12", "", ""}, {"0305", "0305", "5", "0.005"}}, 8}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace testsupport
