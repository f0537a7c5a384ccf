// The tools window DataTools: check codes of a typed frame and conversions
// between values and the meters' codes, each with its explanation. Shown
// modeless; closing it (or its exit button) deletes it.
#pragma once

#include <QWidget>

#include <array>
#include <memory>

#include "tools/datatools_logic.h"
#include "tools/toolwindowparts.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace catalogue {
class Catalogue;
}

namespace tools {

struct ProgramVersion {
  int major = 1;
  int minor = 0;
  int revision = 0;
};

class DataTools : public QWidget {
  Q_OBJECT

 public:
  // The protocol options come from the catalogue's protocol list; a missing
  // or closed catalogue leaves every option spare. Messages go to a message
  // box unless `messages` is given (it must outlive the window).
  DataTools(catalogue::Catalogue* db, ProgramVersion version, ToolMessages* messages = nullptr,
            QWidget* parent = nullptr);
  ~DataTools() override;

  const DataToolsLogic& Logic() const { return logic_; }

 private:
  void BuildCheckPage(QWidget& page);
  void Form_Load(catalogue::Catalogue* db, ProgramVersion version);
  void OutMode_Click(int index);
  void DataCrcMode_Click(int index);
  void ConShowType_Click(int index);
  void OutString_Change(int index);
  void ShowLogic();

  ToolCommands commands_;
  DataToolsLogic logic_;

  std::array<QLineEdit*, 4> outString_{};  // (2) is not a line: see explanation_
  QPlainTextEdit* explanation_ = nullptr;
  std::array<QRadioButton*, kToolModes> outMode_{};
  std::array<QRadioButton*, kProtocolButtons> dataCrcMode_{};
  std::array<QRadioButton*, 2> conShowType_{};
  std::array<QPushButton*, 2> command1_{};
};

}  // namespace tools
