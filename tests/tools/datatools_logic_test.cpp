// The tools window's behaviour through its logic: tool modes, input tests,
// padding, check codes, the input tidying and the byte conversions.
#include "tools/datatools_logic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recordedmessages.h"

namespace tools {
namespace {

// The catalogue's protocol list, plus the two rows a list may hold for the
// CRC-16 and the recorder check code.
const std::vector<ProtocolOption> kProtocols = {
    {"QM仪表协议", 11},         {"QM仪表协议-定制累加和", 12}, {"ModBus-Ascii协议", 21},
    {"ModBus-Ascii协议-定制01", 22}, {"ModBus-Ascii协议-定制02", 23}, {"ModBus-RTU协议", 31},
    {"CRC-16", 2},              {"无纸记录仪", 3},
    {"QM仪表协议-定制异或和", 13}, {"ModBus-RTU协议-定制01", 32}, {"ModBus-RTU协议-KD300记录仪", 33},
    {"QM特殊仪表协议-OKTAV", 41}, {"ModBus-RTU协议-T50L", 51},
};

// Gives the row index in kProtocols that holds `code`, which is the button index DataCrcMode_Click
// takes; for example, 31 gives 5. Gives -1 when no row has the code.
int OptionOf(int code) {
  for (std::size_t i = 0; i < kProtocols.size(); ++i)
    if (kProtocols[i].code == code) return static_cast<int>(i);
  return -1;
}

const std::string kOutOfRange = "输入的数值超出范围,无法完成数据转换！";
const std::string kNotANumber = "输入的数据不是有效的数值,无法完成数据转换！";
const std::string kIllegalFrame = "对不起，数据串中含有非法字符,无法完成数据转换！";
const std::string kIllegalCheck = "对不起，数据串中含有非法字符,无法完成校验！";
const std::string kKept = "(kept)";

// One computation: `mode` goes to OutMode_Click, `code` is chosen through OptionOf, and `input` is
// typed before Compute.
struct ComputeCase {
  const char* name;
  int mode;
  int code;
  std::string input;
  std::string inputAfter;   // the input box afterwards (padding)
  std::string result;       // kKept: the earlier result stays
  std::string explanation;  // its beginning; kKept: the earlier text stays; "" must be empty
  std::string message;      // "" for none
  // When false, the character view (1) is chosen instead of the hex view. Only the CRC-16 of "AB"
  // uses it, so the input is taken as characters.
  bool hexView = true;
};

TEST(DataToolsCompute, ModesTable) {
  // These texts are expected beginnings of explanations and are compared by prefix.
  const std::string customTitle = "具体数值转换成自定义浮点数的计算过程\r\n\r\n第一步";
  const std::string decodeTitle = "自定义浮点数转换成具体数值的计算过程\r\n\r\n";
  const std::string swappedTitle = "双字节(原码)转换成数值\r\n\r\n第一步: 高低位对调";
  // The cases show the padding rules: mode 1 pads to 8 digits, mode 3 pads a short code to 4, and
  // mode 6 pads to 16. They show that codes 23, 41 and 51 hand the input back unchanged in modes 2
  // and 3. They also show that mode 7 leaves the explanation as it was.
  const ComputeCase cases[] = {
      {"value to custom float", 0, 11, "50", "50", "06C80000", customTitle, ""},
      {"value to custom float, negative", 0, 11, "-0.3", "-0.3", "C1999999", customTitle, ""},
      {"value to custom float, not a number", 0, 11, "5O", "5O", "", "",
       std::string(kNeedDecimalMessage)},
      {"value to custom float, below 2^-64", 0, 11, "1E-20", "1E-20", "", "", kOutOfRange},
      {"value to custom float, 2^63", 0, 11, "9223372036854775808", "9223372036854775808", "", "",
       kOutOfRange},
      {"custom float to value, two digits padded", 1, 11, "41", "00000041", "3.87430191040039E-06",
       decodeTitle + "第一步: 将数据 00000041 分解", ""},
      {"custom float to value", 1, 11, "C1999999", "C1999999", "-0.299999982118607", decodeTitle, ""},
      {"custom float to value, nine digits", 1, 11, "418000000", "418000000", "", "",
       std::string(kNeedHex8Message)},
      {"custom float to value, not hex", 1, 11, "4180000G", "4180000G", "", "",
       std::string(kNeedHex8Message)},
      {"value to code, QM sign/magnitude", 2, 11, "-1", "-1", "0180",
       swappedTitle + ",即   0180 ---> 8001", ""},
      {"value to code, QM additive sum", 2, 12, "4660", "4660", "3412", swappedTitle, ""},
      {"value to code, Modbus two's complement", 2, 21, "-2", "-2", "FFFE", "", ""},
      {"value to code, RTU", 2, 31, "255", "255", "00FF", "", ""},
      {"value to code, BCD", 2, 22, "12.5", "12.5", "0100000125", "", ""},
      {"value to code, no coding for 23", 2, 23, "12.5", "12.5", "12.5", "", ""},
      {"value to code, QM XOR sum", 2, 13, "-1", "-1", "0180", swappedTitle + ",即   0180 ---> 8001", ""},
      {"value to code, RTU customised", 2, 32, "-2", "-2", "FFFE", "", ""},
      {"value to code, KD300", 2, 33, "255", "255", "00FF", "", ""},
      {"value to code, no coding for 41", 2, 41, "12.5", "12.5", "12.5", "", ""},
      {"value to code, no coding for 51", 2, 51, "-2", "-2", "-2", "", ""},
      {"value to code, out of range", 2, 11, "70000", "70000", "", "", kOutOfRange},
      {"value to code, not a number", 2, 11, "1,5", "1,5", "", "", std::string(kNeedDecimalNumberMessage)},
      {"code to value, one digit padded to four", 3, 11, "1", "0001", "256", swappedTitle + ",即   0001 ---> 0100",
       ""},
      {"code to value, QM sign bit", 3, 11, "0180", "0180", "-1", swappedTitle, ""},
      {"code to value, eight digits are a custom float", 3, 11, "41800000", "41800000", "0.25", decodeTitle,
       ""},
      {"code to value, five digits are no two-byte code", 3, 11, "12345", "12345", "",
       "数据非法,无法演示转换过程", ""},
      {"code to value, Modbus", 3, 21, "FFFE", "FFFE", "-2", "", ""},
      {"code to value, BCD", 3, 22, "01000125", "01000125", "12.5", "", ""},
      {"code to value, BCD digit not decimal", 3, 22, "010001A5", "010001A5", "", "", kNotANumber},
      {"code to value, no coding for 23", 3, 23, "ABCD", "ABCD", "ABCD", "", ""},
      {"code to value, KD300", 3, 33, "FFFE", "FFFE", "-2", "", ""},
      {"code to value, no coding for 51", 3, 51, "FFFE", "FFFE", "FFFE", "", ""},
      {"code to value, nine digits", 3, 11, "123456789", "123456789", "", "",
       std::string(kNeedHex8Message)},
      {"value to IEEE single", 4, 11, "50", "50", "42480000",
       "IEEE754浮点数转换成具体数值的计算过程\r\n\r\n第一步: 判断数据 50 ", ""},
      {"value to IEEE single, beyond the single range", 4, 11, "1E39", "1E39", "", "", kOutOfRange},
      {"value to IEEE single, not a number", 4, 11, "--1", "--1", "", "", std::string(kNeedDecimalMessage)},
      {"IEEE single to value", 5, 11, "42480000", "42480000", "50",
       "IEEE754浮点数转换成具体数值的计算过程--书写中\r\n\r\n第一步: 把数值 42480000 ", ""},
      {"IEEE single to value, zero padded", 5, 11, "0", "00000000", "0", "IEEE754", ""},
      {"IEEE single to value, a NaN code", 5, 11, "7FC00000", "7FC00000", "", "", kNotANumber},
      {"accumulated value", 6, 11, "06C8000041800000", "06C8000041800000", "5000.25",
       "所谓8个字节的累积值(合成数据)的计算过程\r\n\r\n第一步: 取前 8 位 字符  06C80000  ,转换成数值  50", ""},
      // The coding cuts each half to 8 decimals.
      {"accumulated value, two digits padded to sixteen", 6, 11, "41", "0000000000000041", "3.87E-06",
       "所谓8个字节", ""},
      {"accumulated value, only the length is tested", 6, 11, "ZZ", "00000000000000ZZ", "0", "所谓8个字节", ""},
      {"accumulated value, seventeen characters", 6, 11, "06C80000418000001", "06C80000418000001", "", "",
       std::string(kNeedHex16Message)},
      {"QM check code of a typed frame", 7, 11, "@01RD", "@01RD", "17", kKept, ""},
      {"QM check code: the first character is the start character", 7, 11, "01RD", "01RD", "27", kKept, ""},
      {"Modbus-ASCII LRC", 7, 21, ":010300000001", ":010300000001", "FB", kKept, ""},
      {"CRC-16 of hex groups", 7, 2, "01 03 00 00 00 01", "01 03 00 00 00 01", "84 0A", kKept, ""},
      {"CRC-16 of characters", 7, 2, "AB", "AB", "B1 D1", kKept, "", false},
      {"CRC-16 of a group that is not hex", 7, 2, "01 0G", "01 0G", "", "", kIllegalFrame},
      {"recorder check code", 7, 3, "01 03 00 00 00 01", "01 03 00 00 00 01", "95 99", kKept, ""},
      {"recorder check code, group not hex", 7, 3, "01 ZZ", "01 ZZ", "", "", kIllegalCheck},
      {"no check code for 31", 7, 31, "01 03", "01 03", kKept, kKept, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own message record and logic, so no message or state carries over from
    // one case to the next.
    RecordedMessages messages;
    DataToolsLogic logic(messages);
    logic.Form_Load(kProtocols);
    // An earlier computation leaves texts behind in both outputs.
    logic.OutMode_Click(1);
    logic.SetInput("06C80000");
    logic.Compute();
    const std::string earlierResult = logic.Result();
    const std::string earlierExplanation = logic.Explanation();
    ASSERT_EQ(earlierResult, "50");

    // The view is set before the mode and protocol; the baseline computation above ran in whatever
    // view the logic starts in.
    logic.ConShowType_Click(c.hexView ? 0 : 1);
    logic.OutMode_Click(c.mode);
    logic.DataCrcMode_Click(OptionOf(c.code));
    // Catches a case whose code has no row in kProtocols, since OptionOf then gives -1.
    ASSERT_EQ(logic.ToolProtocolCode(), c.code);
    logic.SetInput(c.input);
    logic.Compute();

    // The input box shows any padding Compute wrote back, such as "41" becoming "00000041".
    EXPECT_EQ(logic.Input(), c.inputAfter);
    EXPECT_EQ(logic.Result(), c.result == kKept ? earlierResult : c.result);
    if (c.explanation == kKept) {
      EXPECT_EQ(logic.Explanation(), earlierExplanation);
    } else if (c.explanation.empty()) {
      EXPECT_EQ(logic.Explanation(), "");
    } else {
      // A prefix compare: if the explanation is shorter than expected, substr returns all of it
      // and the test still fails.
      EXPECT_EQ(logic.Explanation().substr(0, c.explanation.size()), c.explanation);
    }
    if (c.message.empty()) {
      EXPECT_TRUE(messages.shown.empty());
    } else {
      // A case expects either no message or exactly one.
      EXPECT_EQ(messages.shown, std::vector<std::string>{c.message});
    }
  }
}

// One logic is reused across all kToolModes modes with nothing typed. No padding may appear, both
// outputs stay empty, and no message is shown.
TEST(DataToolsCompute, EmptyInputDoesNothingInEveryMode) {
  RecordedMessages messages;
  DataToolsLogic logic(messages);
  logic.Form_Load(kProtocols);
  for (int mode = 0; mode < kToolModes; ++mode) {
    SCOPED_TRACE(mode);
    logic.OutMode_Click(mode);
    logic.Compute();
    EXPECT_EQ(logic.Input(), "");
    EXPECT_EQ(logic.Result(), "");
    EXPECT_EQ(logic.Explanation(), "");
  }
  EXPECT_TRUE(messages.shown.empty());
}

TEST(DataToolsOptions, LoadModesAndProtocolButtons) {
  RecordedMessages messages;
  DataToolsLogic logic(messages);
  std::vector<ProtocolOption> rows;
  // There are 17 rows, more than the kProtocolButtons buttons, and row i has code 100 + i, so a
  // button index maps plainly to a code.
  for (int i = 0; i < 17; ++i) rows.push_back({"P" + std::to_string(i), 100 + i});
  logic.Form_Load(rows);
  // Starts in the check-code mode with the first row's code.
  EXPECT_EQ(logic.ToolMode(), kCheckCodeMode);
  EXPECT_EQ(logic.CommandCaption(), "计算校验码");
  EXPECT_EQ(logic.ToolProtocolCode(), 100);
  // Fifteen buttons: rows beyond have none.
  EXPECT_EQ(logic.ProtocolCount(), kProtocolButtons);
  EXPECT_EQ(logic.ProtocolCaptions()[14], "P14");
  logic.DataCrcMode_Click(14);
  EXPECT_EQ(logic.ToolProtocolCode(), 114);
  // Index 15 has no button, so the choice stays at row 14.
  logic.DataCrcMode_Click(15);
  EXPECT_EQ(logic.ToolProtocolCode(), 114);

  logic.OutMode_Click(3);
  EXPECT_EQ(logic.CommandCaption(), "通讯代码->数值");

  // A shorter list leaves spare buttons that choose nothing; loading again
  // starts over.
  logic.Form_Load({{"QM仪表协议", 11}, {"ModBus-RTU协议", 31}});
  EXPECT_EQ(logic.ToolMode(), kCheckCodeMode);
  EXPECT_EQ(logic.ToolProtocolCode(), 11);
  EXPECT_EQ(logic.ProtocolCaptions()[2], kSpareCaption);
  logic.DataCrcMode_Click(1);
  // Button 5 is a spare on a two-row list, so the choice stays at row 1 (code 31).
  logic.DataCrcMode_Click(5);
  EXPECT_EQ(logic.ToolProtocolCode(), 31);
  EXPECT_EQ(logic.ChosenProtocol(), 1);

  // An empty list: nothing is chosen and the check code computes nothing.
  logic.Form_Load({});
  EXPECT_EQ(logic.ChosenProtocol(), -1);
  EXPECT_EQ(logic.ToolProtocolCode(), 0);
  logic.SetInput("@01RD");
  logic.Compute();
  EXPECT_EQ(logic.Result(), "");
  EXPECT_TRUE(messages.shown.empty());

  // Each version part is padded to two digits.
  EXPECT_EQ(ToolsCaption(10, 7, 3), "通讯协议校验码工具 V 10.07.03");
  // tm_year counts from 1900 and tm_mon from 0, so tm_mon 2 shows as month 03. Each field is
  // padded to two digits, with two blanks between date and time.
  std::tm time{};
  time.tm_year = 2024 - 1900;
  time.tm_mon = 2;
  time.tm_mday = 5;
  time.tm_hour = 7;
  time.tm_min = 8;
  time.tm_sec = 9;
  EXPECT_EQ(ClockText(time), "2024-03-05  07:08:09");
}

TEST(DataToolsInput, TidyingInBothViews) {
  struct {
    const char* input;
    const char* hex;
    const char* characters;
  } cases[] = {
      {"@ 30 31\\52", " 40 30 31 52", "@01R"},
      {"@ 30 31 R 44", " 40 30 31", "@01"},    // the blank before R ends the walk
      {"30 31", " 33 30 31", "301"},             // no separator in front of 30
      {"30 ", " 33 30", "30"},                   // a trailing separator stops there
      {"RD\\4", " 52 44", "RD"},                // a separator needs two characters after it
      {"\\4 31", " 04 33 31", "\\0431"},         // one digit and a blank
      {"RD\\0D\\0A", " 52 44 0D 0A", "RD\\0D\\0A"},
      {"\\D6\\D0", " D6 D0", "中"},              // two bytes of one code-page character
      {"\\FF", " FF", "\\FF"},
      {"中1", " D6 D0 31", "中1"},
      {"", "", ""},
  };
  RecordedMessages messages;
  DataToolsLogic logic(messages);
  logic.Form_Load(kProtocols);
  // The same input is tidied in the hex view (0) and then in the character view (1). One logic
  // serves every case, since SetInput replaces the text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    logic.ConShowType_Click(0);
    logic.SetInput(c.input);
    EXPECT_EQ(logic.Tidied(), c.hex);
    logic.ConShowType_Click(1);
    EXPECT_EQ(logic.Tidied(), c.characters);
  }
}

// ConvertInputBytes rewrites `text` in place according to `kind`. Kind 0 reads hex groups into
// bytes and shows them as characters. Kind 1 turns characters into code-page bytes. Kind 2 turns
// characters into hex groups. Kind 3 turns hex groups into characters. Kinds 2 and 3 leave `bytes`
// untouched, and any other kind is Skipped. On a bad group, `bytes` keeps the groups read before
// it and `text` is left unchanged.
TEST(DataToolsInput, ConvertInputBytesKinds) {
  struct {
    const char* name;
    int kind;
    std::string text;
    InputConversion status;
    std::string textAfter;
    protocol::Bytes bytes;
  } cases[] = {
      {"frame text to bytes", 0, "40 30 31", InputConversion::Done, "@01", {0x40, 0x30, 0x31}},
      {"blanks around", 0, "  01 03  ", InputConversion::Done, std::string("\x01\x03", 2), {0x01, 0x03}},
      {"a last single digit", 0, " 01 4", InputConversion::Done, std::string("\x01\x04", 2), {0x01, 0x04}},
      {"code-page pair", 0, "D6 D0", InputConversion::Done, "中", {0xD6, 0xD0}},
      {"group that is not hex", 0, "01 0G 03", InputConversion::IllegalGroup, "01 0G 03", {0x01}},
      {"characters to bytes", 1, "@0中", InputConversion::Done, "@0中", {0x40, 0x30, 0xD6, 0xD0}},
      {"characters to frame text", 2, "@0\r", InputConversion::Done, "40 30 0D", {0x77}},
      {"frame text to characters keeps the bytes", 3, "52 44", InputConversion::Done, "RD", {0x77}},
      {"another kind", 7, "40 30", InputConversion::Skipped, "40 30", {0x77}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    // Pre-filling with 0x77 shows whether the call replaced the bytes or left them alone.
    protocol::Bytes bytes{0x77};
    EXPECT_EQ(ConvertInputBytes(text, bytes, c.kind), c.status);
    EXPECT_EQ(text, c.textAfter);
    EXPECT_EQ(bytes, c.bytes);
  }
}

}  // namespace
}  // namespace tools
