// Modbus-RTU writes: function 06 and 10 frames, the flow meter's three write
// options and its two-step write, and the values that build no frame.
#include <gtest/gtest.h>

#include "binarygrid.h"
#include "protocol/modbusrtu_routines.h"
#include "protocol/codings.h"

namespace testsupport {
namespace {

using protocol::BuildWriteFor;

// Set before a refused write. Finding it unchanged afterwards shows that no frame was built.
constexpr const char* kPrevious = " 01 03 00 10 00 01 85 CF";

// A write case: the meter's type code, the single grid row (address and width), the write option,
// and the text typed into row 6.
struct WriteCase {
  const char* name;
  std::string typeCode;
  ParamRow row;
  int writeType;
  std::string typed;
  std::string expected;
};
// Gives each case its name in gtest output.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }


class RtuWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(RtuWrite, BuildsTheFrame) {
  const auto& p = GetParam();
  Bench b;
  LoadRows(b.w, {p.row});
  // The meter name stays fixed, so only the type code and the write option vary the coding between
  // cases.
  ChooseMeter(b.w, p.typeCode, "流量计");
  b.w.WriteType = p.writeType;
  TypeValue(b.w, 6, p.typed);
  // Every case here expects BuildWriteFor to report success.
  ASSERT_TRUE(BuildWriteFor(b.w));
  EXPECT_EQ(b.w.RequestText, p.expected);
  // A successful write hides the editor and leaves the typed text in row 6's new-value column.
  EXPECT_FALSE(b.w.InputText.Visible);
  EXPECT_EQ(b.w.Grid.TextMatrix(6, b.w.Columns.newValue), p.typed);
}

// Worked examples: 1234 is 0x04D2 in function 06. -1 in sign-magnitude, low byte first, is 01 80.
// 44 on a one-byte row sends the single byte 2C. 49.5 as an IEEE single is 42 46 00 00, sent as
// four data bytes in function 06 (option 1) or in function 10 with count 2 and byte count 4
// (option 2).
INSTANTIATE_TEST_SUITE_P(
    Frames, RtuWrite,
    ::testing::Values(
        WriteCase{"TwosComplementWidth2", "3101", {"0010", "2"}, 0, "1234", " 01 06 00 10 04 D2 0A 92"},
        WriteCase{"OneByteWidth1", "3107", {"0010", "1"}, 0, "44", " 01 06 00 10 2C 15 55"},
        WriteCase{"SignMagnitudeLowByteFirst", "3100", {"0010", "2"}, 0, "-1", " 01 06 00 10 01 80 88 3F"},
        WriteCase{"Custom01Writes", "3201", {"0010", "2"}, 0, "1234", " 01 06 00 10 04 D2 0A 92"},
        WriteCase{"FlowMeterWidth2", "3501", {"0010", "2"}, 2, "1234", " 01 06 00 10 04 D2 0A 92"},
        WriteCase{"FlowMeterFourBytesIn06", "3503", {"0010", "4"}, 1, "49.5",
                  " 01 06 00 10 42 46 00 00 D3 A9"},
        WriteCase{"FlowMeterFunction10", "3503", {"0010", "4"}, 2, "49.5",
                  " 01 10 00 10 00 02 04 42 46 00 00 07 0E"}),
    [](const auto& info) { return std::string(info.param.name); });

// The value is multiplied by ten to the places held by the row that column 5
// names, before it is coded.
TEST(RtuWrite, ScalesByTheDecimalsParameter) {
  Bench b;
  // The first row's third field names register 0020, which is grid row 7 and holds the decimal
  // places.
  LoadRows(b.w, {{"0010", "2", "0020"}, RegisterRow("0020", "1", "0", "RW", "小数点")});
  ChooseMeter(b.w, "3101", "仪表");
  // Row 7's computed value "2" means two places. 12.34 × 100 = 1234 = 04 D2, the same frame as
  // typing 1234 with no scaling.
  b.w.Grid.SetTextMatrix(7, b.w.Columns.computed, "2");
  TypeValue(b.w, 6, "12.34");
  BuildWriteFor(b.w);
  EXPECT_EQ(b.w.RequestText, " 01 06 00 10 04 D2 0A 92");
}

// One press of Enter: the row and value typed, the meter name at that moment, the frame expected,
// and whether the two-step message appears.
struct TwoStep {
  int row;
  std::string typed;
  std::string meterName = "流量计";
  std::string expected;
  bool message;
};

// Option " 参数双字节修改": the first Enter writes the first register and
// shows the message; the second Enter, for the same row and value, the
// second register. Anything else starts again with a first step.
TEST(RtuWrite, TwoStepWriteBelongsToItsRowAndValue) {
  // In SameRowAndValue the first step writes 42 46, the high word of 49.5, to 0010. The second
  // writes 00 00 to 0011, and the third starts a new pair. In OtherValueStartsAgain, 1.0 is 3F 80
  // 00 00, so its first step sends 3F 80.
  const std::vector<std::pair<const char*, std::vector<TwoStep>>> cases = {
      {"SameRowAndValue",
       {{6, "49.5", "流量计", " 01 06 00 10 42 46 39 5D", true},
        {6, "49.5", "流量计", " 01 06 00 11 00 00 D9 CF", false},
        {6, "49.5", "流量计", " 01 06 00 10 42 46 39 5D", true}}},
      {"OtherRowStartsAgain",
       {{6, "49.5", "流量计", " 01 06 00 10 42 46 39 5D", true},
        {7, "49.5", "流量计", " 01 06 00 20 42 46 39 52", true},
        {7, "49.5", "流量计", " 01 06 00 21 00 00 D9 C0", false}}},
      {"OtherValueStartsAgain",
       {{6, "49.5", "流量计", " 01 06 00 10 42 46 39 5D", true},
        {6, "1", "流量计", " 01 06 00 10 3F 80 98 5F", true}}},
      {"OtherMeterStartsAgain",
       {{6, "49.5", "流量计", " 01 06 00 10 42 46 39 5D", true},
        {6, "49.5", "流量计2", " 01 06 00 10 42 46 39 5D", true}}},
  };
  for (const auto& [name, steps] : cases) {
    SCOPED_TRACE(name);
    Bench b;
    // Two four-byte rows, at 0010 and 0020, on grid rows 6 and 7.
    LoadRows(b.w, {{"0010", "4"}, {"0020", "4"}});
    ChooseMeter(b.w, "3503", "流量计");
    // Write option 0 is the one that splits a four-byte value into two Enter presses in these
    // cases.
    b.w.WriteType = 0;
    for (const auto& step : steps) {
      // Only the name changes, while the type code stays the same. OtherMeterStartsAgain thus
      // shows that the name is part of what ties the second half to its first.
      b.w.ConMeterName = step.meterName;
      // Cleared on every step so the size check counts only this step's message.
      b.window.messages.clear();
      TypeValue(b.w, step.row, step.typed);
      BuildWriteFor(b.w);
      EXPECT_EQ(b.w.RequestText, step.expected);
      ASSERT_EQ(b.window.messages.size(), step.message ? 1u : 0u);
      if (step.message) {
        EXPECT_EQ(b.window.messages[0],
                  "由于 参数 参数占用了4个字节的地址,所以修改完成后,请再操作一次,修改方可全部完成！");
      }
    }
  }
}

// A write under another protocol drops the pending second half.
TEST(RtuWrite, WriteUnderAnotherProtocolDropsTheSecondHalf) {
  Bench b;
  LoadRows(b.w, {{"0010", "4"}});
  ChooseMeter(b.w, "3503", "流量计");
  TypeValue(b.w, 6, "49.5");
  BuildWriteFor(b.w);
  // Under 3103 the value goes out whole: four bytes in one function 06 frame, the same as option 1
  // under 3503.
  ChooseMeter(b.w, "3103", "流量计");
  TypeValue(b.w, 6, "49.5");
  BuildWriteFor(b.w);
  EXPECT_EQ(b.w.RequestText, " 01 06 00 10 42 46 00 00 D3 A9");
  ChooseMeter(b.w, "3503", "流量计");
  TypeValue(b.w, 6, "49.5");
  // Back under 3503, the same row and value begin again at the first step and a second message is
  // counted. The 3103 write therefore left no second half pending.
  BuildWriteFor(b.w);
  EXPECT_EQ(b.w.RequestText, " 01 06 00 10 42 46 39 5D");
  EXPECT_EQ(b.window.messages.size(), 2u);
}

// A four-byte write at register FFFF would put its second register at 0000:
// refused with the range message, nothing built.
TEST(RtuWrite, FourByteWriteAtTheLastRegisterIsRefused) {
  for (int writeType : {0, 2}) {
    SCOPED_TRACE(writeType);
    Bench b;
    // Register FFFF plus one wraps to 0000. Both the two-step option 0 and the function 10 option
    // 2 must refuse it.
    LoadRows(b.w, {{"FFFF", "4"}});
    ChooseMeter(b.w, "3503", "流量计");
    b.w.WriteType = writeType;
    TypeValue(b.w, 6, "49.5");
    protocol::BuildWriteFor(b.w);
    EXPECT_TRUE(b.w.RequestText.empty());
    EXPECT_EQ(b.window.messages,
              std::vector<std::string>{std::string(protocol::CodingErrorMessage(protocol::CodingStatus::OutOfRange))});
    // Nothing is left pending, so the next Enter cannot send a second half for a refused first
    // one.
    EXPECT_FALSE(b.w.PendingWrite.active);
  }
}

// A refused case: type code, one row, the text typed, and the exact message expected.
struct RefusedCase {
  const char* name;
  std::string typeCode;
  ParamRow row;
  std::string typed;
  std::string message;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }


class RtuWriteRefused : public ::testing::TestWithParam<RefusedCase> {};

// A value the row cannot carry shows a message, builds no frame and leaves
// the editor open for a correction.
TEST_P(RtuWriteRefused, ShowsTheMessageAndBuildsNoFrame) {
  const auto& p = GetParam();
  // Each value goes through both write routines, and each must refuse it with the same message.
  for (auto builder : {protocol::BuildModBusRtuWrite, protocol::BuildFlowMeterWrite}) {
    Bench b;
    LoadRows(b.w, {p.row});
    ChooseMeter(b.w, p.typeCode, "仪表");
    b.w.RequestText = kPrevious;
    TypeValue(b.w, 6, p.typed);
    builder(b.w);
    // The frame is unchanged, which is how the test sees that none was built.
    EXPECT_EQ(b.w.RequestText, kPrevious);
    ASSERT_EQ(b.window.messages.size(), 1u);
    EXPECT_EQ(b.window.messages[0], p.message);
    // Ensures the equality above is not met by two empty strings.
    EXPECT_FALSE(b.window.messages[0].empty());
    // The editor stays visible so the value can be corrected and sent again.
    EXPECT_TRUE(b.w.InputText.Visible);
  }
}

// Why each is refused: 3000000000 does not fit a two-byte row and 300 does not fit one byte. A
// two-byte code on a width-4 row, a float on width 2 and any code on width 5 fail the width check.
// "00X0" is not hex.
INSTANTIATE_TEST_SUITE_P(
    Values, RtuWriteRefused,
    ::testing::Values(
        RefusedCase{"NotANumber", "3101", {"0010", "2"}, "12a4",
                    std::string(protocol::CodingErrorMessage(protocol::CodingStatus::NotANumber))},
        RefusedCase{"EmptyText", "3101", {"0010", "2"}, "",
                    std::string(protocol::CodingErrorMessage(protocol::CodingStatus::NotANumber))},
        RefusedCase{"OutOfRange", "3101", {"0010", "2"}, "3000000000",
                    std::string(protocol::CodingErrorMessage(protocol::CodingStatus::OutOfRange))},
        RefusedCase{"OneByteOutOfRange", "3107", {"0010", "1"}, "300",
                    std::string(protocol::CodingErrorMessage(protocol::CodingStatus::OutOfRange))},
        RefusedCase{"FormatWithoutEncoder", "3111", {"0010", "4"}, "1234",
                    std::string(protocol::kNoEncoderMessage)},
        RefusedCase{"HexFormatWithoutEncoder", "3104", {"0010", "2"}, "1234",
                    std::string(protocol::kNoEncoderMessage)},
        RefusedCase{"TwoByteCodeOnFourByteRow", "3101", {"0010", "4"}, "1234",
                    std::string(protocol::kWidthMismatchMessage)},
        RefusedCase{"FloatOnTwoByteRow", "3103", {"0010", "2"}, "1.5",
                    std::string(protocol::kWidthMismatchMessage)},
        RefusedCase{"WidthFive", "3105", {"0010", "5"}, "12.5",
                    std::string(protocol::kWidthMismatchMessage)},
        RefusedCase{"AddressNotHex", "3101", {"00X0", "2"}, "1", std::string(protocol::kRegisterTextMessage)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace testsupport
