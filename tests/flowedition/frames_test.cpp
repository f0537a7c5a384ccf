// Request and write frames of the edition's options, address 1. QM check
// characters are the XOR of every character after "@" (kind head "04"
// included), CRCs the CRC-16/MODBUS worked out bit by bit, LRCs the two's
// complement of the byte sum; all by hand.
#include <gtest/gtest.h>

#include "edition_routines.h"
#include "editiongrid.h"
#include "pollcommands.h"
#include "protocol/modbusascii_routines.h"
#include "protocol/codings.h"

namespace testsupport {
namespace {

using namespace flowedition;

// Row 1 dynamic, row 2 at address 0000 (a parameter like any other here),
// rows 3-5 adjacent, row 6 the decimals row (address 020, "计算值" 2).
void FillQmGrid(protocol::CommConnect& w) {
  FillEditionGrid(w, {{"动态值", "2001", "D"},
                      {"命令", "3000", "RW"},
                      {"参数A", "2010", "RW"},
                      {"参数B", "2012", "RW", "020"},
                      {"参数C", "4014", "RW"},
                      {"小数点", "1020", "S"}});
  w.Grid.SetTextMatrix(6, w.Columns.computed, "2");
  w.FirstParamRow = 2;
}

struct QmCase {
  const char* name;
  int option;
  protocol::PollCommand command;
  int currentRow;
  std::string frame;  // characters
  protocol::PollCommand commandAfter;
  int rowAfter;
};
void PrintTo(const QmCase& c, std::ostream* os) { *os << c.name; }

class EditionQmRequest : public testing::TestWithParam<QmCase> {};

TEST_P(EditionQmRequest, BuildsTheFrame) {
  const auto& c = GetParam();
  EditionBench b(c.option);
  FillQmGrid(b.w);
  b.w.CommandCode = c.command;
  b.w.CurrentRow = c.currentRow;
  b.w.ConDataNub = "16";
  b.w.RequestText = Frame("stale");
  protocol::BuildRequestFor(b.w);
  EXPECT_EQ(b.w.RequestText, Frame(c.frame));
  EXPECT_EQ(b.w.CommandCode, c.commandAfter);
  EXPECT_EQ(b.w.CurrentRow, c.rowAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, EditionQmRequest,
    testing::Values(QmCase{"Rd", 0, 10, 3, "@01RD17\r", 10, 1},
                    QmCase{"KindHeadRd", 5, 10, 3, "@01RD0413\r", 10, 1},
                    QmCase{"RdThenRr", 0, 31, 3, "@01RD17\r", 32, 1},
                    QmCase{"RrThenRd", 5, 32, 3, "@01RR0405\r", 31, 2},
                    QmCase{"AddressZeroIsRead", 0, 50, 2, "@01RE00000315\r", 50, 2},
                    QmCase{"OneRowWithWidth", 0, 40, 4, "@01RE00120217\r", 40, 4},
                    QmCase{"PastTheEndRestarts", 0, 50, 20, "@01RE00000315\r", 50, 2},
                    // 2 + 2 + 4 bytes: each row adds its own width.
                    QmCase{"BlockOfOwnWidths", 0, 60, 3, "@01RE0010081F\r", 60, 3},
                    QmCase{"KindHeadBlock", 5, 60, 3, "@01RE001008041B\r", 60, 3},
                    QmCase{"SearchAsksRd", 5, Searching(40), 4, "@01RD0413\r", Searching(40), 4},
                    QmCase{"WaitingWriteGoesOut", 0, WriteWaiting(40), 4, "stale", 40, 4},
                    QmCase{"UnknownCommandResends", 0, 80, 4, "stale", 80, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// A block read asks for the bytes of the rows it names: each row that joins
// adds its own width (rows 2010, 2012, 4014 are 2 + 2 + 4 = 8 bytes, and
// all five 11), not the width of the row before it.
TEST(EditionQmRequest, BlockCountsTheBytesOfItsRows) {
  for (auto [limit, frame] : {std::pair{"6", "@01RE0010081F\r"}, {"16", "@01RE00100B65\r"}}) {
    SCOPED_TRACE(limit);
    EditionBench b(QmOption);
    FillEditionGrid(b.w, {{"参数A", "2010", "RW"},
                          {"参数B", "2012", "RW"},
                          {"参数C", "4014", "RW"},
                          {"参数D", "1018", "RW"},
                          {"参数E", "2019", "RW"}});
    b.w.FirstParamRow = 1;
    b.w.CommandCode = 60;
    b.w.CurrentRow = 1;
    b.w.ConDataNub = limit;
    protocol::BuildRequestFor(b.w);
    EXPECT_EQ(b.w.RequestText, Frame(frame));
  }
}

TEST(EditionQmKindHead, FollowsTheBoxTextAndOnlyUnderOption5) {
  EditionBench b(5);
  FillQmGrid(b.w);
  b.w.CommandCode = 10;
  for (auto [box, frame] : {std::pair{"单显表", "@01RD0116"}, {"天然气", "@01RD0611"}, {"其他", "@01RD17"}}) {
    SCOPED_TRACE(box);
    b.w.ConMeterTypeName = box;
    protocol::BuildRequestFor(b.w);
    EXPECT_EQ(b.w.RequestText, Frame(std::string(frame) + "\r"));
  }
  // The six kinds have six different codes.
  for (std::size_t i = 0; i < kMeterKinds.size(); ++i)
    for (std::size_t j = i + 1; j < kMeterKinds.size(); ++j)
      EXPECT_NE(MeterKindHead(kMeterKinds[i].text), MeterKindHead(kMeterKinds[j].text));
  // Without the flag, or under option 0, no head goes in.
  std::string frame = Frame("@01RD");
  MakeCRCWordQm(b.w, frame, false);
  EXPECT_EQ(frame, Frame("@01RD17"));
}

struct WriteCase {
  const char* name;
  int option;
  int row;
  const char* typed;
  std::string frame;  // characters; empty: refused
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class EditionQmWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(EditionQmWrite, CodesByTheRowsWidth) {
  const auto& c = GetParam();
  EditionBench b(c.option);
  FillQmGrid(b.w);
  b.w.Grid.SetRow(c.row);
  b.w.Grid.SetCol(b.w.Columns.newValue);
  b.w.InputText = {c.typed, true};
  b.w.RequestText = Frame("stale");
  ASSERT_TRUE(protocol::BuildWriteFor(b.w));
  EXPECT_EQ(b.w.RequestText, c.frame.empty() ? "" : Frame(c.frame));
  EXPECT_EQ(b.window.messages.size(), c.frame.empty() ? 1u : 0u);
  EXPECT_EQ(b.w.InputText.Visible, c.frame.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Frames, EditionQmWrite,
    testing::Values(
        // -300: magnitude + 32768 = 812C, low byte first.
        WriteCase{"SignMagnitudeWord", 0, 3, "-300", "@01W200102C811D\r"},
        // 12.34 times 10^2 (row 6 holds the decimals of row 4) = 1234 = 04D2.
        WriteCase{"DecimalsFromTheirRow", 0, 4, "12.34", "@01W20012D20415\r"},
        WriteCase{"BelowOneIsZeroFloat", 5, 5, "0.5", "@01W40014000000000463\r"},
        WriteCase{"CustomFloat", 0, 5, "1.5", "@01W4001401C0000015\r"},
        WriteCase{"NotANumber", 0, 3, "abc", ""},
        WriteCase{"WordOutOfRange", 0, 3, "40000", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Modbus-RTU and the recorder ---------------------------------------------

void FillModbusGrid(protocol::CommConnect& w, std::initializer_list<EditionRow> rows) {
  FillEditionGrid(w, rows, 6);
  for (int r = 1; r < 6; ++r) w.Grid.SetTextMatrix(r, w.Columns.name, "标题");
}

struct RtuCase {
  const char* name;
  int option;
  protocol::PollCommand command;
  const char* dataNub;
  std::string frame;  // frame text; "stale": unchanged
  protocol::PollCommand commandAfter;
};
void PrintTo(const RtuCase& c, std::ostream* os) { *os << c.name; }

class EditionRtuRequest : public testing::TestWithParam<RtuCase> {};

TEST_P(EditionRtuRequest, BuildsTheFrame) {
  const auto& c = GetParam();
  EditionBench b(c.option);
  FillModbusGrid(b.w, {{"流量", "4123", "R"}, {"温度", "2124", "R"}});
  b.w.CommandCode = c.command;
  b.w.CurrentRow = 3;  // below the parameter rows: starts at row 6
  b.w.ConDataNub = c.dataNub;
  b.w.RequestText = " 53";
  protocol::BuildRequestFor(b.w);
  EXPECT_EQ(b.w.RequestText, c.frame == "stale" ? " 53" : c.frame);
  EXPECT_EQ(b.w.CommandCode, c.commandAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, EditionRtuRequest,
    testing::Values(RtuCase{"TwoRegisters", 1, 10, "5", " 01 03 01 23 00 02 34 3D", 10},
                    RtuCase{"RecorderOneRegister", 3, 10, "5", " 01 03 01 23 00 01 74 3C", 10},
                    RtuCase{"Block", 1, 60, "5", " 01 03 01 23 00 02 34 3D", 60},
                    RtuCase{"RecorderBlockOfInputs", 3, 60, "5", " 01 04 01 23 00 02 81 FD", 60},
                    RtuCase{"BlockLimitedByDataNub", 3, 60, "1", " 01 04 01 23 00 02 81 FD", 60},
                    RtuCase{"NoBoardQuery", 1, 80, "5", "stale", 80},
                    RtuCase{"WaitingWrite", 1, WriteWaiting(60), "5", "stale", 60}),
    [](const auto& info) { return std::string(info.param.name); });

struct RtuWriteCase {
  const char* name;
  const char* address;
  const char* decimals;
  const char* typed;
  std::string frame;  // empty: refused
};
void PrintTo(const RtuWriteCase& c, std::ostream* os) { *os << c.name; }

class EditionRtuWrite : public testing::TestWithParam<RtuWriteCase> {};

TEST_P(EditionRtuWrite, SendsOneRegisterOrTheCustomFloat) {
  const auto& c = GetParam();
  EditionBench b(1);
  FillModbusGrid(b.w, {{"参数", c.address, "RW", c.decimals}, {"小数点", "1020", "R"}});
  b.w.Grid.SetTextMatrix(7, b.w.Columns.computed, "1");
  b.w.Grid.SetRow(6);
  b.w.InputText = {c.typed, true};
  b.w.RequestText = " 53";
  ASSERT_TRUE(protocol::BuildWriteFor(b.w));
  EXPECT_EQ(b.w.RequestText, c.frame);
  EXPECT_EQ(b.window.messages.size(), c.frame.empty() ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, EditionRtuWrite,
    testing::Values(RtuWriteCase{"Word", "2010", "0", "100", " 01 06 00 10 00 64 89 E4"},
                    RtuWriteCase{"NegativeWordTwosComplement", "2010", "0", "-1", " 01 06 00 10 FF FF 89 BF"},
                    RtuWriteCase{"ScaledByDecimalsRow", "2010", "020", "123.4", " 01 06 00 10 04 D2 0A 92"},
                    RtuWriteCase{"ByteRowStillOneRegister", "1018", "0", "255", " 01 06 00 18 00 FF 49 8D"},
                    RtuWriteCase{"FourBytesCustomFloat", "4010", "0", "1.5", " 01 06 00 10 01 C0 00 00 27 C4"},
                    RtuWriteCase{"ByteOutOfRange", "1018", "0", "256", ""},
                    RtuWriteCase{"WordOutOfRange", "2010", "0", "70000", ""},
                    RtuWriteCase{"NotANumber", "2010", "0", "1,5", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Modbus-ASCII --------------------------------------------------------------

struct AsciiCase {
  const char* name;
  const char* typeCode;
  int command;
  std::string frame;  // characters
};
void PrintTo(const AsciiCase& c, std::ostream* os) { *os << c.name; }

class EditionAsciiRequest : public testing::TestWithParam<AsciiCase> {};

TEST_P(EditionAsciiRequest, PicksTheVariantByTypeCode) {
  const auto& c = GetParam();
  EditionBench b(2);
  // 4 + 2 + 2 bytes on registers 10, 12, 13; a fourth row further on.
  FillModbusGrid(b.w, {{"A", "4010", "R"}, {"B", "2012", "R"}, {"C", "2013", "R"}, {"D", "2020", "R"}});
  b.w.MeterTypeCode = c.typeCode;
  b.w.CommandCode = c.command;
  b.w.ConDataNub = "10";
  protocol::BuildRequestFor(b.w);
  EXPECT_EQ(b.w.RequestText, Frame(c.frame));
}

INSTANTIATE_TEST_SUITE_P(
    Frames, EditionAsciiRequest,
    testing::Values(
        AsciiCase{"StandardTwoRegisters", "303", 10, ":010300100002EA\r\n"},
        // 2 + 1 + 1 registers: each row taken counts its own width, so the
        // block covers every register of the rows it decodes.
        AsciiCase{"StandardBlock", "303", 60, ":010300100004E8\r\n"},
        // A fifth of the width 4, rounded: 1; check characters the plain sum
        // of "01031001" = 0x186.
        AsciiCase{"SecondVariant", "313", 10, ":0103100186\r\n"},
        AsciiCase{"EmptyTypeCodeIsTheFirst", "", 10, ":010300100002EA\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Counts of grids of their own.
TEST(EditionAsciiRequest, CountsByTheVariantsRule) {
  struct Case {
    const char* name;
    std::initializer_list<EditionRow> rows;
    const char* typeCode;
    int command;
    std::string frame;  // characters
  };
  const Case cases[] = {
      // A word at 100 and a long word at 101: 1 + 2 registers. Adding the
      // width of the row before instead (1 + 1) would leave the long word's
      // second register unread. LRC: 0x100 - (01 + 03 + 01 + 00 + 00 + 03) = F8.
      {"StandardBlockCountsEveryRowTaken", {{"A", "2100", "R"}, {"B", "4101", "R"}}, "303", 60,
       ":010301000003F8\r\n"},
      // Fifths of a row's width: a word row (2 / 5, rounded) asks for a
      // count of 0, which its meters answer with the word. Check
      // characters: the sum of "01032300" = 0x189.
      {"SecondVariantWordRowCountZero", {{"A", "2123", "R"}}, "313", 10, ":0103230089\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditionBench b(2);
    FillModbusGrid(b.w, c.rows);
    b.w.MeterTypeCode = c.typeCode;
    b.w.CommandCode = c.command;
    protocol::BuildRequestFor(b.w);
    EXPECT_EQ(b.w.RequestText, Frame(c.frame));
  }
}

TEST(EditionAsciiWrite, RatioTakesTwoWritesOfTheSameRowAndValue) {
  EditionBench b(2);
  FillModbusGrid(b.w, {{"电流变比", "4020", "RW"}, {"参数", "2030", "RW"}});
  const auto write = [&](int row, const char* typed) {
    b.w.Grid.SetRow(row);
    b.w.InputText = {typed, true};
    protocol::BuildWriteFor(b.w);
    return b.w.RequestText;
  };
  // 22136 = 5678 hex: digits 5-6 of its eight to register 20, 7-8 to 21;
  // CR LF ends the frame as it ends the reads.
  EXPECT_EQ(write(6, "22136"), Frame(":01060020005683\r\n"));
  ASSERT_EQ(b.window.messages.size(), 1u);
  EXPECT_EQ(b.window.messages[0], "由于 电流变比 参数占用了4个字节的地址,所以请再操作一次,修改方可完成！");
  EXPECT_EQ(write(6, "22136"), Frame(":01060021007860\r\n"));
  EXPECT_EQ(write(6, "22136"), Frame(":01060020005683\r\n"));
  EXPECT_EQ(b.window.messages.size(), 2u);
  EXPECT_EQ(b.w.CommandCode, protocol::PollCommand(60));

  // A write in between drops the waiting half: the ratio starts again.
  write(7, "123");
  EXPECT_EQ(write(6, "22136"), Frame(":01060020005683\r\n"));
  EXPECT_EQ(b.window.messages.size(), 3u);
  // Another value is a new first half, not the stale second one.
  EXPECT_EQ(write(6, "123"), Frame(":010600200000D9\r\n"));
  EXPECT_EQ(b.window.messages.size(), 4u);
}

// --- OKTAV, addresses, rows, end rules -------------------------------------------

TEST(EditionOktavRequest, AsksTheRowAndEmptiesItsComputedValue) {
  EditionBench b(4);
  FillEditionGrid(b.w, {{"参数", "2105", "R"}}, 10);
  b.w.Grid.SetTextMatrix(10, b.w.Columns.computed, "old");
  b.w.Grid.SetTextMatrix(10, b.w.Columns.readValue, "kept");
  b.w.CommandCode = 50;
  b.w.CurrentRow = 3;
  protocol::BuildRequestFor(b.w);
  // Check word: meter 1 + 256 x 05 + 52 hex = 0553, low byte first.
  EXPECT_EQ(b.w.RequestText, " 81 81 52 05 00 00 53 05");
  EXPECT_EQ(At(b.w, 10, b.w.Columns.computed), "");
  EXPECT_EQ(At(b.w, 10, b.w.Columns.readValue), "kept");
}

// Rows 6 to 9 take every reply's fixed values; a meter whose rows end there
// has no parameter to ask for, and the user is told why nothing goes out.
TEST(EditionOktavRequest, MeterWithoutRowTenIsToldWhy) {
  EditionBench b(4);
  FillEditionGrid(b.w, {{"A", "2101", "R"}, {"B", "2102", "R"}, {"C", "2103", "R"}});
  b.w.Grid.SetRows(13);
  b.w.CommandCode = 50;
  b.w.RequestText = " 81 81 52 05 00 00 53 05";
  protocol::BuildRequestFor(b.w);
  EXPECT_EQ(b.w.RequestText, "");
  EXPECT_EQ(b.window.messages, std::vector<std::string>{std::string(kNoOktavParameterMessage)});
}

TEST(EditionAddress, IsEncodedByOption) {
  struct Case {
    int option;
    const char* address;
    const char* code;
  };
  for (const auto& c : {Case{0, "1", " 30 31"}, Case{5, "26", " 31 41"}, Case{1, "1", "01"}, Case{2, "26", "1A"},
                        Case{3, "200", "C8"}, Case{4, "1", " 81 81"}, Case{4, "200", " 81 81"},
                        Case{6, "5", "kept"}, Case{7, "5", "kept"}}) {
    SCOPED_TRACE(testing::Message() << c.option << " " << c.address);
    EditionBench b(c.option);
    b.w.AddressCode = "kept";
    b.UseOption(c.option, c.address);
    EXPECT_EQ(b.w.AddressCode, c.code);
  }
}

TEST(EditionNextReadRow, ScansFromTheFirstParameterRowAndTakesAddressZero) {
  EditionBench b(0);
  FillEditionGrid(b.w, {{"A", "2001", "D"}, {"B", "3000", "RW"}, {"C", "2010", "S"}, {"D", "2012", "W"}});
  for (auto [first, from, to] : {std::tuple{2, 4, 2}, {3, 1, 3}, {2, 9, 2}}) {
    b.w.FirstParamRow = first;
    b.w.CurrentRow = from;
    FindNextReadRow(b.w);
    EXPECT_EQ(b.w.CurrentRow, to);
  }
  // No readable row: CurrentRow stays (past the end it first goes back).
  b.w.FirstParamRow = 4;
  b.w.CurrentRow = 9;
  FindNextReadRow(b.w);
  EXPECT_EQ(b.w.CurrentRow, 4);
  // Other options leave it alone.
  b.UseOption(1);
  b.w.CurrentRow = 9;
  FindNextReadRow(b.w);
  EXPECT_EQ(b.w.CurrentRow, 9);
}

TEST(EditionReplyEnd, ByOption) {
  struct Case {
    const char* name;
    int option;
    std::string reply;
    bool complete;
    bool lineFeed;
  };
  const std::string nineBytes = " 01 03 04 00 00 00 64 FA 18";
  for (const auto& c : {
           Case{"QmCr", 0, Frame("@01RD17\r"), true, false},
           Case{"QmLf", 5, Frame("@01RR0405\n"), true, true},
           Case{"QmNoEndYet", 0, Frame("@01RD17"), false, false},
           Case{"RtuByteCount", 1, nineBytes, true, false},
           Case{"RtuByteCountShort", 3, nineBytes.substr(0, 24), false, false},
           Case{"RtuOtherCount", 1, " 01 03 02 00 00 00 64 FA 18", false, false},
           Case{"RtuWriteEchoAtEightBytes", 1, " 01 06 00 10 00 64 89 E4", true, false},
           // Its third byte 00 is no byte count: five bytes are not the echo.
           Case{"RtuWriteEchoNotAtFive", 1, " 01 06 00 10 00", false, false},
           Case{"RtuErrorAnswer", 1, " 01 83 02 C0 F1", true, false},
           Case{"AsciiLf", 2, Frame(":0103020064\r\n"), true, false},
           Case{"AsciiCrOnly", 2, Frame(":0103020064\r"), false, false},
           Case{"AsciiWriteEcho", 2, Frame(":01060020005683\r\n"), true, false},
           Case{"Oktav29Characters", 4, std::string(29, ' '), false, false},
           Case{"Oktav30Characters", 4, " 01 02 03 04 05 06 07 08 09 0A", true, false},
           Case{"SpareNever", 6, Frame("@01RD17\r"), false, false},
       }) {
    SCOPED_TRACE(c.name);
    const auto end = FlowEditionProtocolTable().FindReplyEnd(c.option, c.reply, "");
    EXPECT_EQ(end.complete, c.complete);
    EXPECT_EQ(end.lineFeed, c.lineFeed);
  }
}

}  // namespace
}  // namespace testsupport
