// Modbus-RTU reply check (texts, counters, what is decoded or recorded) and
// the decoder's register codes and values in the grid.
#include <gtest/gtest.h>

#include "binarygrid.h"
#include "protocol/modbusrtu_routines.h"
#include "protocol/checkcodes.h"

namespace testsupport {
namespace {

using protocol::CheckReplyFor;

constexpr const char* kUnrecognised = "注意：仪表无应答或返回软件无法识别的数据";

struct CheckCase {
  const char* name;
  std::string typeCode;
  int state;
  std::string reply;
  std::string verdict;  // what the check appends after the reply line
  int checkErrors = 0;
  int noReplies = 0;
  int incompletes = 0;
  bool recorded = false;  // the log block went to the error record
  bool decoded = false;   // column 6 of row 6 got a register code
  bool running = true;  // the meter's exception 83 or 86 asks the cycle to stop polling
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }


class RtuCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(RtuCheck, LogsCountsAndHandsOn) {
  const auto& p = GetParam();
  Bench b;
  LoadRows(b.w, {{"0010", "2"}});
  ChooseMeter(b.w, p.typeCode, "仪表");
  b.w.ShowMode = protocol::kShowHex;
  b.w.CommRunning = true;
  b.w.ConDelayTime = "250";
  b.w.LogPane = "older block";
  b.w.CurrentRow = 6;
  b.w.CommState = p.state;
  b.w.ReplyText = p.reply;
  const auto verdict = CheckReplyFor(b.w);
  ASSERT_TRUE(verdict);

  ExpectExchangeEnd(b, p.reply, {p.verdict, p.checkErrors, p.noReplies, p.incompletes, p.recorded}, "older block");
  EXPECT_EQ(!b.w.Grid.TextMatrix(6, b.w.Columns.reValue).empty(), p.decoded);
  EXPECT_EQ(verdict->stopsPolling, !p.running);
  EXPECT_TRUE(b.w.CommRunning) << "only the cycle starts and stops polling";
  EXPECT_EQ(b.w.PollIntervalMs, 250);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, RtuCheck,
    ::testing::Values(
        CheckCase{"Read", "3101", 1, " 01 03 02 04 D2 3A D9", "CRC校验正确  成功读取 1# 仪表的静态/动态数据", 0, 0, 0,
                  false, true},
        CheckCase{"ReadInDelayState", "3101", 4, " 01 03 02 04 D2 3A D9",
                  "CRC校验正确  成功读取 1# 仪表的静态/动态数据", 0, 0, 0, false, true},
        CheckCase{"ReadFromAddress10", "310A", 1, " 0A 03 02 00 07 5C 47",
                  "CRC校验正确  成功读取 1# 仪表的静态/动态数据", 0, 0, 0, false, true},
        CheckCase{"ReadWrongCrcNotDecoded", "3101", 1, " 01 03 02 04 D2 3A D8", "CRC校验错误  ", 1, 0, 0, true,
                  false},
        CheckCase{"ReadFlippedDataByte", "3101", 1, " 01 03 02 04 D3 3A D9", "CRC校验错误  ", 1, 0, 0, true,
                  false},
        // The CRC of another rule (worked out from each rule's definition,
        // not by the code under test): CRC-16/USB (a final XOR of FFFF),
        // CRC-16/ARC (register from 0), the register pair started 00 FF or
        // FF 00, the polynomial 8005 unreflected in the right-shifting
        // loop, CRC-16/CMS (8005 shifted left), and the standard's two
        // tables used the wrong way round.
        CheckCase{"ReadCrcOfUsb", "3101", 1, " 01 03 02 04 D2 C5 26", "CRC校验错误  ", 1, 0, 0, true, false},
        CheckCase{"ReadCrcFromZero", "3101", 1, " 01 03 02 04 D2 1E D9", "CRC校验错误  ", 1, 0, 0, true, false},
        CheckCase{"ReadCrcFrom00FF", "3101", 1, " 01 03 02 04 D2 0A CD", "CRC校验错误  ", 1, 0, 0, true, false},
        CheckCase{"ReadCrcFromFF00", "3101", 1, " 01 03 02 04 D2 2E CD", "CRC校验错误  ", 1, 0, 0, true, false},
        CheckCase{"ReadCrcOfUnreflected8005", "3101", 1, " 01 03 02 04 D2 BA AF", "CRC校验错误  ", 1, 0, 0, true,
                  false},
        CheckCase{"ReadCrcOfCms", "3101", 1, " 01 03 02 04 D2 BF 82", "CRC校验错误  ", 1, 0, 0, true, false},
        CheckCase{"ReadCrcOfSwappedTables", "3101", 1, " 01 03 02 04 D2 59 80", "CRC校验错误  ", 1, 0, 0, true,
                  false},
        CheckCase{"InputRead", "3301", 1, " 01 04 02 00 05 79 33", "CRC校验正确  ", 0, 0, 0, false, true},
        CheckCase{"TooShortIsCrcError", "3101", 1, " 01", "CRC校验错误  ", 1, 0, 0, true, false},
        // The meter's exception came whole: a right CRC and its text; not a
        // check error, not recorded, nothing decoded.
        CheckCase{"Exception8302", "3101", 1, " 01 83 02 C0 F1",
                  "CRC校验正确  注意：读写指令中含有非法参数地址/长度超出范围    指令错误！", 0, 0, 0, false, false,
                  false},
        CheckCase{"Exception8303", "3101", 1, " 01 83 03 01 31",
                  "CRC校验正确  注意：非法的参数地址！该指令无效    指令错误！", 0, 0, 0, false, false, false},
        CheckCase{"Exception8301", "3101", 1, " 01 83 01 80 F0",
                  "CRC校验正确  注意：指令错误！无效指令    指令错误！", 0, 0, 0, false, false, false},
        CheckCase{"Exception8602", "3101", 1, " 01 86 02 C3 A1", "CRC校验正确  注意：写入非法数值！ 该指令无效", 0, 0, 0, false, false, false},
        CheckCase{"Exception8603", "3101", 1, " 01 86 03 02 61", "CRC校验正确  注意：非法的参数地址！该指令无效", 0, 0, 0, false, false, false},
        CheckCase{"Exception8604", "3101", 1, " 01 86 04 43 A3",
                  "CRC校验正确  注意：指令错误或多路表修改参数时,CLK = 8 ", 0, 0, 0, false, false, false},
        CheckCase{"Exception81", "3101", 1, " 01 81 01 81 90", "CRC校验正确  指令错误，指令不被识别！", 0, 0, 0, false},
        CheckCase{"Exception82", "3101", 1, " 01 82 02 C1 61",
                  "CRC校验正确  指令错误，指定地址(寄存器)无法执行该指令！", 0, 0, 0, false},
        CheckCase{"Exception84", "3101", 1, " 01 84 04 42 C3", "CRC校验正确  自诊断错误！", 0, 0, 0, false},
        CheckCase{"Exception85", "3101", 1, " 01 85 01 83 50", "CRC校验正确  指令错误，读取数据长度为零！", 0, 0, 0, false},
        CheckCase{"Exception87", "3101", 1, " 01 87 03 03 F1",
                  "CRC校验正确  指令错误，写入的数据超出该参数的上下限范围！", 0, 0, 0, false},
        // A broken frame is not read as the meter's exception: no text, and
        // polling goes on.
        CheckCase{"ExceptionWrongCrc", "3101", 1, " 01 83 02 C0 F2", "CRC校验错误  ", 1, 0, 0, true},
        // The board's five-byte error answer has no check code to test: not a
        // check error, but recorded.
        CheckCase{"BoardErrorWithoutCrc", "3401", 1, " 01 88 00 00 00", "注意:该数据没有校验码  板卡返回错误信息！", 0, 0, 0,
                  true},
        CheckCase{"Loopback", "3101", 1, " 01 08 00 06 12 34 0D 7D", "CRC校验正确  通讯测试成功", 0, 0, 0, true},
        CheckCase{"BoardType", "3401", 1, " 01 09 00 00 00 15 1C 04",
                  "CRC校验正确  成功读取 1# 板卡的类型  单显表板卡 ", 0, 0, 0, true},
        CheckCase{"WriteEchoNotDecoded", "3101", 1, " 01 06 00 10 04 D2 0A 92", "CRC校验正确  成功修改 1# 仪表的参数"},
        CheckCase{"WriteMultipleReply", "3503", 1, " 01 10 00 10 00 02 40 0D", "CRC校验正确  成功修改 1# 仪表的参数"},
        CheckCase{"WriteEchoWrongCrc", "3101", 1, " 01 06 00 10 04 D2 0A 93", "CRC校验错误  ", 1, 0, 0, true},
        CheckCase{"NoReply", "3101", 2, "", std::string("仪表无应答  ") + kUnrecognised, 0, 1, 0, true},
        CheckCase{"Incomplete", "3101", 3, " 01 03 04 00", std::string("数据不完整  ") + kUnrecognised, 0, 0, 1,
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

// A reply with a right CRC from another unit, or with another function than
// the request's (or its exception form), is a check error and not decoded.
// The CRC of a reply's frame text: 01 03 00 00 00 01 has the CRC 0A84,
// sent low byte first (the Modbus standard's read of one holding register).
TEST(RtuCheck, CrcOfTheFrameText) {
  struct Case {
    const char* name;
    std::string_view text;
    bool right;
  };
  for (const auto& c : {Case{"Right", " 01 03 00 00 00 01 84 0A", true},
                        Case{"BytesSwapped", " 01 03 00 00 00 01 0A 84", false},
                        Case{"DigitChanged", " 01 03 00 00 00 01 84 0B", false},
                        Case{"DataChanged", " 01 03 00 00 00 02 84 0A", false},
                        Case{"LowerCaseDigits", " 01 03 00 00 00 01 84 0a", false},
                        Case{"NoLeadingBlank", "01 03 00 00 00 01 84 0A", false},
                        Case{"OnlyTwoGroups", " FF FF", false},
                        Case{"ShorterThanACrc", " 84", false},
                        Case{"Empty", "", false}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(protocol::RtuCrcRight(c.text), c.right);
  }
}

TEST(RtuCheck, ReplyToAnotherRequestIsNotOurs) {
  struct Case {
    const char* name;
    std::string reply;
  };
  for (const auto& c : {Case{"OtherUnit", " 02 03 02 04 D2"}, Case{"OtherFunction", " 01 05 02 04 D2"},
                        Case{"OtherException", " 01 86 02"}}) {
    SCOPED_TRACE(c.name);
    Bench b;
    LoadRows(b.w, {{"0010", "2"}});
    ChooseMeter(b.w, "3101", "仪表");
    b.w.ShowMode = protocol::kShowHex;
    b.w.CommRunning = true;
    b.w.CurrentRow = 6;
    b.w.CommState = protocol::kCommWaiting;
    protocol::BuildRequestFor(b.w);
    b.window.SendRequest();
    b.w.ReplyText = c.reply;
    protocol::AppendCrc16(b.w.ReplyText);
    b.w.CommState = protocol::kCommNextPoll;
    CheckReplyFor(b.w);
    EXPECT_EQ(b.w.CheckErrorCount, 1);
    EXPECT_EQ(b.w.CommLogText.find("成功读取"), std::string::npos) << b.w.CommLogText;
    EXPECT_NE(b.w.CommLogText.find(protocol::kNotOursNote), std::string::npos) << b.w.CommLogText;
    EXPECT_TRUE(b.w.Grid.TextMatrix(6, b.w.Columns.reValue).empty());
    EXPECT_TRUE(b.w.CommRunning);  // no exception of the meter was read
  }
}

// The address in the texts is the meter's number in decimal.
TEST(RtuCheck, NamesTheMeterInDecimal) {
  Bench b;
  LoadRows(b.w, {{"0010", "2"}});
  ChooseMeter(b.w, "3101", "仪表", "10");
  b.w.CommState = 1;
  b.w.ReplyText = " 0A 03 02 00 07 5C 47";
  CheckReplyFor(b.w);
  EXPECT_NE(b.w.CommLogText.find("成功读取 10# 仪表"), std::string::npos) << b.w.CommLogText;
}

TEST(RtuCheck, BoardKindBySixthByte) {
  const std::vector<std::pair<int, std::string>> kinds = {
      {0x10, ""}, {0x11, "  单显表板卡 "}, {0x2F, "  单显表板卡 "}, {0x30, ""}, {0x31, "  PID板卡 "},
      {0x4F, "  PID板卡 "}, {0x50, ""}, {0x51, "  流量板卡 "}, {0x6F, "  流量板卡 "}, {0x70, ""},
      {0x71, "  PV板卡 "}, {0x8F, "  PV板卡 "}, {0x90, ""}};
  for (const auto& [byte, kind] : kinds) {
    SCOPED_TRACE(byte);
    Bench b;
    ChooseMeter(b.w, "3401", "板卡");
    b.w.CommState = 1;
    b.w.ReplyText = " 01 09 00 00 00" + protocol::HexGroup(static_cast<std::uint8_t>(byte));
    protocol::AppendCrc16(b.w.ReplyText);
    CheckReplyFor(b.w);
    const std::string text = "成功读取 1# 板卡的类型";
    const auto at = b.w.CommLogText.find(text);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(b.w.CommLogText.substr(at + text.size()), kind);
  }
}

// An unanswered row is left after kRowTries unanswered tries, whether or not
// the meter answered anything, so one register the meter ignores does not
// stop the others and a silent meter is still asked for every row. T50L
// meters are asked for their next row at once.
TEST(RtuCheck, UnansweredRowIsLeftAfterItsTries) {
  for (const auto& [type, tries] : std::vector<std::pair<std::string, int>>{{"5101", 1}, {"3501", 3}, {"3101", 3}}) {
    SCOPED_TRACE(type);
    Bench b;
    LoadRows(b.w, {{"0010"}, {"0011"}, {"0012"}});
    ChooseMeter(b.w, type, "流量计");
    b.w.CommandCode = 50;
    const auto poll = [&b](bool answered) {
      b.w.CommState = protocol::kCommWaiting;
      protocol::BuildRequestFor(b.w);
      b.window.SendRequest();
      const int row = b.w.CurrentRow;
      if (answered) {
        b.w.ReplyText = " 01 03 02 00 07";
        protocol::AppendCrc16(b.w.ReplyText);
        b.w.CommState = protocol::kCommNextPoll;
      }
      CheckReplyFor(b.w);
      EXPECT_EQ(b.w.CommState, protocol::kCommNextPoll);
      return row;
    };
    // A wholly silent meter: each row is asked its tries, then the next,
    // and after the last the first again.
    b.w.CurrentRow = 6;
    std::vector<int> asked, expected;
    for (int row : {6, 7, 8, 6})
      for (int i = 0; i < tries; ++i) expected.push_back(row);
    for (std::size_t i = 0; i < expected.size(); ++i) asked.push_back(poll(false));
    EXPECT_EQ(asked, expected);
    b.w.CurrentRow = 6;
    EXPECT_EQ(poll(true), 6);
    for (int i = 0; i < tries; ++i) EXPECT_EQ(poll(false), 7);
    EXPECT_EQ(poll(true), 8);
  }
}

struct DecodeCase {
  const char* name;
  std::string typeCode;
  std::string meterName;
  std::vector<ParamRow> rows;
  int command;
  std::string reply;  // without its CRC
  std::vector<std::pair<std::string, std::string>> codeAndValue;  // per row from 6
  int rowAfter;
  bool multiRead = false;  // decoded by the four-bytes-per-row decoder
};
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }


class RtuDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(RtuDecode, WritesCodesAndValues) {
  const auto& p = GetParam();
  Bench b;
  LoadRows(b.w, p.rows);
  ChooseMeter(b.w, p.typeCode, p.meterName);
  b.w.CommandCode = p.command;
  b.w.CurrentRow = 6;
  b.w.CommState = 1;
  b.w.ReplyText = p.reply;
  protocol::AppendCrc16(b.w.ReplyText);
  if (p.multiRead) protocol::DecodeModBusRtuMultiRead(b.w);  // no reply check calls it
  else CheckReplyFor(b.w);
  const auto& c = b.w.Columns;
  const int column = p.command == 60 ? c.readValue : c.reValue;
  for (std::size_t i = 0; i < p.codeAndValue.size(); ++i) {
    const int r = 6 + static_cast<int>(i);
    SCOPED_TRACE(r);
    EXPECT_EQ(b.w.Grid.TextMatrix(r, column), p.codeAndValue[i].first);
    EXPECT_EQ(b.w.Grid.TextMatrix(r, c.computed), p.codeAndValue[i].second);
    EXPECT_EQ(b.w.Grid.TextMatrix(r, c.scaled), p.codeAndValue[i].second);
  }
  EXPECT_EQ(b.w.CurrentRow, p.rowAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RtuDecode,
    ::testing::Values(
        DecodeCase{"TwosComplement", "3101", "仪表", {{"0010", "2"}}, 50, " 01 03 02 FF FE", {{"FFFE", "-2"}}, 7},
        DecodeCase{"SignMagnitudeHighFirst", "3106", "仪表", {{"0010", "2"}}, 50, " 01 03 02 80 01", {{"8001", "-1"}}, 7},
        DecodeCase{"SignMagnitudeLowFirst", "3100", "仪表", {{"0010", "2"}}, 50, " 01 03 02 01 80", {{"0180", "-1"}}, 7},
        DecodeCase{"Width1HighByte", "3101", "仪表", {{"0010", "1"}}, 50, " 01 03 02 12 34", {{"12", "18"}}, 7},
        DecodeCase{"PhaseMeterIeee", "3101", "三相电表", {{"0010", "4"}}, 50, " 01 03 04 42 46 00 00",
                   {{"42460000", "49.5"}}, 7},
        DecodeCase{"IeeeFormat", "3103", "仪表", {{"0010", "4"}}, 50, " 01 03 04 C2 46 00 00",
                   {{"C2460000", "-49.5"}}, 7},
        DecodeCase{"SwappedWords", "3111", "仪表", {{"0010", "4"}}, 50, " 01 03 04 00 00 42 46",
                   {{"42460000", "49.5"}}, 7},
        // A single read answers its own row only, width-4 rows of a flow
        // meter too.
        DecodeCase{"FlowMeterRowTakesItsBytes", "3503", "流量计", {{"0010", "4"}, {"0000", "4"}}, 50,
                   " 01 04 04 42 46 00 00", {{"42460000", "49.5"}, {"", ""}}, 7},
        DecodeCase{"FlowMeterBlockRowsTakeTheirBytes", "3503", "流量计", {{"0010", "4"}, {"0012", "4"}}, 60,
                   " 01 03 08 42 46 00 00 C2 46 00 00", {{"42460000", "49.5"}, {"C2460000", "-49.5"}}, 8},
        DecodeCase{"BlockDecodesEveryRow", "3101", "仪表", {{"0010"}, {"0011"}, {"0012"}, {"0013"}}, 60,
                   " 01 03 06 00 01 00 02 FF FE", {{"0001", "1"}, {"0002", "2"}, {"FFFE", "-2"}, {"", ""}}, 9},
        DecodeCase{"BlockOfWidth1Rows", "3101", "仪表", {{"0010", "1"}, {"0011", "1"}}, 60, " 01 03 04 12 34 56 78",
                   {{"12", "18"}, {"56", "86"}}, 8},
        // Rows that run out before the data leave the cycle at its end, so the
        // next request starts again at the first row.
        DecodeCase{"RowsRunOutFirst", "3101", "仪表", {{"0010"}}, 60, " 01 03 04 00 01 00 02", {{"0001", "1"}}, 7},
        // Four bytes per row; the width takes 1, 2 or 4 of them and the
        // code's length picks the coding, whatever the meter's own format.
        DecodeCase{"MultiReadByWidth", "3103", "三相电表", {{"0010", "1"}, {"0012", "2"}, {"0014", "4"}}, 60,
                   " 01 03 0C 12 34 56 78 D2 04 FF FF 06 C8 00 00",
                   {{"12", "18"}, {"D204", "1234"}, {"06C80000", "50"}}, 9, true},
        DecodeCase{"MultiReadSingleRow", "3101", "仪表", {{"0010", "2"}, {"0011", "2"}}, 50,
                   " 01 03 04 01 80 00 00", {{"0180", "-1"}, {"", ""}}, 7, true},
        DecodeCase{"MultiReadOtherWidthTakesAGroup", "3101", "仪表", {{"0010", "5"}, {"0012", "2"}}, 60,
                   " 01 03 08 11 22 33 44 05 00 00 00", {{"", ""}, {"0500", "5"}}, 8, true},
        DecodeCase{"MultiReadShortGroupLeftOut", "3101", "仪表", {{"0010", "2"}, {"0012", "2"}}, 60,
                   " 01 03 06 04 00 00 00 05 00", {{"0400", "4"}, {"", ""}}, 7, true},
        DecodeCase{"MultiReadRowsRunOutFirst", "3101", "仪表", {{"0010", "2"}}, 60,
                   " 01 03 08 04 00 00 00 05 00 00 00", {{"0400", "4"}}, 6, true},
        DecodeCase{"MultiReadNoWholeGroup", "3101", "仪表", {{"0010", "2"}}, 60, " 01 03 02 04 00", {{"", ""}}, 6,
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

// Values scaled by the decimals that another parameter holds: column 5 names
// that parameter's register, its column 8 holds the places.
TEST(RtuDecode, ScalesByTheDecimalsParameter) {
  struct Case {
    std::string places;
    std::string raw;
    std::string shown;
  };
  const std::vector<Case> cases = {{"2", "1234", "12.34"}, {"2", "5", "0.05"},   {"2", "-5", "-0.05"},
                                   {"0", "1234", "1234"},  {"1", "7", "0.7"},     {"5", "1234", "1234"},
                                   {"-1", "1234", "1234"}, {"", "1234", "1234"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.places + " " + k.raw);
    Bench b;
    LoadRows(b.w, {{"0010", "2", "0020"}, RegisterRow("0020", "1", "0", "RW", "小数点")});
    b.w.Grid.SetTextMatrix(7, b.w.Columns.computed, k.places);
    std::string value = k.raw;
    protocol::FormatModBusValue(b.w, 6, value, true);
    EXPECT_EQ(value, k.shown);
    EXPECT_TRUE(b.w.Grid.Redraw());
  }
}

// A row of attribute "S" does not give the decimals; the first other row at
// the register does.
TEST(RtuDecode, DecimalsRowOfAttributeSIsSkipped) {
  Bench b;
  LoadRows(b.w, {{"0010", "2", "0020"},
                 RegisterRow("0020", "1", "0", "S"),
                 RegisterRow("0020", "1", "0", "RW"),
                 RegisterRow("0020", "1", "0", "RW")});
  b.w.Grid.SetTextMatrix(7, b.w.Columns.computed, "3");
  b.w.Grid.SetTextMatrix(8, b.w.Columns.computed, "1");
  b.w.Grid.SetTextMatrix(9, b.w.Columns.computed, "2");
  std::string value = "1234";
  protocol::FormatModBusValue(b.w, 6, value, true);
  EXPECT_EQ(value, "123.4");
}

}  // namespace
}  // namespace testsupport
