// The flow-meter edition's older tools window DataTools: check codes of a
// typed frame for four kinds of instruments and conversions between values
// and the custom float with their explanation. It uses no database. Shown
// modeless; closing it (or its exit button) deletes it.
#pragma once

#include <QWidget>

#include <array>
#include <memory>

#include "flowedition/flowtools_logic.h"
#include "tools/datatools.h"
#include "tools/toolwindowparts.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace flowedition {

class DataTools : public QWidget {
  Q_OBJECT

 public:
  // Messages go to a message box unless `messages` is given (it must
  // outlive the window).
  explicit DataTools(tools::ProgramVersion version, tools::ToolMessages* messages = nullptr,
                     QWidget* parent = nullptr);
  ~DataTools() override;

  const FlowToolsLogic& Logic() const { return logic_; }

 private:
  void BuildCheckPage(QWidget& page);
  void ShowLogic();

  tools::ToolCommands commands_;
  FlowToolsLogic logic_;

  QPlainTextEdit* input_ = nullptr;        // OutString(0)
  QLineEdit* result_ = nullptr;            // OutString(1)
  QPlainTextEdit* explanation_ = nullptr;  // OutString(2)
  QLabel* resultLabel_ = nullptr;          // Label1(7)
  std::array<QRadioButton*, kCheckKinds> dataCrcMode_{};
  std::array<QRadioButton*, kOutModes> outMode_{};
  std::array<QPushButton*, 2> command1_{};
};

}  // namespace flowedition
