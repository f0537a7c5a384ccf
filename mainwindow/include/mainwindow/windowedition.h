// What differs between the programs that share the main window: the protocol
// table (routines and each code's command menu), the grid's column
// positions, the caption and the toolbar. The main program's edition is VelmoraEdition(); an
// edition is chosen when the window is built, never by the preprocessor.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/meterlist.h"
#include "catalogue/parametertables.h"
#include "mainwindow/commcycle.h"
#include "protocol/commandmenu.h"
#include "protocol/commstate.h"

class QWidget;

namespace protocol {
class ProtocolTable;
}
namespace tools {
struct ProgramVersion;
}

namespace mainwindow {

using protocol::CommandMenu;
using protocol::CommandMenuItem;
using protocol::MenuAction;

struct ToolbarButtonText {
  std::string caption;
  std::string toolTip;
};

// What the protocol, data-type and meter boxes show and write.
struct ChoiceBoxes {
  std::vector<std::string>& protocolNames;
  std::string& protocolText;
  catalogue::ComboList& dataTypes;
  std::vector<std::string>& meterNames;
};

// An edition whose cycle and choice handlers are its own: the window sends
// these events here instead of running the main program's handlers.
class EditionCycle {
 public:
  virtual ~EditionCycle() = default;
  virtual CommCycle& Cycle() = 0;
  // Start-up after the one-copy check: settings, database (`updateCheck`
  // runs before a network catalogue opens), protocol, meter and lists.
  virtual void Form_Load(catalogue::Catalogue& db, const std::function<void()>& updateCheck) = 0;
  // Headings, row numbers and first writable row of the parameter grid.
  virtual void SetupParamGrid() = 0;
  // The choice handlers are false when the catalogue could not be read; the
  // choice is then put back to the meter the grid holds.
  virtual bool ConMeterType_Click(int index) = 0;
  virtual bool ConCommTypeList_Click() = 0;
  // After State().ConMyCommDriver was written.
  virtual void ConMyCommDriver_Click() = 0;
  // After State().ConMeterName was written.
  virtual bool ConMeterName_Click() = 0;
  virtual ChoiceBoxes Boxes() = 0;
  virtual std::vector<std::string> OptionCaptions() const = 0;
  virtual bool ReplayEnabled() const = 0;  // "数据演示" may be ticked
};

// Controls that one window has and the other lacks; the defaults are the
// main program's window.
struct WindowControls {
  // Pages of SSTab2, in the order 通讯内容, 串口设置, 仪表清单, 演示数据, 错误记录.
  int tabs = 5;
  bool explanationPane = true;  // ConCommString(0), "显示切换", the left click's explanation
  bool timedReading = true;     // "间歇性通讯"
  bool writeTypes = true;       // the three write types
  bool anyLength = true;        // "任意长度"
  // The protocol options inside the search frame, or in a frame of their own
  // that is always shown.
  bool optionsInSearchFrame = true;
  std::vector<std::string> optionToolTips;
  std::string dataTypeToolTip;
  // Items of the locked box ConMeterTypeName in the toolbar; empty: no box.
  std::vector<std::string> meterKindNames;
  // "数据保存" and the port tab's scroll bar, which do nothing.
  bool idleControls = false;
};

// The protocol option buttons the window has room for: two rows of seven in
// the search panel. Protocols of the catalogue's list beyond them have no
// button and cannot be chosen.
inline constexpr int kProtocolOptionButtons = 14;

struct WindowEdition {
  std::string programName;  // also names the lock of the one running copy
  const protocol::ProtocolTable* protocols = nullptr;
  protocol::GridColumns columns;
  // The caption before " V 1.00.00".
  std::string captionPrefix;
  // Buttons 1 to 11 (index 0 unused); button 4's caption is the cycle's.
  std::array<ToolbarButtonText, 12> toolbar;
  // Drop-downs of buttons 8 and 10 (the command menu a right click on the
  // parameter grid pops is the protocol table's).
  std::vector<CommandMenuItem> exportMenu;
  std::vector<CommandMenuItem> toolsMenu;
  // Option buttons of the protocol choice: one per row of the protocol
  // table, as many as the window has room for at most.
  int ProtocolOptions() const;

  WindowControls controls;
  std::string databaseFile;  // empty: the main program's local file
  // The edition's cycle; empty: the main program's CommCycle and handlers.
  std::function<std::unique_ptr<EditionCycle>(const CommCycle::Parts&)> makeCycle;
  // The tools window, shown modeless; empty: the main program's.
  std::function<QWidget*(catalogue::Catalogue* db, const tools::ProgramVersion& version, QWidget* parent)> makeTools;
  // The address table export; empty: the main program's seven columns.
  std::function<catalogue::ExcelExportReport(catalogue::Catalogue& db, const std::string& protocolName,
                                             const std::string& meterName, catalogue::AddressTableKind kind)>
      exportAddressTable;
};

const WindowEdition& VelmoraEdition();

}  // namespace mainwindow
