// Pieces the tools windows share: message boxes over the window, the status
// bar whose panel 2 shows the clock, and the builders of their two tabs.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "tools/datatools_logic.h"

class QBoxLayout;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QString;
class QWidget;

namespace tools {

// The buttons Command1(0) and (1) of a tools window, and the messages its
// logic shows. A message opens over the window as the logic has just left
// it (an input padded, a refused value's result and explanation emptied):
// no earlier answer stands beside it while it is open.
class ToolCommands final : public ToolMessages {
 public:
  // `compute` runs the window's tool mode, `show` writes its widgets from
  // its logic. Messages go to `given` (which must outlive the window), or to
  // message boxes over `window` when it is null.
  ToolCommands(QWidget& window, ToolMessages* given, std::function<void()> compute, std::function<void()> show);
  ~ToolCommands() override;

  // 0 runs the tool mode and shows what it left; 1 closes the window.
  void Command1_Click(int index);
  void ShowMessage(std::string_view text) override;

 private:
  QWidget& window_;
  std::unique_ptr<ToolMessages> boxes_;
  ToolMessages& messages_;
  std::function<void()> compute_;
  std::function<void()> show_;
};

// A status bar for `owner` whose panel 2 shows the local date and time
// ("YYYY-MM-DD  HH:MM:SS"), set now and then every second by a timer of
// `owner` (Timer1).
QStatusBar* ClockStatusBar(QWidget& owner);

// Lays out `window` as a tools window: the tab control SSTab1 with the page
// "校验计算", filled by `fillCheckPage`, and the page "计算过程", the
// read-only explanation box OutString(2); the clock status bar under them.
// Returns the explanation box.
QPlainTextEdit* BuildToolTabs(QWidget& window, const std::function<void(QWidget& checkPage)>& fillCheckPage);

// A frame in `parent` holding `buttons`: option buttons named `name`0,
// `name`1, ... with the captions of `caption`, `columns` to a row, one
// choice among them. A click calls `clicked` with the button's index.
QGroupBox* OptionFrame(QWidget& parent, std::span<QRadioButton*> buttons, const QString& name, int columns,
                       std::string_view (*caption)(int), std::function<void(int)> clicked);

// The buttons "计算校验码" and "退    出", Command1(0) and (1), added to
// `row`. A click calls `clicked` with the button's index.
std::array<QPushButton*, 2> CommandButtons(QWidget& parent, QBoxLayout& row, std::function<void(int)> clicked);

// The hint lines Label2(0), (1), ... under the check page's controls, for
// the caller to place.
std::vector<QLabel*> HintLabels(QWidget& parent, std::span<const char* const> lines);

}  // namespace tools
