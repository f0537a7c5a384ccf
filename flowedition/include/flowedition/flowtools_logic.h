// The flow-meter edition's older tools window without widgets: check codes
// of a typed frame for four fixed kinds of instruments, and the conversions
// between a decimal value and the custom four-byte float with their
// explanation. The window shows these fields and forwards its events here.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "tools/datatools_logic.h"

namespace flowedition {

inline constexpr int kCheckKinds = 4;  // " QM仪表协议", " QM-电量表", " QM-41x PID", " 无纸记录仪"
inline constexpr int kOutModes = 4;    // hex, characters, value->float, float->value

// Captions of the check-code kinds and the output modes.
std::string_view CheckKindCaption(int kind);
std::string_view OutModeCaption(int mode);

class FlowToolsLogic {
 public:
  explicit FlowToolsLogic(tools::ToolMessages& messages) : messages_(messages) {}

  // A kind allows some output modes and may choose another one.
  void DataCrcMode_Click(int index);
  // Relabels; between the two frame modes the typed frame follows the mode
  // (characters to hex groups and back).
  void OutMode_Click(int index);
  // The input box's text changed.
  void SetInput(std::string text);
  // The compute button: the chosen conversion or check code.
  void Compute();

  const std::string& Input() const { return input_; }
  const std::string& Result() const { return result_; }
  const std::string& Explanation() const { return explanation_; }
  int CheckKind() const { return checkKind_; }
  int OutMode() const { return outMode_; }
  bool OutModeEnabled(int mode) const;
  bool ComputeEnabled() const { return !input_.empty(); }
  std::string_view CommandCaption() const;
  std::string_view ResultLabel() const;

 private:
  // Empties the result and its explanation, so no earlier answer stands
  // beside a refused value, and shows why.
  void Refuse(std::string_view message);
  void ValueToFloat();
  void FloatToValue();
  void CheckCode();

  tools::ToolMessages& messages_;
  std::string input_;        // OutString(0)
  std::string result_;       // OutString(1)
  std::string explanation_;  // OutString(2)
  int checkKind_ = 0;
  int outMode_ = 0;
  std::array<bool, 2> frameModeEnabled_{true, true};  // OutMode(0), OutMode(1)
};

}  // namespace flowedition
