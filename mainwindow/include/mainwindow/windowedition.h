// What differs between the programs that share the main window: the protocol
// routines, the grid's column positions, the caption, the toolbar and the
// grid's command menus. The main program's edition is VelmoraEdition(); an
// edition is chosen when the window is built, never by the preprocessor.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "protocol/commstate.h"

namespace protocol {
class ProtocolTable;
}

namespace mainwindow {

// What an item of a grid command menu does.
enum class MenuAction {
  None,         // the item has no action
  Separator,    // "-": a line that cannot be chosen
  SetCommand,   // CommandCode := command
  ClearColumn,  // empty the current column of the parameter grid from row 6 on
  ReplayOn,     // tick "数据演示"
  OpenTools,    // show the tools window
};

struct CommandMenuItem {
  std::string caption;
  MenuAction action = MenuAction::None;
  int command = 0;
  bool alwaysDisabled = false;
  int disabledForProtocol = 0;  // greyed while ProtocolCode is this code (0: never)
};

struct CommandMenu {
  std::string name;  // "通讯类型1"
  std::vector<CommandMenuItem> items;  // item n of the handler is items[n - 1]
};

struct ToolbarButtonText {
  std::string caption;
  std::string toolTip;
};

struct WindowEdition {
  std::string programName;  // also names the lock of the one running copy
  const protocol::ProtocolTable* protocols = nullptr;
  protocol::GridColumns columns;
  // The caption before " V 1.00.00".
  std::string captionPrefix;
  // Buttons 1 to 11 (index 0 unused); button 4's caption is the cycle's.
  std::array<ToolbarButtonText, 12> toolbar;
  std::vector<std::string> exportMenu;  // drop-down of button 8
  std::vector<std::string> toolsMenu;   // drop-down of button 10
  std::vector<CommandMenu> commandMenus;
  // Index into commandMenus of the menu a right click on the parameter grid
  // pops for a protocol code; -1 for none.
  std::function<int(int protocolCode)> commandMenuFor;
  int protocolOptions = 14;  // option buttons of the protocol choice
};

const WindowEdition& VelmoraEdition();

}  // namespace mainwindow
