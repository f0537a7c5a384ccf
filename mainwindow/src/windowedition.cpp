#include "mainwindow/windowedition.h"

#include "protocol/protocoltable.h"

namespace mainwindow {

namespace {

CommandMenuItem Command(std::string caption, int code) {
  return {std::move(caption), MenuAction::SetCommand, code};
}
CommandMenuItem Line() { return {"-", MenuAction::Separator}; }
CommandMenuItem Act(std::string caption, MenuAction action, bool alwaysDisabled = false) {
  return {std::move(caption), action, 0, alwaysDisabled};
}

constexpr std::string_view kToolsItem = "系统小工具(校验/浮点数)";

WindowEdition MakeVelmora() {
  WindowEdition e;
  e.programName = "Velmora";
  e.protocols = &protocol::MainProtocolTable();
  e.captionPrefix = "NorvikQM系列Velmora演示软件(QM通讯协议)";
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
  e.exportMenu = {"导出当前参数地址表", "-", "导出全部参数地址表"};
  e.toolsMenu = {"系统小工具", "-", "指令选择", "参数地址确认"};

  e.commandMenus.push_back({"通讯类型1",
                            {Command("读取动态数据(RD)", 10), Command("读取静态数据(RR)", 20),
                             Command("读取动/静态数据(RR/RD)", 31), Line(), Command("读取本行(RE)", 40),
                             Command("逐个读取(RE)", 50), Command("多个读取(RE)", 60), Line(),
                             Act("清除该列内容", MenuAction::ClearColumn), Line(),
                             Act("串口通讯仿真", MenuAction::ReplayOn),
                             Act(std::string(kToolsItem), MenuAction::OpenTools)}});
  CommandMenuItem fixedRead = Command("固定读取数据", 40);
  // OKTAV meters have no fixed-row read.
  fixedRead.disabledForProtocol = protocol::OKTAVProtocol;
  e.commandMenus.push_back({"通讯类型2",
                            {Command("逐个读取数据", 50), fixedRead, Command("多个读取数据", 60),
                             Command("读取板卡类型", 80), Command("通讯测试(固定)", 90),
                             Command("通讯测试(递增)", 91), Line(), Act("清除该列内容", MenuAction::ClearColumn),
                             Line(), Act("串口通讯仿真", MenuAction::ReplayOn, true),
                             Act(std::string(kToolsItem), MenuAction::OpenTools)}});
  e.commandMenus.push_back({"通讯类型3",
                            {Command("实时测量数据", 10), Act("仪表组态数据", MenuAction::None), Line(),
                             Act("历史数据", MenuAction::None), Line(), Act("清除该列内容", MenuAction::ClearColumn),
                             Line(), Act("串口通讯仿真", MenuAction::ReplayOn, true),
                             Act(std::string(kToolsItem), MenuAction::OpenTools)}});
  // The time and accumulated values of the T50L sit in rows of their own:
  // they are read row by row; "全部数据" reads several rows at once.
  e.commandMenus.push_back({"通讯类型4",
                            {Command("读时间值", 10), Command("实时数据", 10), Line(), Command("日累积值", 50),
                             Command("月累积值", 50), Command("年累积值", 50), Command("总累积值", 50), Line(),
                             Command("全部数据", 60), Act(std::string(kToolsItem), MenuAction::OpenTools)}});
  e.commandMenuFor = [](int code) {
    using namespace protocol;
    switch (code) {
      case QmProtocol:
      case QmSumProtocol:
      case QmXorProtocol:
        return 0;
      case ModBusAsciiProtocol:
      case ModBusAscii01Protocol:
      case ModBusRtuProtocol:
      case ModBusRtu01Protocol:
      case RecorderBoardProtocol:
      case FlowMeterProtocol:
      case OKTAVProtocol:
        return 1;
      case KD300Protocol:
        return 2;
      case T50LProtocol:
        return 3;
      default:
        return -1;
    }
  };
  return e;
}

}  // namespace

const WindowEdition& VelmoraEdition() {
  static const WindowEdition edition = MakeVelmora();
  return edition;
}

}  // namespace mainwindow
