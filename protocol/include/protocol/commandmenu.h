// The menus of the window, described as data: a protocol's table entry names
// the command menu that a right click on the parameter grid pops for its
// meters, and an edition lists the drop-down entries of its toolbar the same
// way. Each item says what it does; its caption is only what is shown.
#pragma once

#include <span>
#include <string_view>

namespace protocol {

// What an item of a menu does.
enum class MenuAction {
  None,                // the item has no action
  Separator,           // "-": a line that cannot be chosen
  SetCommand,          // CommandCode := command, no mode
  ClearColumn,         // empty the current column of the parameter grid from row 6 on
  ReplayOn,            // tick "数据演示"
  OpenTools,           // show the tools window
  PopCommandMenu,      // pop the current protocol's command menu over the parameter grid
  ExportCurrentTable,  // the address table of the meter shown
  ExportEveryTable,    // the address table of every meter of the list
};

struct CommandMenuItem {
  std::string_view caption;
  MenuAction action = MenuAction::None;
  int command = 0;  // SetCommand: the command
  bool alwaysDisabled = false;
  int disabledForProtocol = 0;  // greyed while ProtocolCode is this code (0: never)
};

struct CommandMenu {
  std::string_view name;  // "通讯类型1"
  std::span<const CommandMenuItem> items;  // item n of the handler is items[n - 1]
};

// Items that several menus have.
inline constexpr CommandMenuItem kMenuLine{"-", MenuAction::Separator};
inline constexpr CommandMenuItem kClearColumnItem{"清除该列内容", MenuAction::ClearColumn};
inline constexpr CommandMenuItem kReplayOnItem{"串口通讯仿真", MenuAction::ReplayOn};
// Disabled in the design, and nothing enables it.
inline constexpr CommandMenuItem kDisabledReplayOnItem{"串口通讯仿真", MenuAction::ReplayOn, 0, true};
inline constexpr CommandMenuItem kToolsItem{"系统小工具(校验/浮点数)", MenuAction::OpenTools};

constexpr CommandMenuItem CommandItem(std::string_view caption, int command) {
  return {caption, MenuAction::SetCommand, command};
}

// The main program's four command menus, by protocol family: the QM reads;
// the register reads and tests of the Modbus, recorder-board and OKTAV
// meters; the measurements of the KD300 recorder; the T50L's time and
// accumulated values. The flow-meter edition shares the first and the third.
extern const CommandMenu kQmCommandMenu;       // 通讯类型1
extern const CommandMenu kRegisterCommandMenu;  // 通讯类型2
extern const CommandMenu kRecorderCommandMenu;  // 通讯类型3
extern const CommandMenu kT50lCommandMenu;      // 通讯类型4

}  // namespace protocol
