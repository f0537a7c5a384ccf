// The older tools window's logic: every conversion and check code through
// the compute button, the kinds that choose the output mode, and the
// explanation texts in their older form. Check codes by hand: XOR of "01RD"
// is 17; the LRC of 01 03 00 00 00 01 is FB; its CRC-16 is 0A84, low byte
// sent first.
#include "flowedition/flowtools_logic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fiftysteps.h"
#include "protocol/checkcodes.h"
#include "protocol/codings.h"
#include "protocol/hexframe.h"
#include "recordedmessages.h"

namespace flowedition {
namespace {

using Recorded = tools::RecordedMessages;

// One row of the compute table: the check kind and output mode clicked, the typed input, and what
// the input box, result box and message list must hold after Compute. inputAfter differs from
// input only where the logic pads the typed code, as "418" becoming "41800000".
struct ComputeCase {
  const char* name;
  int kind;
  int mode;
  std::string input;
  std::string inputAfter;
  std::string result;  // empty with a message: refused, no answer left standing
  std::string message;
};
void PrintTo(const ComputeCase& c, std::ostream* os) { *os << c.name; }

// An input each kind and mode answers: computed before every case, so an
// answer a refusal left standing would show.
std::string AnsweredInput(int kind, int mode) {
  // Mode 2 turns a value into a float code and mode 3 turns a code back into a value. Mode 1 takes
  // a character frame, ":"-led for kind 1 and "@"-led otherwise, and mode 0 takes hex groups. The
  // table shows each input here being answered.
  if (mode == 2) return "50";
  if (mode == 3) return "418";
  if (mode == 1) return kind == 1 ? ":010300000001" : "@01RD";
  return "01 03 00 00 00 01";
}

class FlowToolsCompute : public testing::TestWithParam<ComputeCase> {};

TEST_P(FlowToolsCompute, FillsTheResultOrSaysWhy) {
  const auto& c = GetParam();
  Recorded messages;
  FlowToolsLogic logic(messages);
  logic.DataCrcMode_Click(c.kind);
  logic.OutMode_Click(c.mode);
  logic.SetInput(AnsweredInput(c.kind, c.mode));
  // This first compute must leave a result and no message. A refused case that ends with an empty
  // result then proves the refusal cleared the earlier answer.
  logic.Compute();
  ASSERT_FALSE(logic.Result().empty()) << "an earlier answer";
  ASSERT_TRUE(messages.shown.empty());

  logic.SetInput(c.input);
  // The button is live for every typed input, malformed ones included, so each refusal comes from
  // Compute itself.
  ASSERT_TRUE(logic.ComputeEnabled());
  logic.Compute();
  EXPECT_EQ(logic.Input(), c.inputAfter);
  EXPECT_EQ(logic.Result(), c.result);
  EXPECT_EQ(messages.shown, c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
  // A refusal also clears the explanation, not just the result.
  if (!c.message.empty()) {
    EXPECT_EQ(logic.Explanation(), "");
  }
}

// Copied from the libraries' own constants, so the table compares against exactly the text the
// logic shows.
const std::string kNeedDecimal(tools::kNeedDecimalMessage);
const std::string kNeedHex8(tools::kNeedHex8Message);
const std::string kIllegalFrame(protocol::kIllegalFrameCharacterMessage);
const std::string kIllegalCheck(protocol::kIllegalCheckCharacterMessage);
const std::string kOutOfRange(protocol::CodingErrorMessage(protocol::CodingStatus::OutOfRange));

// Worked rows: "418" is padded behind to 41800000 and read as 0.25. "4G" is padded to "4G000000"
// before the hex check refuses it. The XOR 17 of "01RD" shows in hex mode as the codes of its
// characters, "31 37". CRC 0A84 appears low byte first as "84 0A".
INSTANTIATE_TEST_SUITE_P(
    Cases, FlowToolsCompute,
    testing::Values(
        ComputeCase{"ValueToFloat50", 0, 2, "50", "50", "06C80000", ""},
        ComputeCase{"ValueToFloatNegative", 0, 2, "-0.3", "-0.3", "C1999999", ""},
        ComputeCase{"ValueToFloatQuarter", 0, 2, "0.25", "0.25", "41800000", ""},
        ComputeCase{"ValueToFloatZero", 0, 2, "0", "0", "00000000", ""},
        ComputeCase{"ValueToFloatNotANumber", 0, 2, "12a", "12a", "", kNeedDecimal},
        // 2^70 needs a seventh exponent bit: no code, no value in its place.
        ComputeCase{"ValueToFloatTooLarge", 0, 2, "1E21", "1E21", "", kOutOfRange},
        ComputeCase{"FloatToValuePaddedBehind", 0, 3, "418", "41800000", "0.25", ""},
        ComputeCase{"FloatToValueNegative", 0, 3, "C1999999", "C1999999", "-0.299999982118607", ""},
        ComputeCase{"FloatToValueNineDigits", 0, 3, "418000000", "418000000", "", kNeedHex8},
        ComputeCase{"FloatToValueNotHex", 0, 3, "4G", "4G000000", "", kNeedHex8},
        ComputeCase{"QmHexShowsTheCheckCharactersCodes", 0, 0, "40 30 31 52 44", "40 30 31 52 44", "31 37", ""},
        ComputeCase{"QmCharactersShowTheCheckCharacters", 0, 1, "@01RD", "@01RD", "17", ""},
        ComputeCase{"QmHexGroupNotHex", 0, 0, "40 3G", "40 3G", "", kIllegalFrame},
        ComputeCase{"MeterLrc", 1, 1, ":010300000001", ":010300000001", "FB", ""},
        ComputeCase{"PidCrcOfHexGroups", 2, 0, "01 03 00 00 00 01", "01 03 00 00 00 01", "84 0A", ""},
        ComputeCase{"PidCrcFlippedByte", 2, 0, "01 03 00 00 00 02", "01 03 00 00 00 02", "C4 0B", ""},
        ComputeCase{"Recorder", 3, 0, "01 03 00 00 00 01", "01 03 00 00 00 01", "95 99", ""},
        ComputeCase{"RecorderGroupNotHex", 3, 0, "01 ZZ", "01 ZZ", "", kIllegalFrame}),
    [](const auto& info) { return std::string(info.param.name); });

// Which output modes a kind allows and which it chooses; between the two
// frame modes the typed frame follows.
struct KindCase {
  // One kind click: the mode and text set before it, then the kind and mode read back, the frame
  // as converted, and whether hex mode 0 and character mode 1 stay enabled.
  const char* name;
  int modeBefore;
  std::string input;
  int kind;
  int modeAfter;
  std::string inputAfter;
  bool hexAllowed, charactersAllowed;
};
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class FlowToolsKind : public testing::TestWithParam<KindCase> {};

// The mode is clicked and the text typed before the kind, because the frame is converted on the
// kind's click. With kind 2, "@01" in mode 1 becomes "40 30 31" in mode 0.
TEST_P(FlowToolsKind, ChoosesTheOutputMode) {
  const auto& c = GetParam();
  Recorded messages;
  FlowToolsLogic logic(messages);
  logic.OutMode_Click(c.modeBefore);
  logic.SetInput(c.input);
  logic.DataCrcMode_Click(c.kind);
  EXPECT_EQ(logic.CheckKind(), c.kind);
  EXPECT_EQ(logic.OutMode(), c.modeAfter);
  EXPECT_EQ(logic.Input(), c.inputAfter);
  EXPECT_EQ(logic.OutModeEnabled(0), c.hexAllowed);
  EXPECT_EQ(logic.OutModeEnabled(1), c.charactersAllowed);
  // The two float modes stay open to every kind.
  EXPECT_TRUE(logic.OutModeEnabled(2) && logic.OutModeEnabled(3));
  EXPECT_TRUE(messages.shown.empty());
}

// Kind 0 allows both frame modes and keeps one already chosen. From float mode 3 it moves to mode
// 1. Clicking kind 2 while already in hex mode converts nothing.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FlowToolsKind,
    testing::Values(KindCase{"PidTurnsCharactersIntoHex", 1, "@01", 2, 0, "40 30 31", true, false},
                    KindCase{"RecorderTurnsCharactersIntoHex", 1, "@01", 3, 0, "40 30 31", true, false},
                    KindCase{"MeterLrcTurnsHexIntoCharacters", 0, "40 30 31", 1, 1, "@01", false, true},
                    KindCase{"QmLeavesAFrameModeAlone", 0, "40 30 31", 0, 0, "40 30 31", true, true},
                    KindCase{"QmLeavesTheFloatModes", 3, "", 0, 1, "", true, true},
                    KindCase{"PidAgainConvertsNothing", 0, "40 30 31", 2, 0, "40 30 31", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Before anything is typed Compute is off. The command caption and result label follow each mode
// clicked.
TEST(FlowTools, CaptionsFollowTheOutputMode) {
  Recorded messages;
  FlowToolsLogic logic(messages);
  EXPECT_FALSE(logic.ComputeEnabled());
  struct Row {
    int mode;
    const char* command;
    const char* label;
  };
  for (const Row r : {Row{2, "数值转换成浮点数", "浮点数"}, Row{3, "浮点数转换成数值", "数值"},
                      Row{1, "计算校验码", "校验码"}}) {
    logic.OutMode_Click(r.mode);
    EXPECT_EQ(logic.CommandCaption(), r.command);
    EXPECT_EQ(logic.ResultLabel(), r.label);
  }
}

// The five steps for 41800000: A2 to A4 give 0.5, and A1 = 41 gives sign 0, exponent sign 1 and
// exponent 1. These map to SF = 1 and JF = -1, so 1 × 0.5 × 2^-1 = 0.25.
TEST(FlowTools, ExplanationsInTheOlderForm) {
  Recorded messages;
  FlowToolsLogic logic(messages);
  logic.OutMode_Click(3);
  logic.SetInput("418");
  logic.Compute();
  EXPECT_EQ(logic.Explanation(),
            "第一步: 将数据 41800000 分解成 四个16进制数据 A1 = 41、 A2 = 80、 A3 = 00、 A4 = 00 \r\n"
            "第二步: 将A2 A3 A4分别除以 256 、256 * 256、256 * 256 * 256 后相加 得到 A0 = 0.5\r\n"
            "第三步: 将A1转换成2进制数后,将最高位N7和次高位N6 分别用 SF 和 JF 表示 即:SF = 0  JF = 1\r\n"
            "        这里 SF表示数据的正负,JF表示数据阶数的正负,为了运算方便,将0用1表示,1用-1表示;\r\n"
            "        于是转换后的数值就是 SF = 1  JF = -1\r\n"
            "第四步: 将A1(2进制数)最高位N7和次高位N6 置零 -> 取后6位数,返回到A1,即 阶码 A1 = 1\r\n"
            "第五步: 按照公式 : Value = SF * A0 * (2^(JF & A1)) 得出 数据: 0.25\r\n"
            "        也就是说 浮点数 41800000 转换后的数值是  0.25\r\n"
            "        这里数值最多取小数点后4位。");

  // Switching to mode 2 with 50 gives the shared value-to-float explanation.
  logic.OutMode_Click(2);
  logic.SetInput("50");
  logic.Compute();
  EXPECT_EQ(logic.Explanation(), kFiftyToFloatSteps);

  // Zero has no steps.
  logic.SetInput("0");
  // Zero codes as 00000000 and empties the explanation, so the steps left from 50 do not survive.
  logic.Compute();
  EXPECT_EQ(logic.Result(), "00000000");
  EXPECT_EQ(logic.Explanation(), "");
}

}  // namespace
}  // namespace flowedition
