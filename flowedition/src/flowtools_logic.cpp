// The older tools window's kinds, output modes and compute button.
#include "flowedition/flowtools_logic.h"

#include "explain/explain.h"
#include "protocol/checkcodes.h"
#include "protocol/codings.h"
#include "protocol/hexframe.h"
#include "protocol/numbertext.h"
#include "tools/textpieces.h"
#include "tools/tools_detail.h"

namespace flowedition {
namespace {

constexpr std::array<std::string_view, kCheckKinds> kKindCaptions{" QM仪表协议", " QM-电量表", " QM-41x PID",
                                                                  " 无纸记录仪"};
constexpr std::array<std::string_view, kOutModes> kModeCaptions{"十六进制", " ASCⅡ码", "数值->浮点数",
                                                                "浮点数->数值"};

enum Kind { kQmKind = 0, kMeterLrcKind = 1, kPidCrcKind = 2, kRecorderKind = 3 };
enum Mode { kHexMode = 0, kCharacterMode = 1, kValueToFloat = 2, kFloatToValue = 3 };

// The float code is eight hex digits.
constexpr std::size_t kFloatDigits = 8;

}  // namespace

// An index outside the kinds gives an empty caption.
std::string_view CheckKindCaption(int kind) {
  return kind >= 0 && kind < kCheckKinds ? kKindCaptions[static_cast<std::size_t>(kind)] : std::string_view{};
}

std::string_view OutModeCaption(int mode) {
  return mode >= 0 && mode < kOutModes ? kModeCaptions[static_cast<std::size_t>(mode)] : std::string_view{};
}

// Hex and character modes depend on the check kind; the two float conversions are always enabled.
bool FlowToolsLogic::OutModeEnabled(int mode) const {
  if (mode == kHexMode || mode == kCharacterMode) return frameModeEnabled_[static_cast<std::size_t>(mode)];
  return mode == kValueToFloat || mode == kFloatToValue;
}

std::string_view FlowToolsLogic::CommandCaption() const {
  if (outMode_ == kValueToFloat) return "数值转换成浮点数";
  if (outMode_ == kFloatToValue) return "浮点数转换成数值";
  return "计算校验码";
}

std::string_view FlowToolsLogic::ResultLabel() const {
  if (outMode_ == kValueToFloat) return "浮点数";
  if (outMode_ == kFloatToValue) return "数值";
  return "校验码";
}

// An index outside the kinds is ignored. For example, choosing kMeterLrcKind disables hex mode and
// switches to character mode, which converts a typed hex frame into its characters.
void FlowToolsLogic::DataCrcMode_Click(int index) {
  if (index < 0 || index >= kCheckKinds) return;
  checkKind_ = index;
  switch (index) {
    case kQmKind:
      frameModeEnabled_ = {true, true};
      // The QM kind keeps hex or character mode as chosen; only a float mode is moved to character
      // mode.
      if (outMode_ == kValueToFloat || outMode_ == kFloatToValue) OutMode_Click(kCharacterMode);
      break;
    case kMeterLrcKind:
      // The meters' LRC is over characters only.
      frameModeEnabled_ = {false, true};
      OutMode_Click(kCharacterMode);
      break;
    // The PID and recorder kinds work on hex groups only.
    default:
      frameModeEnabled_ = {true, false};
      OutMode_Click(kHexMode);
      break;
  }
}

void FlowToolsLogic::OutMode_Click(int index) {
  if (index < 0 || index >= kOutModes) return;
  const int previous = outMode_;
  outMode_ = index;
  // The float modes leave the typed text unchanged.
  if (index != kHexMode && index != kCharacterMode) return;
  // The typed frame follows a change of the display mode only: converting it
  // again for the mode it is already in would garble it.
  if (index == previous || input_.empty()) return;
  protocol::Bytes bytes;
  std::string text = input_;
  // 2: characters to hex groups; 3: hex groups to characters.
  if (tools::ConvertInputBytes(text, bytes, index + 2) == tools::InputConversion::IllegalGroup) {
    messages_.ShowMessage(protocol::kIllegalFrameCharacterMessage);
    return;
  }
  input_ = std::move(text);
}

void FlowToolsLogic::SetInput(std::string text) { input_ = std::move(text); }

void FlowToolsLogic::Compute() {
  // With empty input nothing is computed and the last result stays.
  if (input_.empty()) return;
  switch (outMode_) {
    case kValueToFloat:
      ValueToFloat();
      break;
    case kFloatToValue:
      FloatToValue();
      break;
    default:
      CheckCode();
      break;
  }
}

// The result and explanation are cleared, so no earlier output stays beside the message.
void FlowToolsLogic::Refuse(std::string_view message) {
  result_.clear();
  explanation_.clear();
  messages_.ShowMessage(message);
}

void FlowToolsLogic::ValueToFloat() {
  std::string value = input_;
  if (!protocol::ParseDecimal(value)) {
    Refuse(tools::kNeedDecimalMessage);
    return;
  }
  // A value the float's six-bit exponent cannot hold gets no code; the
  // explanation puts the coding's steps into words.
  std::string code = value;
  const auto status = protocol::ConvertValueToCode(code, 2);
  // Only these two statuses are refused; any other status goes on to the explanation.
  if (status == protocol::CodingStatus::NotANumber || status == protocol::CodingStatus::OutOfRange) {
    Refuse(protocol::CodingErrorMessage(status));
    return;
  }
  std::string text;
  explain::ExplainValueToCustomFloat(value, text, explain::TextForm::Older);
  result_ = std::move(code);
  explanation_ = std::move(text);
}

void FlowToolsLogic::FloatToValue() {
  // Zeros go behind a short code: 418 is 41800000.
  const std::size_t length = explain::detail::CharacterCount(input_);
  // The padded text stays in input_, so the box shows the full eight digits after redisplay. For
  // example, "418" has 3 characters and gets 5 zeros.
  if (length < kFloatDigits) input_ += std::string(kFloatDigits - length, '0');
  if (!tools::detail::IsHexNumber(input_, kFloatDigits)) {
    Refuse(tools::kNeedHex8Message);
    return;
  }
  std::string code = input_;
  std::string text;
  // The code is replaced by its value here and becomes the result.
  explain::ExplainCustomFloatToValue(code, text, explain::TextForm::Older);
  result_ = std::move(code);
  explanation_ = std::move(text);
}

void FlowToolsLogic::CheckCode() {
  // 0: hex groups to bytes, the text becoming their characters; 1: the
  // characters' bytes, the text unchanged.
  std::string text = input_;
  protocol::Bytes bytes;
  // Compute sends only the hex and character modes here, so outMode_ is 0 or 1.
  if (tools::ConvertInputBytes(text, bytes, outMode_) == tools::InputConversion::IllegalGroup) {
    Refuse(protocol::kIllegalFrameCharacterMessage);
    return;
  }
  switch (checkKind_) {
    case kQmKind: {
      const std::string code = protocol::MakeQmFrame(text);
      if (outMode_ == kCharacterMode) {
        result_ = code;
      } else {
        // The codes of the two check characters: 5A shows as 35 41.
        std::string groups;
        for (char c : code) groups += protocol::HexGroup(static_cast<std::uint8_t>(c));
        // The empty check avoids substr(1) throwing on an empty string. Otherwise the first
        // character of the joined groups is dropped.
        result_ = groups.empty() ? groups : groups.substr(1);
      }
      break;
    }
    case kMeterLrcKind:
      result_ = protocol::MakeLrcModbusAscii(text);
      break;
    case kPidCrcKind:
      // Only this kind uses the converted bytes; the CRC goes over them.
      result_ = tools::detail::SpacedCrc16(bytes);
      break;
    case kRecorderKind: {
      // The recorder code is made from the raw typed text rather than the converted text, and its
      // own illegal-group check gives a different message.
      std::string frame = input_;
      std::string code;
      if (protocol::MakeRecorderCheckCode(frame, code) == protocol::RecorderCheckStatus::IllegalGroup) {
        Refuse(protocol::kIllegalCheckCharacterMessage);
        return;
      }
      result_ = code;
      break;
    }
    default:
      break;
  }
}

}  // namespace flowedition
