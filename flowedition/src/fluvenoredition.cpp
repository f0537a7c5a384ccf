/*
 * Builds the Fluvenor edition's window description. It starts from the Velmora edition and
 * replaces the program name, protocol table, grid columns, toolbar slot, tools menu, control
 * settings and factories. FluvenorCycle adapts the main window's cycle interface by forwarding
 * each event to a FlowCycle. FluvenorEdition builds the description once, on first call, and
 * returns that same object afterwards.
 */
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
  // The grid setup works on flow_'s state through the free function.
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
    // Copies the captions into a new vector on each call.
    return {flow_.OptionCaptions.begin(), flow_.OptionCaptions.end()};
  }
  bool ReplayEnabled() const override { return flow_.ConMyCommDriverEnabled; }

 private:
  FlowCycle flow_;
};

WindowEdition MakeFluvenor() {
  // The main window's toolbar, with what differs; the command menus are the
  // options' own.
  WindowEdition e = VelmoraEdition();
  e.programName = "Fluvenor";
  e.protocols = &flowedition::FlowEditionProtocolTable();
  e.columns = flowedition::FlowEditionColumns();
  // Only toolbar slot 10 changes; the other slots stay as in the Velmora edition.
  e.toolbar[10] = {"通讯工具", "自定义通讯格式"};
  e.toolsMenu = {{"系统小工具", MenuAction::OpenTools},
                 protocol::kMenuLine,
                 {"显示菜单", MenuAction::PopCommandMenu}};

  auto& c = e.controls;
  c.tabs = 2;
  c.explanationPane = false;
  c.timedReading = false;
  c.writeTypes = false;
  c.anyLength = false;
  c.optionsInSearchFrame = false;
  // One tooltip is added per option in table order; the table's codes equal their indexes, so
  // tooltip i belongs to option code i.
  for (const auto& option : flowedition::EditionOptions()) c.optionToolTips.emplace_back(option.toolTip);
  c.dataTypeToolTip = "(目前暂时不用)根据不同仪表,选择不同的数据包格式";
  c.meterKindNames = {"单显表", "手操器", "PID", "流量表", "热量表", "天然气"};
  c.idleControls = true;

  e.databaseFile = std::string(flowedition::kDatabaseFileName);
  e.makeCycle = [](const CommCycle::Parts& parts) { return std::make_unique<FluvenorCycle>(parts); };
  e.makeTools = [](catalogue::Catalogue*, const tools::ProgramVersion& version, QWidget* parent) -> QWidget* {
    // The tools window is given no message sink. It deletes itself on close.
    return new flowedition::DataTools(version, nullptr, parent);
  };
  // The address table kind is ignored; the export goes by protocol and meter name only.
  e.exportAddressTable = [](catalogue::Catalogue& db, const std::string& protocolName, const std::string& meterName,
                            catalogue::AddressTableKind) {
    return flowedition::ExportExcel(db, protocolName, meterName);
  };
  return e;
}

}  // namespace

const WindowEdition& FluvenorEdition() {
  // A function-local static: built on the first call, with initialization the language makes
  // thread-safe.
  static const WindowEdition edition = MakeFluvenor();
  return edition;
}

}  // namespace flowedition
