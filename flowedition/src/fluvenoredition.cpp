#include "flowedition/fluvenoredition.h"

#include "flowedition/flowcatalogue.h"
#include "flowedition/flowprotocol.h"
#include "flowedition/flowtools.h"
#include "flowedition/flowcycle.h"

namespace flowedition {

using namespace mainwindow;

namespace {

// The edition's window events go to FlowCycle's handlers.
class FluvenorCycle final : public EditionCycle {
 public:
  explicit FluvenorCycle(const CommCycle::Parts& parts) : flow_(parts) {}

  CommCycle& Cycle() override { return flow_.Cycle(); }
  void Form_Load(catalogue::Catalogue& db, const std::function<void()>& updateCheck) override {
    flow_.Form_Load(db, updateCheck);
  }
  void SetupParamGrid() override { flowedition::SetupParamGrid(flow_.State()); }
  bool ConMeterType_Click(int index) override { return flow_.ConMeterType_Click(index); }
  bool ConCommTypeList_Click() override { return flow_.ConCommTypeList_Click(); }
  void ConMyCommDriver_Click() override { flow_.ConMyCommDriver_Click(); }
  bool ConMeterName_Click() override { return flow_.ConMeterName_Click(); }
  ChoiceBoxes Boxes() override {
    auto& e = flow_.Edition;
    return {e.ProtocolNames, e.ConCommTypeList, e.ConDataTypeList, e.ConMeterNameList};
  }
  std::vector<std::string> OptionCaptions() const override {
    return {flow_.OptionCaptions.begin(), flow_.OptionCaptions.end()};
  }
  bool ReplayEnabled() const override { return flow_.ConMyCommDriverEnabled; }

 private:
  FlowCycle flow_;
};

CommandMenuItem Command(std::string caption, int code) { return {std::move(caption), MenuAction::SetCommand, code}; }
CommandMenuItem Act(std::string caption, MenuAction action, bool alwaysDisabled = false) {
  return {std::move(caption), action, 0, alwaysDisabled};
}

WindowEdition MakeFluvenor() {
  // The main window's menus 通讯类型1 and 3 and its toolbar, with what differs.
  WindowEdition e = VelmoraEdition();
  e.programName = "Fluvenor";
  e.protocols = &flowedition::FlowEditionProtocolTable();
  e.columns = flowedition::FlowEditionColumns();
  e.toolbar[10] = {"通讯工具", "自定义通讯格式"};
  e.toolsMenu = {"系统小工具", "-", "显示菜单"};

  CommandMenuItem severalReads = Command("多个读取数据", 60);
  // The OKTAV meters read no several rows at once.
  severalReads.disabledForProtocol = flowedition::OktavOption;
  e.commandMenus = {e.commandMenus[0],
                    {"通讯类型2",
                     {Command("逐个读取数据", 50), severalReads, {"-", MenuAction::Separator},
                      Act("清除该列内容", MenuAction::ClearColumn), {"-", MenuAction::Separator},
                      Act("串口通讯仿真", MenuAction::ReplayOn, true),
                      Act("系统小工具(校验/浮点数)", MenuAction::OpenTools)}},
                    e.commandMenus[2]};
  e.commandMenuFor = [](int option) {
    using namespace flowedition;
    switch (option) {
      case QmOption:
      case QmMeterKindOption:
        return 0;
      case ModBusRtuOption:
      case ModBusAsciiOption:
      case QmTRecorderOption:
      case OktavOption:
        return 1;
      case SpareOption6:
        return 2;
      default:
        return -1;
    }
  };
  e.protocolOptions = flowedition::kOptionCount;

  auto& c = e.controls;
  c.tabs = 2;
  c.explanationPane = false;
  c.timedReading = false;
  c.writeTypes = false;
  c.anyLength = false;
  c.optionsInSearchFrame = false;
  c.optionToolTips = {"支持Norvik常规Velmora",
                      "支持无纸记录仪中使用的板卡协议",
                      "NorvikModbus协议仪表,如:QM-41X系列/双路/八路/十六路仪表",
                      "Norvik电量集中显示仪",
                      "QM-T50X/QM-T30X系列无纸记录仪",
                      "不用协议"};
  c.dataTypeToolTip = "(目前暂时不用)根据不同仪表,选择不同的数据包格式";
  c.meterKindNames = {"单显表", "手操器", "PID", "流量表", "热量表", "天然气"};
  c.idleControls = true;

  e.databaseFile = std::string(flowedition::kDatabaseFileName);
  e.makeCycle = [](const CommCycle::Parts& parts) { return std::make_unique<FluvenorCycle>(parts); };
  e.makeTools = [](catalogue::Catalogue*, const tools::ProgramVersion& version, QWidget* parent) -> QWidget* {
    return new flowedition::DataTools(version, nullptr, parent);
  };
  e.exportAddressTable = [](catalogue::Catalogue& db, const std::string& protocolName, const std::string& meterName,
                            catalogue::AddressTableKind) {
    return flowedition::ExportExcel(db, protocolName, meterName);
  };
  return e;
}

}  // namespace

const WindowEdition& FluvenorEdition() {
  static const WindowEdition edition = MakeFluvenor();
  return edition;
}

}  // namespace flowedition
