// The flow-meter edition's cycle keeps what a search, a replay and a
// waiting write were started for, as the main program's does.
#include <gtest/gtest.h>

#include "flowbench.h"
#include "ownershipcases.h"

namespace cycletest {
namespace {

// Turns the bench that the shared ownership cases pass back into the edition's bench; each case in
// this file is run on the FlowBench made in the test below, so the static_cast holds.
FlowBench& Flow(BenchBase& b) { return static_cast<FlowBench&>(b); }

// Fills the shared cases' hooks with the edition's own controls. Choosing another meter or
// Modbus-RTU runs inside UserChange, tagged with the setting it owns, so the cycle treats it as
// the user's change.
EditionHooks FlowHooks() {
  return {
      .chooseQmMeter = [](BenchBase& b) { Flow(b).ChooseMeter(flowedition::QmOption); },
      .chooseOtherMeter =
          [](BenchBase& b) {
            auto& flow = *Flow(b).flow;
            flow.Cycle().UserChange(mainwindow::CommCycle::OwnedSetting::Meter, [&] {
              flow.State().ConMeterName = "流量计2";
              flow.ConMeterName_Click();
            });
          },
      .chooseModbusRtu =
          [](BenchBase& b) {
            auto& flow = *Flow(b).flow;
            flow.Cycle().UserChange(mainwindow::CommCycle::OwnedSetting::Protocol,
                                    [&] { flow.ConMeterType_Click(flowedition::ModBusRtuOption); });
          },
      .tickReplay =
          [](BenchBase& b, bool on) {
            b.W().ConMyCommDriver = on;
            Flow(b).flow->ConMyCommDriver_Click();
          },
      .loadReplaySet =
          [](BenchBase& b, const std::vector<std::string>& requests, const std::vector<std::string>& replies) {
            // The edition loads a meter's recorded set when it is chosen.
            auto& flow = *Flow(b).flow;
            // Writes the recorded set straight into the edition's replay state, with every
            // exchange on grid row 6 and the replay starting at the first entry. It then clicks
            // the meter name, as choosing the meter would.
            flow.Edition.Replay.ReplayRequests = requests;
            flow.Edition.Replay.ReplayReplies = replies;
            flow.Edition.Replay.ReplayRows.assign(requests.size(), 6);
            flow.Edition.Replay.ReplayIndex = 0;
            flow.ConMeterName_Click();
          },
  };
}

class FlowOwnership : public testing::TestWithParam<OwnershipCase> {};

// Each row of OwnershipTable is run on a fresh bench through the edition's hooks.
TEST_P(FlowOwnership, FlowKeepsWhatItWasStartedFor) {
  FlowBench b;
  RunOwnershipCase(b, FlowHooks(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cuts, FlowOwnership, testing::ValuesIn(OwnershipTable()),
                         [](const auto& info) { return NameOf(info.param); });

}  // namespace
}  // namespace cycletest
