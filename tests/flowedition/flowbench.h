// The flow-meter edition's cycle on the fake clock and port, in a program
// folder of its own, with its ten-column grid.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "benchbase.h"
#include "flowedition/flowcycle.h"

namespace cycletest {

struct EditionRow {
  std::string name;
  std::string address;  // width digit and three hex address digits
  std::string attribute;
  std::string decimals = "0";
};

// Rows 1 to rows.size() of the ten-column grid.
inline void LoadEditionGrid(protocol::CommConnect& w, const std::vector<EditionRow>& rows) {
  LoadGridRows(w, rows, 10);
}

// Row 1 read-only, rows 2-5 settable (row 4 scaled by the decimals that row
// 2 at address 020 reads), rows 6-7 the values of an RD reply.
inline const std::vector<EditionRow> kFlowRows = {
    {"型号", "2008", "R"},         {"小数点", "1020", "RW"}, {"参数A", "2010", "RW"},
    {"参数B", "2012", "RW", "020"}, {"参数C", "4014", "RW"},  {"测量1", "2030", "D"},
    {"测量2", "2032", "D"}};

class FlowBench : public BenchBase {
 public:
  FlowBench() {
    flow = std::make_unique<flowedition::FlowCycle>(CycleParts());
    Cycle().Controls.ConCommSetting[mainwindow::kBaudBox] = "9600";
  }

  mainwindow::CommCycle& Cycle() override { return flow->Cycle(); }

  // A meter of the grid above on `option`, address 1, polled with RD.
  void ChooseMeter(int option, const std::string& typeCode = "300") {
    auto& w = W();
    LoadEditionGrid(w, kFlowRows);
    w.FirstParamRow = 2;
    w.MeterTypeCode = typeCode;
    w.ConMeterName = "流量计";
    w.ProtocolCode = option;
    w.ConMeterAddr = "1";
    protocol::ConMeterAddr_Change(w);
    w.CommandCode = 10;
    w.ConDelayTime = "100";
  }

  std::unique_ptr<flowedition::FlowCycle> flow;
};

}  // namespace cycletest
