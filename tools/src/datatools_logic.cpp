// The tool modes and the compute button of the tools window.
#include "tools/datatools_logic.h"

#include <cstdio>
#include <optional>

#include "explain/explain.h"
#include "protocol/checkcodes.h"
#include "protocol/codings.h"
#include "protocol/numbertext.h"
#include "protocol/protocoltable.h"
#include "tools/textpieces.h"
#include "tools/tools_detail.h"

namespace tools {
namespace {

using explain::detail::CharacterCount;

struct ToolModeText {
  std::string_view caption;
  std::string_view toolTip;
};

// Indexed by tool mode; the caption names the option button and also becomes the compute button's
// caption when that mode is chosen.
constexpr ToolModeText kToolModeTexts[kToolModes] = {
    {"数值->自定义浮点数", "QM流量表中专用格式"},
    {"自定义浮点数->数值", "请输入Ascii格式的8个字符"},
    {"数值->通讯代码", "将数值按不同协议转换成通讯中的代码"},
    {"通讯代码->数值", "将代码按不同协议转换成数值"},
    {"数值->IEEE-754浮点数", "标准浮点数转换"},
    {"IEEE-754浮点数->数值", "标准浮点数转换"},
    {"流量表中的累积值", "在流量表中分高低位累积值的计算"},
    {"计算校验码", "计算校验码"},
};

// Protocol codes that check codes are computed for.
constexpr int kCrc16Code = 2;
constexpr int kRecorderCode = 3;
constexpr int kQmCode = 11;
constexpr int kModbusAsciiCode = 21;

// The data format of a protocol's two-byte values, as its row of the main
// program's protocol table gives it; nothing for the check-code rows (codes
// 2 and 3) and for codes without one.
std::optional<int> ValueFormatFor(int protocolCode) {
  return protocol::MainProtocolTable().ValueFormatOf(protocolCode);
}

bool IsDecimalNumber(std::string_view s) { return protocol::ParseDecimal(s).has_value(); }

}  // namespace

namespace detail {

// Given the last byte index (size - 1), the Modbus CRC text is split after its first two
// characters, for example "840A" becomes "84 0A".
std::string SpacedCrc16(const protocol::Bytes& bytes) {
  const std::string crc = protocol::MakeCrc16Modbus(bytes, static_cast<int>(bytes.size()) - 1);
  return crc.substr(0, 2) + " " + crc.substr(2);
}

}  // namespace detail

// A mode outside 0 to 7 gives an empty caption rather than reading past the table.
std::string_view ToolModeCaption(int mode) {
  return mode >= 0 && mode < kToolModes ? kToolModeTexts[mode].caption : std::string_view{};
}

std::string_view ToolModeToolTip(int mode) {
  return mode >= 0 && mode < kToolModes ? kToolModeTexts[mode].toolTip : std::string_view{};
}

std::string ToolsCaption(int major, int minor, int revision) {
  char version[48];
  // %02d pads minor and revision to two digits, so 10.7.3 reads "10.07.03".
  std::snprintf(version, sizeof version, "%d.%02d.%02d", major, minor, revision);
  return "通讯协议校验码工具 V " + std::string(version);
}

std::string ClockText(const std::tm& time) {
  char text[80];
  // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d  %02d:%02d:%02d", time.tm_year + 1900, time.tm_mon + 1,
                time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
  return text;
}

// Clears earlier rows, then chooses the check-code mode and option 0. With an empty list
// DataCrcMode_Click(0) is ignored, so chosenProtocol_ stays -1 and the protocol code stays 0.
void DataToolsLogic::Form_Load(const std::vector<ProtocolOption>& protocols) {
  toolProtocolCodes_.clear();
  captions_.fill(std::string(kSpareCaption));
  // One option button per row; rows beyond the fifteenth have no button.
  for (const auto& row : protocols) {
    // Rows beyond the fifteenth are dropped: with 20 rows only the first 15 get buttons.
    if (toolProtocolCodes_.size() == kProtocolButtons) break;
    captions_[toolProtocolCodes_.size()] = row.name;
    toolProtocolCodes_.push_back(row.code);
  }
  toolProtocolCode_ = 0;
  chosenProtocol_ = -1;
  OutMode_Click(kCheckCodeMode);
  DataCrcMode_Click(0);
}

void DataToolsLogic::OutMode_Click(int index) {
  if (index < 0 || index >= kToolModes) return;
  toolMode_ = index;
  commandCaption_ = ToolModeCaption(index);
}

// Rejects spare options, because toolProtocolCodes_ has entries only for filled buttons; the code
// and caption arrays share the index.
void DataToolsLogic::DataCrcMode_Click(int index) {
  if (index < 0 || index >= ProtocolCount()) return;
  chosenProtocol_ = index;
  toolProtocolCode_ = toolProtocolCodes_[static_cast<std::size_t>(index)];
}

void DataToolsLogic::ConShowType_Click(int index) {
  // Any index other than 0 selects the character view.
  showHex_ = index == 0;
  RefreshTidied();
}

void DataToolsLogic::SetInput(std::string text) {
  outString_[0] = std::move(text);
  RefreshTidied();
}

// The tidied box is always rebuilt from the input, so it follows both input changes and view
// changes.
void DataToolsLogic::RefreshTidied() { outString_[3] = TidiedView(TidyInput(outString_[0]), showHex_); }

// Counts characters, not bytes, and pads in front through SetInput so the tidied box follows: "1A"
// padded to 8 becomes "0000001A", and input already at or above `count` is left alone.
void DataToolsLogic::PadInput(std::size_t count) {
  const std::size_t length = CharacterCount(outString_[0]);
  if (length < count) SetInput(std::string(count - length, '0') + outString_[0]);
}

void DataToolsLogic::Show(std::string result, std::string explanation) {
  outString_[1] = std::move(result);
  outString_[2] = std::move(explanation);
}

// Works on a copy of the input taken before any padding; an empty input does nothing and leaves
// the earlier result standing. Modes 1, 3, 5 and 6 take no argument because they pad the input and
// read it back.
void DataToolsLogic::Compute() {
  const std::string s = outString_[0];
  if (s.empty()) return;
  switch (toolMode_) {
    case 0:
      ValueToCustomFloat(s);
      break;
    case 1:
      CustomFloatToValue();
      break;
    case 2:
      ValueToCode(s);
      break;
    case 3:
      CodeToValue();
      break;
    case 4:
      ValueToIeee(s);
      break;
    case 5:
      IeeeToValue();
      break;
    case 6:
      Accumulated();
      break;
    case kCheckCodeMode:
      CheckCode(s);
      break;
    default:
      break;
  }
}

bool DataToolsLogic::Passes(bool test, std::string_view message) {
  if (!test) Refuse(message);
  return test;
}

void DataToolsLogic::Refuse(std::string_view message) {
  Show({}, {});
  messages_.ShowMessage(message);
}

// Only NotANumber and OutOfRange refuse the text; every other status, Unchanged included, passes.
bool DataToolsLogic::Coded(protocol::CodingStatus status) {
  return Passes(status != protocol::CodingStatus::NotANumber && status != protocol::CodingStatus::OutOfRange,
                protocol::CodingErrorMessage(status));
}

// Pads first, then tests: "1A" with padTo 4 becomes "001A" and passes; nine digits are not padded
// and fail the 8-digit limit. On refusal the padded text stays in the input box.
std::optional<std::string> DataToolsLogic::HexCodeInput(std::size_t padTo) {
  PadInput(padTo);
  if (!Passes(detail::IsHexNumber(outString_[0], 8), kNeedHex8Message)) return std::nullopt;
  return outString_[0];
}

// The coding runs on a copy only to see whether it refuses; the explanation then encodes `s`
// again, and the result shown is the coding's code.
void DataToolsLogic::ValueToCustomFloat(std::string s) {
  if (!Passes(IsDecimalNumber(s), kNeedDecimalMessage)) return;
  // The coding refuses what its six-bit exponent cannot hold; the
  // explanation puts the coding's steps into words.
  std::string code = s;
  if (!Coded(protocol::ConvertValueToCode(code, 2))) return;
  std::string text;
  explain::ExplainValueToCustomFloat(s, text);
  Show(std::move(code), std::move(text));
}

void DataToolsLogic::CustomFloatToValue() {
  auto s = HexCodeInput(8);
  if (!s) return;
  std::string text;
  explain::ExplainCustomFloatToValue(*s, text);
  Show(std::move(*s), std::move(text));
}

// `s` is converted in place. When the protocol has no value format the input is shown unchanged as
// the result, with an empty explanation; only format 0 gets an explanation.
void DataToolsLogic::ValueToCode(std::string s) {
  if (!Passes(IsDecimalNumber(s), kNeedDecimalNumberMessage)) return;
  std::string text;
  if (const auto format = ValueFormatFor(toolProtocolCode_)) {
    if (!Coded(protocol::ConvertValueToCode(s, *format))) return;
    if (*format == 0) {
      std::string code = s;
      explain::ExplainTwoByteSwapped(code, text);
    }
  }
  Show(std::move(s), std::move(text));
}

void DataToolsLogic::CodeToValue() {
  // Padded to 4 hex digits, the width of a two-byte code.
  auto s = HexCodeInput(4);
  if (!s) return;
  std::string text;
  if (const auto format = ValueFormatFor(toolProtocolCode_)) {
    // The code is decoded, and the code as typed is what gets explained.
    std::string code = *s;
    const protocol::CodingStatus status = protocol::ConvertCodeToValue(*s, *format);
    if (!Coded(status)) return;
    // A length the format does not read (5 to 7 digits of a two-byte code)
    // gives no value; the explanation says the data is illegal.
    if (status == protocol::CodingStatus::Unchanged) s->clear();
    if (*format == 0) explain::ExplainTwoByteSwapped(code, text);
  }
  Show(std::move(*s), std::move(text));
}

void DataToolsLogic::ValueToIeee(std::string s) {
  if (!Passes(IsDecimalNumber(s), kNeedDecimalMessage)) return;
  std::string value = s;
  // Format 3 replaces `s` with the IEEE code, which is why the typed value was copied first for
  // the explanation.
  if (!Coded(protocol::ConvertValueToCode(s, 3))) return;
  std::string text;
  explain::ExplainValueToIeee(value, text);
  Show(std::move(s), std::move(text));
}

void DataToolsLogic::IeeeToValue() {
  auto s = HexCodeInput(8);
  if (!s) return;
  std::string code = *s;
  if (!Coded(protocol::ConvertCodeToValue(*s, 3))) return;
  std::string text;
  explain::ExplainIeeeToValue(code, text);
  Show(std::move(*s), std::move(text));
}

void DataToolsLogic::Accumulated() {
  PadInput(16);
  std::string s = outString_[0];
  // Only the length is tested: the value coding reads what hex it finds.
  if (!Passes(CharacterCount(s) <= 16, kNeedHex16Message)) return;
  std::string code = s;
  // The status is not checked here; only the 16-character length test above can refuse.
  protocol::ConvertCodeToValue(s, 8);
  std::string text;
  explain::ExplainAccumulated(code, text);
  Show(std::move(s), std::move(text));
}

// Only the result is written: the explanation keeps whatever it held, and a protocol code other
// than these four computes nothing.
void DataToolsLogic::CheckCode(const std::string& s) {
  switch (toolProtocolCode_) {
    case kCrc16Code: {
      // The typed frame's bytes: hex groups in the hex view, the characters'
      // codes in the character view.
      std::string frame = s;
      protocol::Bytes bytes;
      // Kind 0 reads hex groups in the hex view, kind 1 takes the characters' codes in the
      // character view.
      if (ConvertInputBytes(frame, bytes, showHex_ ? 0 : 1) == InputConversion::IllegalGroup) {
        Refuse(protocol::kIllegalFrameCharacterMessage);
        return;
      }
      outString_[1] = detail::SpacedCrc16(bytes);
      return;
    }
    case kRecorderCode: {
      std::string frame = s;
      std::string result;
      if (protocol::MakeRecorderCheckCode(frame, result) == protocol::RecorderCheckStatus::IllegalGroup) {
        Refuse(protocol::kIllegalCheckCharacterMessage);
        return;
      }
      outString_[1] = result;
      return;
    }
    case kQmCode: {
      std::string frame = s;
      outString_[1] = protocol::MakeQmFrame(frame);
      return;
    }
    case kModbusAsciiCode:
      outString_[1] = protocol::MakeLrcModbusAscii(s);
      return;
    default:
      return;
  }
}

}  // namespace tools
