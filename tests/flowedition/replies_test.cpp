// Reply checks and decoders of the edition's options. Check codes worked out
// by hand as in the frame tests; each table has its negative rows.
#include <gtest/gtest.h>

#include "edition_routines.h"
#include "editiongrid.h"
#include "pollcommands.h"

namespace testsupport {
namespace {

using namespace flowedition;
using protocol::CommConnect;

// Exactly one counter grew (none when null), the log holds the verdict and
// the error record file got as many blocks.
void ExpectVerdict(const Bench& b, std::int64_t CommConnect::*grown, const std::string& logHas,
                   std::size_t errorRecords) {
  for (auto counter : {&CommConnect::CheckErrorCount, &CommConnect::NoReplyCount, &CommConnect::IncompleteCount})
    EXPECT_EQ(b.w.*counter, counter == grown ? 1 : 0);
  EXPECT_NE(b.w.LogPane.find(logHas), std::string::npos) << b.w.LogPane;
  EXPECT_EQ(b.window.errorRecords.size(), errorRecords);
}

// Rows 1-5 parameters (row 5 holds the decimals of the rows that name
// address 020), rows 6-7 dynamic values, row 8 an accumulated value.
void FillQmGrid(CommConnect& w) {
  FillEditionGrid(w, {{"型号", "2008", "R"},
                      {"参数A", "2010", "RW"},
                      {"参数B", "2012", "RW", "020"},
                      {"参数C", "4014", "RW"},
                      {"小数点", "1020", "RW"},
                      {"测量1", "2030", "D", "020"},
                      {"测量2", "2032", "D"},
                      {"累计", "8040", "S"}});
  w.Grid.SetTextMatrix(5, w.Columns.computed, "2");
  w.FirstParamRow = 2;
}

struct QmReplyCase {
  const char* name;
  int option;
  int commState;
  std::string reply;  // characters
  std::int64_t CommConnect::*counter;  // null: none grows
  std::string logHas;
  std::size_t errorRecords;
  std::string row6Computed;  // "old": not decoded; "": no value
  std::string row7Computed;
};
void PrintTo(const QmReplyCase& c, std::ostream* os) { *os << c.name; }

class EditionQmReply : public testing::TestWithParam<QmReplyCase> {};

TEST_P(EditionQmReply, IsCheckedLoggedAndDecoded) {
  const auto& c = GetParam();
  EditionBench b(c.option);
  FillQmGrid(b.w);
  const auto& col = b.w.Columns;
  for (int r : {6, 7}) b.w.Grid.SetTextMatrix(r, col.computed, "old");
  b.w.CommandCode = 10;
  b.w.CommState = c.commState;
  b.w.ReplyText = Frame(c.reply);
  protocol::CheckReplyFor(b.w);

  ExpectVerdict(b, c.counter, c.logHas, c.errorRecords);
  EXPECT_EQ(At(b.w, 6, col.computed), c.row6Computed);
  EXPECT_EQ(At(b.w, 7, col.computed), c.row7Computed);
  EXPECT_EQ(b.w.ReplyText, "");
}

const char* kUnknownMissing = "仪表无应答  注意：未知指令,返回无法识别的数据";
const char* kUnknownPartial = "数据不完整  注意：未知指令,返回无法识别的数据";

INSTANTIATE_TEST_SUITE_P(
    Replies, EditionQmReply,
    testing::Values(
        QmReplyCase{"Rd", 0, 1, "@01RDD20401806C\r", nullptr, "CRC校验正确       读取 1# 仪表的动态数据", 0,
                    "1234", "-1"},
        QmReplyCase{"RdWithKindHead", 5, 1, "@01RDD2040180" "0468\r", nullptr, "读取 1# 仪表的动态数据", 0, "1234",
                    "-1"},
        // Under option 5 the two bytes before the check code are the head.
        QmReplyCase{"HeadlessUnderOption5", 5, 1, "@01RDD20401806C\r", nullptr, "CRC校验正确", 0, "1234", "1"},
        QmReplyCase{"FlippedCheckCode", 0, 1, "@01RDD20401806D\r", &CommConnect::CheckErrorCount, "CRC校验错误",
                    0, "old", "old"},
        QmReplyCase{"TooShortForACheck", 0, 1, "@01RR73\r", &CommConnect::CheckErrorCount, "CRC校验错误", 0,
                    "old", "old"},
        QmReplyCase{"MeterError", 0, 1, "@01**01\r", &CommConnect::CheckErrorCount, "1# 仪表的通讯出错", 1, "old",
                    "old"},
        QmReplyCase{"WriteDone", 0, 1, "@01##01\r", nullptr, "修改 1# 仪表的参数", 0, "old", "old"},
        QmReplyCase{"Missing", 0, 2, "", &CommConnect::NoReplyCount, kUnknownMissing, 1, "old", "old"},
        QmReplyCase{"Incomplete", 5, 3, "@01RDD2", &CommConnect::IncompleteCount, kUnknownPartial, 1, "old",
                    "old"}),
    [](const auto& info) { return std::string(info.param.name); });

// A reply with a right check code whose echo is none of the commands, in
// both editions, ended by CR or by LF: "CRC校验正确  " and nothing more, the
// error record, no counter, nothing decoded and no line-feed poll; the next
// poll is a new request.
TEST(EditionQmReply, EchoOfNoCommandInBothEditions) {
  struct Case {
    const char* name;
    int option;  // -1: the main program's code 11
    int state;
    std::string reply;  // characters; the XOR of "01XX" is 01
  };
  for (const auto& c : {Case{"Main", -1, protocol::kCommNextPoll, "@01XX01\r"},
                        Case{"MainLineFeed", -1, protocol::kCommWaitNextPart, "@01XX01\n"},
                        Case{"Edition", QmOption, protocol::kCommNextPoll, "@01XX01\r"},
                        Case{"EditionLineFeed", QmOption, protocol::kCommWaitNextPart, "@01XX01\n"},
                        Case{"EditionKindHead", QmMeterKindOption, protocol::kCommWaitNextPart, "@01XX0405\n"}}) {
    SCOPED_TRACE(c.name);
    EditionBench b(c.option < 0 ? QmOption : c.option);
    if (c.option < 0) {
      b.w.UseProtocols(protocol::MainProtocolTable());
      b.w.Columns = protocol::GridColumns{};
      b.w.ProtocolCode = protocol::QmProtocol;
      protocol::ConMeterAddr_Change(b.w);
      FillGrid(b.w, {{"参数", "0010", "2", "RW"}});
    } else {
      FillQmGrid(b.w);
    }
    const int column = b.w.Columns.readValue;
    for (int r = 1; r < b.w.Grid.Rows(); ++r) b.w.Grid.SetTextMatrix(r, column, "old");
    b.w.CommandCode = 20;
    b.w.ShowMode = protocol::kShowHex;
    b.w.CommState = c.state;
    b.w.ReplyText = Frame(c.reply);
    protocol::CheckReplyFor(b.w);

    EXPECT_EQ(b.w.LogPane, Frame(c.reply).substr(1) + "\r\nCRC校验正确  \r\n\r\n");
    EXPECT_EQ(b.w.CheckErrorCount + b.w.NoReplyCount + b.w.IncompleteCount, 0);
    EXPECT_EQ(b.window.errorRecords.size(), 1u);
    EXPECT_TRUE(b.window.sent.empty()) << "no line-feed poll";
    EXPECT_EQ(b.w.CommState, protocol::kCommNextPoll);
    for (int r = 1; r < b.w.Grid.Rows(); ++r) EXPECT_EQ(At(b.w, r, column), "old") << "row " << r;
  }
}

TEST(EditionQmReply, ScalesByTheDecimalsRowAndReadsEightBytes) {
  EditionBench b(0);
  FillQmGrid(b.w);
  const auto& col = b.w.Columns;
  b.w.CommState = protocol::kCommNextPoll;
  b.w.ReplyText = Frame("@01RDD20401806C\r");
  protocol::CheckReplyFor(b.w);
  EXPECT_EQ(At(b.w, 6, col.reValue), "");
  EXPECT_EQ(At(b.w, 6, col.readValue), "D204");
  EXPECT_EQ(At(b.w, 6, col.scaled), "12.34");
  EXPECT_EQ(At(b.w, 7, col.scaled), "-1");  // "小数点" 0: not scaled
  EXPECT_EQ(b.w.CurrentRow, 8);

  // RE of the accumulated row: 1.5 x 100 + 0.75.
  b.w.CommandCode = 40;
  b.w.CurrentRow = 8;
  b.w.ReplyText = Frame("@01RE01C0000000C0000017\r");
  protocol::CheckReplyFor(b.w);
  EXPECT_EQ(At(b.w, 8, col.reValue), "01C0000000C00000");
  EXPECT_EQ(At(b.w, 8, col.computed), "150.750");
  EXPECT_EQ(b.w.CurrentRow, 8);  // RE of a fixed row stays on it
}

// The edition takes the count from the first row at the address the
// "小数点" field names, whatever that row holds, as each row of an RR answer
// is decoded: row 2 holds no count yet when row 1 is decoded (the value
// stays unscaled) and holds this answer's 1 when row 4 is.
TEST(EditionQmReply, RrRowsTakeTheCountOfTheFirstRowAtTheAddress) {
  EditionBench b(0);
  FillEditionGrid(b.w, {{"参数A", "2010", "RW", "020"},
                        {"小数点", "1020", "RW"},
                        {"小数点2", "1020", "RW"},
                        {"参数B", "2012", "RW", "020"}});
  const auto& col = b.w.Columns;
  b.w.Grid.SetTextMatrix(3, col.computed, "2");
  b.w.FirstParamRow = 1;
  b.w.CommandCode = 20;
  b.w.RequestText = Frame("@01RR01\r");
  b.w.CommState = protocol::kCommNextPoll;
  b.w.ReplyText = Frame(QmFrame("01RRD2040102D204"));
  protocol::CheckReplyFor(b.w);
  ASSERT_EQ(b.w.CheckErrorCount, 0);
  EXPECT_EQ(At(b.w, 1, col.scaled), "1234");
  EXPECT_EQ(At(b.w, 2, col.computed), "1");
  EXPECT_EQ(At(b.w, 4, col.scaled), "123.4");
}

TEST(EditionQmReply, LineFeedPartIsAnsweredEvenInDemoMode) {
  EditionBench b(0);
  FillQmGrid(b.w);
  b.w.ConMyCommDriver = true;
  b.w.CommandCode = 20;
  b.w.CurrentRow = 2;
  b.w.RequestText = " 0A";  // a part answering the line-feed poll
  b.w.CommState = protocol::kCommWaitNextPart;
  b.w.ReplyText = Frame("@01RRD20473\n");
  protocol::CheckReplyFor(b.w);
  EXPECT_EQ(b.window.sent, std::vector<std::string>{" 0A"});
  // A part answering the LF poll goes on where the last one stopped.
  EXPECT_EQ(At(b.w, 2, b.w.Columns.computed), "1234");
  EXPECT_EQ(b.w.CurrentRow, 3);
}

TEST(EditionApplyDecimalPoint, LooksTheCountUpInItsRow) {
  struct Case {
    const char* name;
    const char* count;  // "计算值" of the row at address 020
    const char* decimals;
    const char* value;
    bool divide;
    const char* result;
  };
  for (const auto& c : {Case{"Divide", "2", "020", "1234", true, "12.34"},
                        Case{"LeadingZero", "2", "020", "5", true, "0.05"},
                        Case{"NegativeLeadingZero", "2", "020", "-5", true, "-0.05"},
                        Case{"Multiply", "1", "020", "12.34", false, "123.4"},
                        Case{"NoDecimals", "0", "020", "12", true, "12"},
                        Case{"FiveOrMoreOnlyRewrites", "5", "020", "12.50", true, "12.5"},
                        Case{"EmptyCountKeeps", "", "020", "1234", true, "1234"},
                        Case{"NoSuchRowKeeps", "2", "021", "1234", true, "1234"},
                        Case{"NotANumberKeeps", "2", "020", "abc", true, "abc"}}) {
    SCOPED_TRACE(c.name);
    EditionBench b(0);
    FillQmGrid(b.w);
    b.w.Grid.SetTextMatrix(5, b.w.Columns.computed, c.count);
    b.w.Grid.SetTextMatrix(3, b.w.Columns.decimals, c.decimals);
    std::string value = c.value;
    ApplyDecimalPoint(b.w, 3, value, c.divide);
    EXPECT_EQ(value, c.result);
  }
}

// --- Modbus-RTU ---------------------------------------------------------------

void FillRtuGrid(CommConnect& w) {
  FillEditionGrid(w, {{"瞬时流量", "2010", "R", "020"}, {"累计流量", "4012", "R"}, {"小数点", "2020", "R"}}, 6);
  w.Grid.SetTextMatrix(8, w.Columns.computed, "1");
}

struct RtuReplyCase {
  const char* name;
  int option;
  protocol::PollCommand command;
  const char* meterName;
  std::string reply;
  std::int64_t CommConnect::*counter;
  std::string logHas;
  std::size_t errorRecords;
  std::string row6Computed;  // "old": not decoded; "": no value
  std::string row6Scaled;
  std::string row7Computed;
  int rowAfter;
};
void PrintTo(const RtuReplyCase& c, std::ostream* os) { *os << c.name; }

class EditionRtuReply : public testing::TestWithParam<RtuReplyCase> {};

TEST_P(EditionRtuReply, IsCheckedLoggedAndDecodedByWords) {
  const auto& c = GetParam();
  EditionBench b(c.option);
  FillRtuGrid(b.w);
  const auto& col = b.w.Columns;
  for (int r : {6, 7}) b.w.Grid.SetTextMatrix(r, col.computed, "old");
  b.w.ConMeterName = c.meterName;
  b.w.CommandCode = c.command;
  b.w.CurrentRow = 6;
  b.w.CommState = c.reply.empty() ? protocol::kCommWaiting : protocol::kCommNextPoll;
  // A read asked for row 6 (a write for no row).
  if (!c.command.WriteMarked()) protocol::NoteReadFrame(b.w, 6, 1);
  b.w.ReplyText = c.reply;
  protocol::CheckReplyFor(b.w);

  ExpectVerdict(b, c.counter, c.logHas, c.errorRecords);
  EXPECT_EQ(At(b.w, 6, col.computed), c.row6Computed);
  if (c.row6Computed != "old") {
    EXPECT_EQ(At(b.w, 6, col.scaled), c.row6Scaled);
  }
  EXPECT_EQ(At(b.w, 7, col.computed), c.row7Computed);
  EXPECT_EQ(b.w.CurrentRow, c.rowAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, EditionRtuReply,
    testing::Values(
        RtuReplyCase{"WordOfTwoRegisters", 1, 10, "", " 01 03 04 00 00 00 64 FB D8", nullptr,
                     "成功读取 1# 仪表的静态/动态数据", 0, "100", "10.0", "old", 7},
        RtuReplyCase{"SignAndMagnitude", 1, 10, "LW-10", " 01 03 04 00 00 FF FF FB 83", nullptr, "成功读取", 0,
                     "-32767", "-3276.7", "old", 7},
        RtuReplyCase{"Qm41TwosComplement", 1, 10, "QM-41A", " 01 03 04 00 00 FF FF FB 83", nullptr, "成功读取",
                     0, "-1", "-0.1", "old", 7},
        // 0001FFFF is no 16-bit value: the row shows none and the cycle
        // goes on with the next row.
        RtuReplyCase{"OutsideSixteenBitsIsPassed", 1, 10, "", " 01 03 04 00 01 FF FF AA 43", nullptr, "成功读取",
                     0, "", "", "old", 7},
        RtuReplyCase{"BlockWithCustomFloat", 1, 60, "", " 01 03 08 00 00 00 64 01 C0 00 00 E5 DF", nullptr,
                     "成功读取", 0, "100", "10.0", "1.5", 8},
        // One register: its two bytes, never the CRC.
        RtuReplyCase{"OneRegister", 3, 10, "", " 01 03 02 00 64 B9 AF", nullptr, "成功读取", 0, "100", "10.0",
                     "old", 7},
        RtuReplyCase{"RecorderInputs", 3, 60, "", " 01 04 02 00 19 78 FA", nullptr, "CRC校验正确", 0, "25",
                     "2.5", "old", 7},
        RtuReplyCase{"WrongCrcNotDecoded", 1, 10, "", " 01 03 04 00 00 00 64 FB D9",
                     &CommConnect::CheckErrorCount, "CRC校验错误", 0, "old", "", "old", 6},
        RtuReplyCase{"ErrorAnswer", 1, 10, "", " 01 83 02 C0 F1", &CommConnect::CheckErrorCount,
                     "指令错误，读/写数据超出上下限范围！", 1, "old", "", "old", 7},
        RtuReplyCase{"WriteEchoNotDecoded", 1, testsupport::WriteWaiting(6), "", " 01 06 00 10 00 64 89 E4", nullptr,
                     "成功修改 1# 仪表的参数", 0, "old", "", "old", 6},
        RtuReplyCase{"Missing", 3, 10, "", "", &CommConnect::NoReplyCount, kUnknownMissing, 1, "old", "", "old",
                     6}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Modbus-ASCII ---------------------------------------------------------------

struct AsciiReplyCase {
  const char* name;
  const char* typeCode;
  std::string reply;  // characters
  bool checkRight;
  std::string computed;  // "old": not decoded
  std::string scaled;
};
void PrintTo(const AsciiReplyCase& c, std::ostream* os) { *os << c.name; }

class EditionAsciiReply : public testing::TestWithParam<AsciiReplyCase> {};

TEST_P(EditionAsciiReply, UsesTheVariantsCheckAndDecoder) {
  const auto& c = GetParam();
  EditionBench b(2);
  FillEditionGrid(b.w, {{"温度", "2010", "R", "1"}}, 6);
  b.w.Grid.SetTextMatrix(6, b.w.Columns.computed, "old");
  b.w.MeterTypeCode = c.typeCode;
  b.w.CommandCode = 10;
  b.w.CurrentRow = 6;
  b.w.CommState = protocol::kCommNextPoll;
  b.w.ReplyText = Frame(c.reply);
  protocol::CheckReplyFor(b.w);
  EXPECT_EQ(b.w.CheckErrorCount, c.checkRight ? 0 : 1);
  EXPECT_EQ(At(b.w, 6, b.w.Columns.computed), c.computed);
  if (c.computed != "old") {
    EXPECT_EQ(At(b.w, 6, b.w.Columns.scaled), c.scaled);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, EditionAsciiReply,
    testing::Values(
        // 0064 hex = 100, one decimal in the row's own cell.
        AsciiReplyCase{"FirstVariant", "303", ":010302006496\r\n", true, "100", "10.0"},
        // Sign/decimals digit 2, decimal digits 12; plain character sum EB.
        AsciiReplyCase{"SecondVariant", "313", ":0103020212EB\r\n", true, "12", "0.12"},
        AsciiReplyCase{"SecondVariantWithTwosComplement", "313", ":0103020212E6\r\n", false, "old", ""},
        AsciiReplyCase{"FirstVariantWithPlainSum", "303", ":0103020064EB\r\n", false, "old", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// --- OKTAV ------------------------------------------------------------------------

TEST(EditionOktavReply, ReadsTenthsBytesAndTheRowsWord) {
  EditionBench b(4);
  FillEditionGrid(b.w, {{"A", "2001", "R"}, {"B", "2002", "R"}, {"C", "2003", "R"}, {"D", "2004", "R"},
                        {"参数", "2105", "R"}},
                  6);
  const auto& col = b.w.Columns;
  b.w.CurrentRow = 10;
  b.w.CommState = protocol::kCommNextPoll;
  // Words 0019 (25 -> 2.5 -> 2) and 0023 (35 -> 3.5 -> 4) round halves to
  // even; bytes 05 and 06; the row's word FFF6 is -10.
  // The request for row 10 (parameter 05) and the reply's check word by the
  // requests' rule: 1 + 256 x 05 + FFF6 + 52 = 0549 (hex, modulo 10000).
  b.w.RequestText = " 81 81 52 05 00 00 53 05";
  b.w.ReplyText = " 19 00 23 00 05 06 F6 FF 49 05";
  protocol::CheckReplyFor(b.w);
  EXPECT_EQ(At(b.w, 6, col.computed), "2");
  EXPECT_EQ(At(b.w, 7, col.computed), "4");
  EXPECT_EQ(At(b.w, 8, col.computed), "5");
  EXPECT_EQ(At(b.w, 9, col.computed), "6");
  EXPECT_EQ(At(b.w, 10, col.computed), "-10");
  EXPECT_EQ(b.w.CurrentRow, 11);
  EXPECT_EQ(b.w.CheckErrorCount, 0);
  EXPECT_NE(b.w.LogPane.find("CRC校验正确       读取 1# 仪表的静态数据"), std::string::npos) << b.w.LogPane;
  EXPECT_TRUE(b.window.errorRecords.empty());

  // Nine bytes are no reply to read: counted, nothing written.
  b.w.ReplyText = " 01 00 02 00 07 08 09 00 00";
  protocol::CheckReplyFor(b.w);
  EXPECT_EQ(b.w.CheckErrorCount, 1);
  EXPECT_EQ(At(b.w, 8, col.computed), "5");
  EXPECT_EQ(b.w.CurrentRow, 11);
}

// Whatever became of the reply, the block says what the check found and
// then which meter was read.
TEST(EditionOktavReply, LogsTheReadLineInEveryState) {
  struct Case {
    const char* name;
    int state;
    const char* reply;
    const char* line;
  };
  // 1 + 256 x 05 + FFF6 + 52 = 0549: the check word the requests' rule gives.
  for (const auto& c : {Case{"Confirmed", protocol::kCommNextPoll, " 19 00 23 00 05 06 F6 FF 49 05", "CRC校验正确  "},
                        Case{"Unconfirmed", protocol::kCommNextPoll, " 19 00 23 00 05 06 F6 FF 00 00", "校验字未确认  "},
                        Case{"Unreadable", protocol::kCommNextPoll, " 19 00 23 00 05 06 F6 FF 49", "CRC校验错误  "},
                        Case{"Incomplete", protocol::kCommIncomplete, " 19 00 23", "数据不完整  "},
                        Case{"Missing", protocol::kCommWaiting, "", "仪表无应答  "}}) {
    SCOPED_TRACE(c.name);
    EditionBench b(4);
    FillEditionGrid(b.w, {{"参数", "2105", "R"}}, 10);
    b.w.Grid.SetRows(13);
    b.w.CurrentRow = 10;
    b.w.RequestText = " 81 81 52 05 00 00 53 05";
    b.w.CommState = c.state;
    b.w.ReplyText = c.reply;
    protocol::CheckReplyFor(b.w);
    EXPECT_NE(b.w.LogPane.find(std::string(c.line) + "     读取 1# 仪表的静态数据\r\n"), std::string::npos)
        << b.w.LogPane;
    EXPECT_EQ(b.w.LogPane.find("注意"), std::string::npos) << b.w.LogPane;
  }
}

}  // namespace
}  // namespace testsupport
