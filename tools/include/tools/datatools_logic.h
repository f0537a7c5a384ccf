// The tools window's behaviour without widgets: the tool modes, the protocol
// options, the input tidying and the compute button. The window shows these
// fields and forwards its events here; tests drive it directly.
#pragma once

#include <array>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/codings.h"
#include "protocol/hexframe.h"

namespace tools {

// The message boxes of the window (OK button only).
class ToolMessages {
 public:
  virtual ~ToolMessages() = default;
  virtual void ShowMessage(std::string_view text) = 0;
};

inline constexpr int kToolModes = 8;
inline constexpr int kProtocolButtons = 15;
inline constexpr int kCheckCodeMode = 7;
inline constexpr std::string_view kSpareCaption = "备用";

inline constexpr std::string_view kNeedDecimalMessage = "输入非法数据,本栏必须输入10进制数据！";
inline constexpr std::string_view kNeedDecimalNumberMessage = "输入非法数据,本栏必须输入合法十进制数字！";
inline constexpr std::string_view kNeedHex8Message =
    "输入非法数据,本栏必须输入16进制数据,且长度不能超过8位！";
inline constexpr std::string_view kNeedHex16Message =
    "输入非法数据,本栏必须输入16进制数据,且长度不能超过16位！";

// Caption and tool tip of tool mode 0 to 7.
std::string_view ToolModeCaption(int mode);
std::string_view ToolModeToolTip(int mode);

// "通讯协议校验码工具 V 10.07.03" for version 10.7.3.
std::string ToolsCaption(int major, int minor, int revision);
// "YYYY-MM-DD  HH:MM:SS".
std::string ClockText(const std::tm& time);

// A row of the protocol list: the name shown and its protocol code.
struct ProtocolOption {
  std::string name;
  int code = 0;
};

// Between typed frames, characters and bytes. Kind 0: frame text ("40 30 31",
// a blank or nothing in front) to bytes, the text becoming the characters;
// 1: characters to bytes; 2: characters to frame text ("40 30 31"); 3: frame
// text to characters without bytes. Characters outside ASCII go through code
// page 936. IllegalGroup (a pair that is not hex, text unchanged, bytes as
// far as they went) is shown by the caller with
// protocol::kIllegalFrameCharacterMessage; other kinds are Skipped.
enum class InputConversion { Done, Skipped, IllegalGroup };
InputConversion ConvertInputBytes(std::string& text, protocol::Bytes& bytes, int kind);

// The typed input with every separator (blank or "\") and the two hex digits
// after it (or one digit and a blank) turned into that byte; the walk stops at
// a separator that is not so followed. Code-page-936 bytes.
std::string TidyInput(std::string_view input);
// The tidied bytes for display: hex groups (" 40 30 31"), or characters with
// the bytes that show no character written "\0D".
std::string TidiedView(std::string_view bytes, bool hex);

class DataToolsLogic {
 public:
  explicit DataToolsLogic(ToolMessages& messages) : messages_(messages) {}

  // Fills the protocol options from the list (15 at most; the rest stay
  // spare and disabled) and starts in the check-code mode with option 0.
  void Form_Load(const std::vector<ProtocolOption>& protocols);
  void OutMode_Click(int index);
  // A spare option (no row behind it) changes nothing.
  void DataCrcMode_Click(int index);
  // 0 shows the tidied input as hex groups, 1 as characters.
  void ConShowType_Click(int index);
  // The input box's text changed (typed, or padded by the compute button).
  void SetInput(std::string text);
  // Runs the chosen tool mode on the input.
  void Compute();

  const std::string& Input() const { return outString_[0]; }
  const std::string& Result() const { return outString_[1]; }
  const std::string& Explanation() const { return outString_[2]; }
  const std::string& Tidied() const { return outString_[3]; }
  int ToolMode() const { return toolMode_; }
  int ToolProtocolCode() const { return toolProtocolCode_; }
  // The option ticked, -1 when the list is empty.
  int ChosenProtocol() const { return chosenProtocol_; }
  bool ShowHex() const { return showHex_; }
  const std::string& CommandCaption() const { return commandCaption_; }
  const std::array<std::string, kProtocolButtons>& ProtocolCaptions() const { return captions_; }
  int ProtocolCount() const { return static_cast<int>(toolProtocolCodes_.size()); }

 private:
  void RefreshTidied();
  void PadInput(std::size_t count);
  // True when the test passed; otherwise the value is refused.
  bool Passes(bool test, std::string_view message);
  // Empties the result and its explanation, so no earlier answer stands
  // beside a refused value, and shows why.
  void Refuse(std::string_view message);
  // False, with the coding's message shown, when a coding refused the text.
  bool Coded(protocol::CodingStatus status);
  // The input padded with "0" in front to `padTo` characters, when it then
  // reads as a hex number of at most 8 digits.
  std::optional<std::string> HexCodeInput(std::size_t padTo);
  void ValueToCustomFloat(std::string s);
  void CustomFloatToValue();
  void ValueToCode(std::string s);
  void CodeToValue();
  void ValueToIeee(std::string s);
  void IeeeToValue();
  void Accumulated();
  void CheckCode(const std::string& s);
  void Show(std::string result, std::string explanation);

  ToolMessages& messages_;
  // OutString(0) input, (1) result, (2) explanation, (3) tidied input.
  std::array<std::string, 4> outString_;
  std::vector<int> toolProtocolCodes_;
  std::array<std::string, kProtocolButtons> captions_;
  int toolProtocolCode_ = 0;
  int chosenProtocol_ = -1;
  int toolMode_ = kCheckCodeMode;
  bool showHex_ = true;
  std::string commandCaption_ = "计算校验码";
};

}  // namespace tools
