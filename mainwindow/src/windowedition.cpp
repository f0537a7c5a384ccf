/*
 * Describes the Velmora edition of the main window: its program name, protocol table, caption
 * prefix, toolbar captions with their tips, and the export and tools menus. MakeVelmora fills the
 * edition once, the first time VelmoraEdition is called, and every caller shares that const
 * object.
 */
#include "mainwindow/windowedition.h"

#include <algorithm>

#include "protocol/protocoltable.h"

namespace mainwindow {

namespace {

WindowEdition MakeVelmora() {
  WindowEdition e;
  e.programName = "Velmora";
  e.protocols = &protocol::MainProtocolTable();
  e.captionPrefix = "NorvikQM系列Velmora演示软件(QM通讯协议)";
  // Entries follow the toolbar's button order; the first two buttons get an empty caption and tip.
  e.toolbar = {{{"", ""},
                {"", ""},
                {"导入地址", "重新从QM.Dev文件中导入仪表参数地址数据"},
                {"仪表搜索", "自动搜索仪表"},
                {"开始通讯", "开始/停止Velmora"},
                {"通讯事件", "查询通讯错误事件"},
                {"历史数据", "所有历史通讯数据"},
                {"清空数据", "清空历史数据"},
                {"导出数据", "导出数据到Excel文件中"},
                {"特殊地址", "循环生成多路仪表的参数地址表"},
                {"系统工具", "自定义通讯格式"},
                {"退出系统", "退出本系统"}}};
  // protocol::kMenuLine sits between the two entries as a separator item.
  e.exportMenu = {{"导出当前参数地址表", MenuAction::ExportCurrentTable},
                  protocol::kMenuLine,
                  {"导出全部参数地址表", MenuAction::ExportEveryTable}};
  e.toolsMenu = {{"系统小工具", MenuAction::OpenTools},
                 protocol::kMenuLine,
                 {"指令选择", MenuAction::PopCommandMenu},
                 {"参数地址确认", MenuAction::None}};
  return e;
}

}  // namespace

int WindowEdition::ProtocolOptions() const {
  // The count of option buttons shown is the table's entries, capped at kProtocolOptionButtons. If
  // the cap were 8, a table of 12 entries gives 8 and a table of 3 gives 3.
  return static_cast<int>(std::min<std::size_t>(protocols->Entries().size(), kProtocolOptionButtons));
}

const WindowEdition& VelmoraEdition() {
  // A function-local static is built once, on first call, and C++ makes that construction
  // thread-safe.
  static const WindowEdition edition = MakeVelmora();
  return edition;
}

}  // namespace mainwindow
