// QM reply check, decoding into the grid, and decimal-point scaling. Replies
// are written as characters with check codes worked out by hand; the values
// are two-byte sign/magnitude codes, low byte first (D204 is 1234, 0180 -1).
#include <gtest/gtest.h>

#include "asciigrid.h"
#include "fakewindow.h"
#include "protocol/paramgrid.h"
#include "protocol/protocoltable.h"
#include "protocol/qm_routines.h"

namespace testsupport {
namespace {

using protocol::CommConnect;

// Row 1 dynamic, row 2 read-only static, rows 3-5 settable; rows 6-8 hold the
// dynamic values of an RD reply.
void FillReplyGrid(CommConnect& w) {
  FillGrid(w, {{"动态值", "0001", "2", "D"},
               {"型号", "0008", "2", "R"},
               {"参数A", "0010", "2", "RW"},
               {"参数B", "0012", "2", "RW"},
               {"参数C", "0014", "2", "RW", "2"},
               {"测量1", "0020", "2", "D"},
               {"测量2", "0022", "2", "D"},
               {"测量3", "0024", "2", "D", "2"}});
  w.FirstParamRow = 3;
  w.ProtocolCode = 11;
  w.ConMeterAddr = "1";
  protocol::ConMeterAddr_Change(w);
}

void Receive(CommConnect& w, std::string_view characters, int state) {
  w.ReplyText = Frame(characters);
  w.CommState = state;
  protocol::CheckReplyFor(w);
}

struct CheckCase {
  const char* name;
  int protocolCode;
  std::string reply;  // characters
  int state;
  std::string logHas;
  int checkErrors, noReplies, incomplete, errorRecords;
  bool decoded;  // row 6 written
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }


class QmCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(QmCheck, CountsLogsAndDecodes) {
  const auto& c = GetParam();
  Bench b;
  FillReplyGrid(b.w);
  b.w.ProtocolCode = c.protocolCode;
  b.w.ConDelayTime = "250";
  b.w.CommLogText = "head ";
  b.w.Grid.SetTextMatrix(6, b.w.Columns.readValue, "old");
  Receive(b.w, c.reply, c.state);

  EXPECT_NE(b.w.LogPane.find(c.logHas), std::string::npos) << b.w.LogPane;
  EXPECT_EQ(b.w.LogPane.rfind("head ", 0), 0u);
  EXPECT_EQ(b.w.CheckErrorCount, c.checkErrors);
  EXPECT_EQ(b.w.NoReplyCount, c.noReplies);
  EXPECT_EQ(b.w.IncompleteCount, c.incomplete);
  EXPECT_EQ(static_cast<int>(b.window.errorRecords.size()), c.errorRecords);
  EXPECT_EQ(At(b.w, 6, b.w.Columns.readValue) != "old", c.decoded);
  EXPECT_EQ(b.w.ReplyText, "");
  EXPECT_EQ(b.w.PollIntervalMs, 250);
  EXPECT_TRUE(b.window.sent.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Replies, QmCheck,
    testing::Values(
        CheckCase{"RdRight", 11, "@01RDD20465\r", 1, "@01RDD20465\\0D\r\nCRC校验正确       读取 1# 仪表的动态数据",
                  0, 0, 0, 0, true},
        // A wrong check code: counted and named by the echo, not decoded, not recorded.
        CheckCase{"RdWrongCheck", 11, "@01RDD20466\r", 1, "\r\nCRC校验错误       读取 1# 仪表的动态数据", 1, 0, 0, 0,
                  false},
        CheckCase{"FlippedDataByte", 11, "@01RDD30465\r", 1, "CRC校验错误  ", 1, 0, 0, 0, false},
        CheckCase{"SumRight", 12, "@01RDD204D1\r", 1, "CRC校验正确  ", 0, 0, 0, 0, true},
        CheckCase{"SumCheckOnXorCode", 11, "@01RDD204D1\r", 1, "CRC校验错误  ", 1, 0, 0, 0, false},
        CheckCase{"Code13Right", 13, "@01RDD2046500\r", 1, "CRC校验正确  ", 0, 0, 0, 0, true},
        CheckCase{"Code13Without00", 13, "@01RDD20465\r", 1, "CRC校验错误  ", 1, 0, 0, 0, false},
        CheckCase{"Code13WrongCheck", 13, "@01RDD2046400\r", 1, "CRC校验错误  ", 1, 0, 0, 0, false},
        CheckCase{"ShortReply", 11, "@01RD\r", 1, "CRC校验错误       读取 1# 仪表的动态数据", 1, 0, 0, 0, false},
        CheckCase{"NoReply", 11, "", 2, "仪表无应答  注意：仪表无应答或返回软件无法识别的数据", 0, 1, 0, 1, false},
        CheckCase{"Incomplete", 11, "@01RDD2", 3, "数据不完整  注意：仪表无应答或返回软件无法识别的数据", 0, 0, 1, 1,
                  false},
        // The meter's refusal came with a right check: logged so and
        // recorded, but not a check error.
        CheckCase{"MeterError", 11, "@01**01\r", 1, "\r\nCRC校验正确       注意： 1# 仪表的通讯出错", 0, 0, 0, 1, false},
        CheckCase{"MeterErrorWrongCheck", 11, "@01**02\r", 1, "\r\nCRC校验错误       注意： 1# 仪表的通讯出错", 1, 0, 0,
                  1, false},
        CheckCase{"WriteDone", 11, "@01##01\r", 1, "CRC校验正确       修改 1# 仪表的参数", 0, 0, 0, 0, false},
        // A checked frame that echoes none of the commands: "CRC校验正确  "
        // and nothing more, recorded, no check error, not decoded.
        CheckCase{"UnknownEcho", 11, "@01XX01\r", 1, "@01XX01\\0D\r\nCRC校验正确  \r\n\r\n", 0, 0, 0, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QmDecode, RdWithoutDataWritesRowSixEmpty) {
  Bench b;
  FillReplyGrid(b.w);
  b.w.ProtocolCode = 11;
  b.w.Grid.SetTextMatrix(6, b.w.Columns.readValue, "old");
  Receive(b.w, "@01RD17\r", 1);
  EXPECT_EQ(At(b.w, 6, b.w.Columns.readValue), "");
  EXPECT_EQ(b.w.CurrentRow, 7);
}

TEST(QmDecode, RdValuesFillRowsSixToEight) {
  Bench b;
  FillReplyGrid(b.w);
  b.w.ProtocolCode = 11;
  b.w.CommandCode = 10;
  Receive(b.w, "@01RDD2040180050069\r", 1);
  const auto& col = b.w.Columns;
  EXPECT_EQ(At(b.w, 6, col.readValue), "D204");
  EXPECT_EQ(At(b.w, 6, col.computed), "1234");
  EXPECT_EQ(At(b.w, 6, col.scaled), "1234");
  EXPECT_EQ(At(b.w, 7, col.computed), "-1");
  EXPECT_EQ(At(b.w, 8, col.readValue), "0500");
  EXPECT_EQ(At(b.w, 8, col.scaled), "0.05");
  EXPECT_EQ(b.w.CurrentRow, 9);
  EXPECT_TRUE(b.w.Grid.Redraw());
}

// The first rows of the seeded QM-8010: row 1 PV (R), rows 2 on settable
// (RW), one decimal each, so FirstParamRow is 2. Values are two-byte codes,
// low byte first: E803 is 1000, DC05 1500, 6400 100.
void FillQm8010Rows(CommConnect& w) {
  FillGrid(w, {{"PV测量值", "0000", "2", "R", "1"},
               {"SV设定值", "0001", "2", "RW", "1"},
               {"上限报警AL1", "0002", "2", "RW", "1"},
               {"下限报警AL2", "0003", "2", "RW", "1"}});
  w.FirstParamRow = 2;
  w.ProtocolCode = 11;
  w.ConMeterAddr = "1";
  protocol::ConMeterAddr_Change(w);
}

// The RR request of `command` (20 or 32) sent to the QM-8010 rows.
void SendRr(Bench& b, int command) {
  FillQm8010Rows(b.w);
  b.w.CommandCode = command;
  protocol::BuildRequestFor(b.w);
  ASSERT_EQ(b.w.RequestText, Frame("@01RR01\r"));
  ASSERT_EQ(b.w.CurrentRow, 1) << "the first row holding R";
  b.window.SendRequest();
}

// An RR answer in one part (ending in CR) starts at FirstParamRow: the
// meter's static data are its settable parameters.
TEST(QmDecode, RrInOnePartStartsAtTheFirstSettableRow) {
  Bench b;
  SendRr(b, 20);
  Receive(b.w, QmFrame("01RRE803DC05"), 1);
  const auto& col = b.w.Columns;
  EXPECT_EQ(At(b.w, 1, col.scaled), "") << "PV keeps no static value";
  EXPECT_EQ(At(b.w, 2, col.scaled), "100.0");
  EXPECT_EQ(At(b.w, 3, col.scaled), "150.0");
  EXPECT_EQ(b.w.CurrentRow, 4);
  EXPECT_EQ(b.window.sent.size(), 1u) << "no line feed after a whole answer";
}

// An answer in parts (each part but the last ending in LF): a line feed
// asks for each further part; the first part starts at the row the RR
// request chose (the first row holding R), each later one where the last
// stopped.
TEST(QmDecode, RrInPartsStartsAtTheRowTheRequestChose) {
  Bench b;
  SendRr(b, 32);
  std::string part = QmFrame("01RRE803DC05");
  part.back() = '\n';
  Receive(b.w, part, 7);
  ASSERT_EQ(b.window.sent, (std::vector<std::string>{Frame("@01RR01\r"), " 0A"}));
  EXPECT_EQ(b.w.CommCount, 2);
  const auto& col = b.w.Columns;
  EXPECT_EQ(At(b.w, 1, col.scaled), "100.0");
  EXPECT_EQ(At(b.w, 2, col.scaled), "150.0");
  EXPECT_EQ(b.w.CurrentRow, 3);

  Receive(b.w, QmFrame("01RR6400"), 1);
  EXPECT_EQ(b.window.sent.size(), 2u);
  EXPECT_EQ(At(b.w, 3, col.scaled), "10.0");
  EXPECT_EQ(b.w.CurrentRow, 4);
}

// Every row of an RR answer looks its decimal count up as the row is
// decoded: in the first row from the top at the address its "小数点" field
// names that holds a value at that moment, whether the value came earlier in
// this answer or from an earlier poll; a row below that this answer has not
// reached yet still shows its earlier value. Values: D204 1234, 0100 1,
// 0300 3, 0400 4.
TEST(QmDecode, RrRowsFindTheirCountAsEachRowIsDecoded) {
  struct Row {
    ParamRow param;
    std::string before;  // "计算值" from an earlier poll
    std::string scaled;  // "小数点修正值" after the answer
  };
  const std::vector<Row> rows = {
      {{"参数A", "0010", "2", "R", "20"}, "", "1.234"},     // row 2 still holds 3
      {{"小数点1", "0020", "2", "R", "0"}, "3", "1"},       // now holds 1
      {{"参数B", "0012", "2", "R", "20"}, "", "123.4"},     // row 2's new 1
      {{"参数C", "0014", "2", "R", "30"}, "", "12.34"},     // row 5 empty: row 6's 2
      {{"虚拟A", "0030", "2", "R", "0"}, "", "4"},          // now holds 4
      {{"小数点2", "0030", "2", "R", "0"}, "2", "3"},       // now holds 3
      {{"参数D", "0016", "2", "R", "30"}, "", "0.1234"},    // row 5 first: 4
      {{"参数E", "0018", "2", "R", "2"}, "", "12.34"},      // no row at 0002: 2 places
      {{"参数F", "001A", "2", "R", "12"}, "", "1234"},      // row 3 named neither: 12 hex places
  };
  Bench b;
  std::vector<ParamRow> params;
  for (const auto& row : rows) params.push_back(row.param);
  FillGridRows(b.w, params, 1);
  for (std::size_t i = 0; i < rows.size(); ++i)
    b.w.Grid.SetTextMatrix(static_cast<int>(i) + 1, b.w.Columns.computed, rows[i].before);
  b.w.FirstParamRow = 1;
  UseAddress(b.w, 11);
  b.w.CommandCode = 20;
  b.w.RequestText = Frame("@01RR01\r");
  Receive(b.w, QmFrame("01RRD2040100D204D20404000300D204D204D204"), 1);
  ASSERT_EQ(b.w.CheckErrorCount, 0);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].param.name);
    EXPECT_EQ(At(b.w, static_cast<int>(i) + 1, b.w.Columns.scaled), rows[i].scaled);
  }
}

TEST(QmDecode, PartWithWrongCheckStopsTheSequence) {
  Bench b;
  FillReplyGrid(b.w);
  b.w.ProtocolCode = 11;
  Receive(b.w, "@01RRD20401807B\n", 7);
  EXPECT_TRUE(b.window.sent.empty());
  EXPECT_EQ(b.w.CheckErrorCount, 1);
}

// Replay sends no line feed; a replayed first part still lands at the row
// the replay restored for it (the row the RR request chose), as it did live.
TEST(QmDecode, ReplayDoesNotPollForTheNextPart) {
  Bench b;
  FillReplyGrid(b.w);
  b.w.ProtocolCode = 11;
  b.w.ConMyCommDriver = true;
  b.w.CurrentRow = 2;
  Receive(b.w, "@01RRD20401807A\n", 7);
  EXPECT_TRUE(b.window.sent.empty());
  EXPECT_EQ(At(b.w, 2, b.w.Columns.readValue), "D204");
  EXPECT_EQ(At(b.w, 3, b.w.Columns.readValue), "0180");
}

TEST(QmDecode, ReOfOneRowByCommand) {
  const auto& colours = protocol::ParamGrid::kWindowColour;
  struct Case {
    int command;
    std::string earlierRead;  // column 7 before the RE reply
    int rowAfter;
    std::uint32_t colour;
  };
  for (const auto& c : {Case{40, "D204", 4, colours}, Case{50, "D204", 5, colours},
                        Case{50, "7B00", 5, protocol::kChangedValueColour}}) {
    SCOPED_TRACE(c.command);
    Bench b;
    FillReplyGrid(b.w);
    b.w.ProtocolCode = 11;
    b.w.CommandCode = c.command;
    b.w.CurrentRow = 4;
    b.w.Grid.SetTextMatrix(4, b.w.Columns.readValue, c.earlierRead);
    Receive(b.w, "@01RED20464\r", 1);
    EXPECT_EQ(At(b.w, 4, b.w.Columns.reValue), "D204");
    EXPECT_EQ(At(b.w, 4, b.w.Columns.computed), "1234");
    EXPECT_EQ(b.w.CurrentRow, c.rowAfter);
    EXPECT_EQ(b.w.Grid.CellBackColour(4, b.w.Columns.reValue), c.colour);
  }
}

TEST(QmDecode, BlockStopsAtARowOfAnotherAttribute) {
  Bench b;
  FillReplyGrid(b.w);
  b.w.ProtocolCode = 11;
  b.w.CommandCode = 60;
  b.w.CurrentRow = 4;
  // Rows 4 and 5 are RW, row 6 is D: the third value finds no row.
  Receive(b.w, "@01RE0500D204018068\r", 1);
  EXPECT_EQ(At(b.w, 4, b.w.Columns.computed), "5");
  EXPECT_EQ(At(b.w, 5, b.w.Columns.scaled), "12.34");
  EXPECT_EQ(At(b.w, 6, b.w.Columns.reValue), "");
  EXPECT_EQ(b.w.CurrentRow, 6);
}

struct DecimalCase {
  const char* name;
  std::string places;     // column 5 of the row
  std::string sourceName; // name of the row at address 0002 ("" for none)
  std::string sourceValue;
  std::string value;
  bool divide;
  std::string expected;
};
void PrintTo(const DecimalCase& c, std::ostream* os) { *os << c.name; }


class ApplyDecimalPoint : public testing::TestWithParam<DecimalCase> {};

TEST_P(ApplyDecimalPoint, ScalesAndFormats) {
  const auto& c = GetParam();
  Bench b;
  FillGrid(b.w, {{"参数", "0010", "2", "RW", c.places}, {c.sourceName, "0002", "2", "RW"}});
  b.w.Grid.SetTextMatrix(2, b.w.Columns.computed, c.sourceValue);
  std::string value = c.value;
  protocol::ApplyDecimalPoint(b.w, 1, value, c.divide);
  EXPECT_EQ(value, c.expected);
  EXPECT_TRUE(b.w.Grid.Redraw());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ApplyDecimalPoint,
    testing::Values(
        DecimalCase{"TwoPlaces", "2", "", "", "1234", true, "12.34"},
        DecimalCase{"LeadingZero", "2", "", "", "5", true, "0.05"},
        DecimalCase{"NegativeLeadingZero", "2", "", "", "-5", true, "-0.05"},
        DecimalCase{"MultiplyForAWrite", "2", "", "", "12", false, "1200.00"},
        DecimalCase{"ZeroPlacesGeneralForm", "0", "", "", "12.50", true, "12.5"},
        DecimalCase{"CountFromADecimalPointRow", "2", "小数点", "1", "1234", true, "123.4"},
        DecimalCase{"CountFromAVirtualRow", "2", "虚拟参数", "3", "1234", true, "1.234"},
        DecimalCase{"SourceRowWithoutValueIgnored", "2", "小数点", "", "1234", true, "12.34"},
        DecimalCase{"OtherNameUsesThePlaces", "2", "量程", "1", "1234", true, "12.34"},
        DecimalCase{"SourceCountFiveOrMore", "2", "小数点", "5", ".5", true, "0.5"},
        DecimalCase{"FiveOrMorePlacesUnscaled", "5", "", "", ".5", true, "0.5"},
        DecimalCase{"NegativeFraction", "5", "", "", "-.5", true, "-0.5"},
        DecimalCase{"HexPlaces", "A", "", "", "1234", true, "1234"},
        DecimalCase{"EmptyStaysEmpty", "2", "", "", "", true, ""},
        DecimalCase{"NotANumberUnchanged", "2", "", "", "abc", true, "abc"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace testsupport
