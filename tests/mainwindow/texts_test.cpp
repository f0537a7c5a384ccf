// Pure pieces of the cycle: end-of-reply rules, statistics and other texts,
// the Rich Text log, port and stored-settings texts.
#include <array>
#include <gtest/gtest.h>

#include "cycletexts.h"
#include "mainwindow/seriallink.h"
#include "mainwindow/storedsettings.h"
#include "protocol/hexframe.h"
#include "protocol/protocoltable.h"
#include "richtext.h"

namespace cycletest {
namespace {

// Each code's rule, as its row of the protocol table gives it.
protocol::ReplyEnd FindReplyEnd(int code, std::string_view reply, std::string_view request,
                                std::size_t judgedBytes = 0) {
  // Every code goes through the shared main table, so each gets the rule of its own row;
  // judgedBytes says how many leading bytes are already known to hold no end, and the default of 0
  // claims none.
  return protocol::MainProtocolTable().FindReplyEnd(code, reply, request, judgedBytes);
}

// One reply to judge. Reply and request are frame text of three characters per byte (" 01"), which
// is why the prefix loops below step by 3. complete and lineFeed are the verdict the rule must
// give for the whole reply.
struct EndCase {
  const char* name;
  int protocol;
  std::string reply;  // frame text
  std::string request;
  bool complete;
  bool lineFeed;
};
// Lets gtest print a failing case by its name rather than as raw bytes.
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class EndRule : public testing::TestWithParam<EndCase> {};

// Each reply is judged whole or not; a whole one is not whole at any shorter
// prefix.
TEST_P(EndRule, JudgesTheReplyAndEveryPrefix) {
  const auto& c = GetParam();
  const auto end = FindReplyEnd(c.protocol, c.reply, c.request);
  EXPECT_EQ(end.complete, c.complete);
  EXPECT_EQ(end.lineFeed, c.lineFeed);
  // Told that its first k bytes hold no end (k up to the first prefix that
  // is whole), a rule judges alike.
  for (std::size_t k = 0; 3 * k <= c.reply.size(); ++k) {
    // Past the first whole prefix, the claim that the first k bytes hold no end would be false, so
    // the loop stops there. For RtuByteCount (9 bytes, 27 characters), k runs from 0 to 8 and the
    // loop breaks at 9, where the prefix is the whole reply.
    if (k > 0 && FindReplyEnd(c.protocol, c.reply.substr(0, 3 * k), c.request).complete) break;
    const auto told = FindReplyEnd(c.protocol, c.reply, c.request, k);
    EXPECT_EQ(told.complete, end.complete) << k << " bytes judged";
    EXPECT_EQ(told.lineFeed, end.lineFeed) << k << " bytes judged";
  }
  // An incomplete reply has no shortest whole prefix to check.
  if (!c.complete) return;
  // The prefixes run from 1 byte up to one byte short of the reply: for the 9-byte RtuByteCount,
  // the prefixes of 1 to 8 bytes must all be judged not whole.
  for (std::size_t n = 0; n + 3 <= c.reply.size() - 3; n += 3)
    EXPECT_FALSE(FindReplyEnd(c.protocol, c.reply.substr(0, n + 3), c.request).complete)
        << "prefix of " << (n + 3) / 3 << " bytes";
}

// A function-06 write frame that serves as the request of the echo cases. Under code 31 an
// identical echo is whole; under 34 one that differs in its data is not.
const std::string kWrite06 = " 01 06 00 10 04 D2 0A 92";

// The last argument names each instance after its case, so a failure reads as, for example,
// JudgesTheReplyAndEveryPrefix/RtuLoopback.
INSTANTIATE_TEST_SUITE_P(
    Protocols, EndRule,
    testing::Values(
        EndCase{"QmCarriageReturn", 11, protocol::HexByteText("@01RD17\r"), "", true, false},
        EndCase{"QmLineFeed", 13, protocol::HexByteText("@01RR7A\n"), "", true, true},
        EndCase{"QmSumWithoutEnd", 12, protocol::HexByteText("@01RDD204"), "", false, false},
        // "0D" inside a group pair ("30 D0") is no carriage return.
        EndCase{"QmDigitsLookingLikeCr", 11, " 40 30 D0 31", "", false, false},
        EndCase{"AsciiLineFeed", 21, protocol::HexByteText(":010302D20428\r\n"), "", true, false},
        EndCase{"AsciiCarriageReturnOnly", 22, protocol::HexByteText(":010302D20428\r"), "", false, false},
        // A write's echo: LRC 7B = -(01+06+01+00+00+7D) mod 256.
        EndCase{"AsciiWriteEcho", 21, protocol::HexByteText(":01060100007D7B\r\n"),
                protocol::HexByteText(":01060100007D7B\r\n"), true, false},
        // 01 03 04 + 4 data bytes + CRC: whole at the ninth byte.
        EndCase{"RtuByteCount", 31, " 01 03 04 00 01 00 02 2A 32", "", true, false},
        EndCase{"RtuByteCountEightOnly", 33, " 01 04 04 00 01 00 02 2A", "", false, false},
        EndCase{"RtuWriteEcho", 31, kWrite06, kWrite06, true, false},
        EndCase{"RtuWriteEchoDiffers", 34, " 01 06 00 10 04 D3 CB 52", kWrite06, false, false},
        EndCase{"RtuWriteThirdByte03", 35, " 01 06 03 10 04 D3 CB 52", kWrite06, true, false},
        // 01 10 00 10 00 02 and CRC 40 0D: the register's high byte 00 is no
        // byte count, so five bytes are no reply.
        EndCase{"RtuMultiWriteConfirmation", 35, " 01 10 00 10 00 02 40 0D", "", true, false},
        EndCase{"RtuBoardType", 34, " 01 09 00 00 00 00 11 22", "", true, false},
        EndCase{"RtuLoopback", 51, " 01 08 00 10 12 34 56", "", true, false},
        EndCase{"RtuException83", 31, " 01 83 02 C0 F1", "", true, false},
        EndCase{"RtuException90", 35, " 01 90 02 CD C1", "", true, false},
        EndCase{"RtuSixBytesOfException", 31, " 01 83 02 C0 F1 00", "", false, false},
        EndCase{"OktavTenBytes", 41, " 81 81 52 10 00 00 00 00 12 34", "", true, false},
        EndCase{"OktavNineBytes", 41, " 81 81 52 10 00 00 00 00 12", "", false, false},
        EndCase{"Hvt512cSixtyFour", 42, [] { std::string s; for (int i = 0; i < 64; ++i) s += " 11"; return s; }(), "", true, false},
        EndCase{"Hvt512cSixtyThree", 42, [] { std::string s; for (int i = 0; i < 63; ++i) s += " 11"; return s; }(), "", false, false},
        EndCase{"Code23Never", 23, protocol::HexByteText(":010302D20428\r\n"), "", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The pane of a failed save keeps its newest lines within its room, the
// newest entry whole.
TEST(LogPaneRoom, KeepsTheNewestLines) {
  // Each entry ends in a blank line (\r\n\r\n), and the pane holds the newest entry on top, with
  // e3 first.
  const std::string e3 = "第 3 次 head\r\nreply three\r\n\r\n";
  const std::string e2 = "第 2 次 head\r\nreply two\r\n\r\n";
  const std::string e1 = "第 1 次 head\r\nreply one\r\n\r\n";
  const std::string pane = e3 + e2 + e1;
  struct Case {
    const char* name;
    std::size_t most;
    std::string kept;
  };
  // The room counts UTF-8 bytes. "第 2 次 head\r\n" is 3+1+1+1+3+5+2 = 16 bytes, so e3.size() + 16
  // holds exactly that one line of e2. Three bytes past e3 + e2 make no whole line of e1, so
  // nothing of e1 stays.
  for (const auto& c : {Case{"Room for all", pane.size(), pane},
                        Case{"Two entries", (e3 + e2).size(), e3 + e2},
                        Case{"Into the oldest's first line", (e3 + e2).size() + 3, e3 + e2},
                        Case{"A line of the second", e3.size() + 16, e3 + "第 2 次 head\r\n"},
                        Case{"Newest alone is longer", 5, e3}}) {
    SCOPED_TRACE(c.name);
    std::string text = pane;
    mainwindow::KeepNewestLogEntries(text, c.most);
    EXPECT_EQ(text, c.kept);
  }
}

// The entries of a failed save make way at the next failed one: only the
// marked bottom goes, and only while it still stands where it was marked.
TEST(LogPaneMark, DropsTheMarkedBottomOnly) {
  // The pane as it stood when a save failed: the failure notice on top of the entries it could not
  // save.
  const std::string failed = "自动保存通讯记录失败: a.rtf\r\n\r\n";
  const std::string e1 = "第 1 次 head\r\nreply one\r\n\r\n";
  const std::string e2 = "第 2 次 head\r\nreply two\r\n\r\n";
  const std::string e3 = "第 3 次 head\r\nreply three\r\n\r\n";
  // The mark's byte count is that whole pane's length. The cases below show that more than the
  // length is compared, since a longer pane whose bottom holds other entries keeps them.
  const auto mark = mainwindow::MarkLogPane(failed + e1);
  EXPECT_EQ(mark.bytes, (failed + e1).size());
  struct Case {
    const char* name;
    std::string pane;
    std::string kept;
  };
  // The marked text is removed only while it is still the bottom of the pane. New entries above it
  // stay, and a pane that was refilled, emptied or cut at its bottom is left alone.
  for (const auto& c : {Case{"Entries on top", e3 + e2 + failed + e1, e3 + e2},
                        Case{"Nothing new", failed + e1, ""},
                        Case{"Emptied and refilled", e3 + e2, e3 + e2},
                        Case{"Emptied and refilled past the mark's length", e3 + e2 + e3 + e2, e3 + e2 + e3 + e2},
                        Case{"Cut at the bottom", e3 + e2 + failed, e3 + e2 + failed},
                        Case{"Emptied", "", ""}}) {
    SCOPED_TRACE(c.name);
    std::string pane = c.pane;
    mainwindow::DropMarkedLogEntries(pane, mark);
    EXPECT_EQ(pane, c.kept);
  }
  // A mark taken of an empty pane removes nothing from any later pane.
  std::string pane = e2 + e1;
  mainwindow::DropMarkedLogEntries(pane, mainwindow::MarkLogPane(""));
  EXPECT_EQ(pane, e2 + e1) << "an empty pane marks nothing";
}

// The rate is (incomplete + check errors + no reply) / total, with the total as the first field.
// For example, {200, 3, 1, 2} gives 6 / 200 = 3.00 %, and a total of 0 gives no rate at all
// instead of a division.
TEST(Statistics, LinesAndRate) {
  struct Case {
    mainwindow::ExchangeCounts counts;
    std::string rate;  // empty: no rate
  };
  // Rounding to two places: 1 / 1600 = 0.0625 % becomes 0.06, and 1 / 160000 becomes 0.00. 1 / 800
  // = 0.125 % lands exactly on a half and goes up to 0.13.
  for (const auto& c : {Case{{200, 3, 1, 2}, "3.00 %"},
                        Case{{0, 0, 0, 0}, ""},
                        Case{{3, 1, 0, 0}, "33.33 %"},
                        Case{{3, 0, 2, 0}, "66.67 %"},
                        // 0.125 exactly: a half goes away from zero.
                        Case{{800, 0, 0, 1}, "0.13 %"},
                        Case{{1600, 0, 0, 1}, "0.06 %"},
                        Case{{160000, 1, 0, 0}, "0.00 %"},
                        Case{{5, 2, 2, 1}, "100.00 %"}}) {
    std::array<std::string, 3> lines;
    // The third line, filled through a pointer, is the total line and the error line joined by
    // nine spaces.
    mainwindow::WriteStatisticsLines(c.counts, lines[0], lines[1], &lines[2]);
    const auto& k = c.counts;
    const std::string errors = "数据不完整 " + std::to_string(k.incomplete) + " 次;校验出错 " +
                               std::to_string(k.checkErrors) + " 次;无应答 " + std::to_string(k.noReply) +
                               " 次; 错误率 " + c.rate;
    EXPECT_EQ(lines[0], errors);
    EXPECT_EQ(lines[1], "总计通讯: " + std::to_string(k.total) + " 次");
    EXPECT_EQ(lines[2], lines[1] + "         " + lines[0]);
  }
}

// ClockText pads the year to four digits (987 becomes 0987). The record file name uses a two-digit
// year, so 2024-03-07 09:05:04 gives 240307090504.
TEST(CycleTexts, DatesPortAndSearch) {
  const QDateTime t(QDate(2024, 3, 7), QTime(9, 5, 4));
  EXPECT_EQ(mainwindow::ClockText(t), "2024年03月07日  09:05:04");
  EXPECT_EQ(mainwindow::ClockText(QDateTime(QDate(987, 12, 31), QTime(23, 59, 59))), "0987年12月31日  23:59:59");
  EXPECT_EQ(mainwindow::CommRecordFileName(t), "记录240307090504.rtf");
  // An error entry is the time-stamp line, then the entry, eight spaces and the port settings,
  // then a blank line.
  EXPECT_EQ(mainwindow::ErrorRecordEntry(t, "第 1 次\r\n校验错误", "9600,N,8,1"),
            "2024-03-07 09:05:04\r\n第 1 次\r\n校验错误        串口设置: 9600,N,8,1\r\n\r\n");
  // The parity letter is shown upper-cased (e becomes E). The search hit line keeps only the baud
  // rate from the settings, under a row of 78 asterisks.
  EXPECT_EQ(mainwindow::PortStatusText("COM3", "19200,e,7,2", true), "串口设置:  COM3  19200,E,7,2   状态:  开启");
  EXPECT_EQ(mainwindow::SearchHitLines("5", "9600,N,8,1"),
            std::string(78, '*') + "\r\n仪表搜索,接收到数据,此时仪表地址: 5      波特率: 9600");
  EXPECT_EQ(mainwindow::SearchSummary(2, 75), "搜索结束！总计搜索到 2 台仪表！耗时 75 秒");
}

TEST(RichText, EscapesAndParagraphs) {
  const std::string rtf = mainwindow::RichTextOf("第 1 次 {a}\\b\r\n收到:");
  EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
  // 第 is U+7B2C (31532), 收 U+6536 (25910), 到 U+5230 (21040).
  EXPECT_NE(rtf.find("\\u31532? 1 \\u27425? \\{a\\}\\\\b\\par\r\n\\u25910?\\u21040?:"), std::string::npos) << rtf;
  // Beyond U+7FFF the number is written as a signed 16-bit value.
  EXPECT_NE(mainwindow::RichTextOf("\xEF\xBC\x81").find("\\u-255?"), std::string::npos);  // U+FF01
  // The document ends with a line break, and the two high bytes 0x80 and 0xFF are absent from it.
  EXPECT_EQ(rtf.back(), '\n');
  EXPECT_EQ(rtf.find_first_of("\x80\xFF"), std::string::npos);
}

// Blanks around fields are dropped and parity is upper-cased, so " 19200 ,e, 7 ,1.5" reads as
// 19200,E,7,1.5. Parity X, 9 data bits, 3 stop bits, a baud of 0, a missing field or a non-numeric
// baud give no settings.
TEST(PortTexts, SettingsAndDevices) {
  struct Case {
    std::string text;
    std::optional<std::string> canonical;
  };
  for (const auto& c : {Case{"9600,N,8,1", "9600,N,8,1"}, Case{" 19200 ,e, 7 ,1.5", "19200,E,7,1.5"},
                        Case{"1200,O,4,2", "1200,O,4,2"}, Case{"9600,X,8,1", std::nullopt},
                        Case{"9600,N,9,1", std::nullopt}, Case{"9600,N,8,3", std::nullopt},
                        Case{"0,N,8,1", std::nullopt}, Case{"9600,N,8", std::nullopt},
                        Case{"fast,N,8,1", std::nullopt}}) {
    SCOPED_TRACE(c.text);
    const auto parsed = mainwindow::ParsePortSettings(c.text);
    EXPECT_EQ(parsed ? std::optional(mainwindow::PortSettingsText(*parsed)) : std::nullopt, c.canonical);
  }
  using mainwindow::PortDevice;
  // COMn maps to the prefix followed by n - 1, after trimming and in any letter case (COM16
  // becomes /dev/ttyUSB15). A path is kept as it is, and COM0 or a name without COM gives none.
  EXPECT_EQ(PortDevice("COM1", "/dev/ttyS"), "/dev/ttyS0");
  EXPECT_EQ(PortDevice(" com16 ", "/dev/ttyUSB"), "/dev/ttyUSB15");
  EXPECT_EQ(PortDevice("/dev/pts/3", "/dev/ttyS"), "/dev/pts/3");
  EXPECT_EQ(PortDevice("COM0", "/dev/ttyS"), std::nullopt);
  EXPECT_EQ(PortDevice("串口1", "/dev/ttyS"), std::nullopt);
  EXPECT_EQ(mainwindow::NormalisedPortName("com3"), "COM3");
}

TEST(StoredTexts, SoftSettingsAndPortBoxes) {
  // The text holds six blank-separated fields in order: delay, meter address, data count, protocol
  // index, meter index and database flag. The text written back equals the text read.
  auto s = mainwindow::ParseSoftSettings("500 12 4 2 5 0");
  EXPECT_EQ(s.delayTime, "500");
  EXPECT_EQ(s.meterAddr, "12");
  EXPECT_EQ(s.dataNub, "4");
  EXPECT_EQ(s.protocolIndex, 2);
  EXPECT_EQ(s.meterIndex, 5);
  EXPECT_EQ(s.databaseFlag, 0);
  EXPECT_EQ(mainwindow::SoftSettingsText(s), "500 12 4 2 5 0");
  // Missing fields leave the text fields empty and the index fields unset.
  s = mainwindow::ParseSoftSettings("1000 1");
  EXPECT_EQ(s.dataNub, "");
  EXPECT_EQ(s.protocolIndex, std::nullopt);

  // FillPortBoxes replaces every box from the settings text and the port name, showing parity E as
  // 偶校验. Reading the boxes back trims them and maps 无校验 to N and 奇校验 to O; a parity text it does
  // not know gives none.
  mainwindow::PortBoxes boxes{"COM1", "1200 ", "8", "无校验 ", "1"};
  mainwindow::FillPortBoxes(boxes, "19200,E,7,1.5", "COM3");
  EXPECT_EQ(boxes, (mainwindow::PortBoxes{"COM3", "19200", "7", "偶校验", "1.5"}));
  EXPECT_EQ(mainwindow::PortBoxesSettings({"COM1", "1200 ", "8", "无校验 ", "1"}), "1200,N,8,1");
  EXPECT_EQ(mainwindow::PortBoxesSettings({"COM1", "9600", "8", "校验", "1"}), std::nullopt);
  EXPECT_EQ(mainwindow::PortBoxesSettings({"COM1", "9600", "8", "奇校验", "1.5"}), "9600,O,8,1.5");
}

// The step follows the delay's decade, and a power of ten itself stays with the lower step: 10
// steps by 1, 100 by 10, 110 by 100 and 29500 by 10000. Empty text and 123456 fall back to the
// given 42, while abcd gets 1000.
TEST(StoredTexts, DelaySpinnerStep) {
  struct Case {
    std::string delay;
    int step;
  };
  for (const auto& c : {Case{"7", 1}, Case{"10", 1}, Case{"50", 10}, Case{"100", 10}, Case{"110", 100},
                        Case{"1000", 100}, Case{"1500", 1000}, Case{"10000", 1000}, Case{"29500", 10000},
                        Case{"abcd", 1000}, Case{"", 42}, Case{"123456", 42}}) {
    SCOPED_TRACE(c.delay);
    EXPECT_EQ(mainwindow::DelaySpinnerStep(c.delay, 42), c.step);
  }
}

}  // namespace
}  // namespace cycletest
