// The flow-meter edition's communication cycle, without widgets: the main
// program's cycle (CommCycle) on the edition's routine table, ten-column
// grid, end rules, log head and tick, plus the edition's own handlers for the
// protocol options, the meter list, replay, recording, the toolbar's import
// and start-up.
//
// The edition's window drives Cycle() as the main window drives CommCycle
// (see mainwindow/commcycle.h), except for these events, which it sends here:
//   window loaded .................. Form_Load(db), once
//   protocol option i clicked ...... ConMeterType_Click(i)
//   protocol list chosen ........... ConCommTypeList_Click(), after writing
//                                    Edition.ConCommTypeList
//   "数据演示" ..................... ConMyCommDriver_Click(), after writing
//                                    State().ConMyCommDriver
//   meter chosen ................... ConMeterName_Click(), after writing
//                                    State().ConMeterName
// What it shows besides the cycle's: Edition (option names, meter list,
// data-type list), OptionCaptions and ConMyCommDriverEnabled. The window has
// no timed reading, log layout toggle, error-record viewer or grid of
// recorded sets, so it never calls the cycle's handlers for those.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "flowedition/flowcatalogue.h"
#include "flowedition/flowprotocol.h"
#include "mainwindow/commcycle.h"

namespace flowedition {

// The edition's description: its routine table and ten columns, the end
// rules of its eight options, its log head, and a tick of 600 / baud x 500 ms
// with no floor while a reply is awaited.
const mainwindow::CycleEdition& FlowCycleEdition();

class FlowCycle final : private mainwindow::EditionSteps {
 public:
  explicit FlowCycle(const mainwindow::CommCycle::Parts& parts);
  ~FlowCycle() override;
  FlowCycle(const FlowCycle&) = delete;
  FlowCycle& operator=(const FlowCycle&) = delete;

  mainwindow::CommCycle& Cycle() { return cycle_; }
  protocol::CommConnect& State() { return cycle_.State(); }

  EditionControls Edition;
  // Captions of the eight protocol options: the design captions until the
  // catalogue's protocol list replaces them.
  std::array<std::string, kOptionCount> OptionCaptions;
  bool ConMyCommDriverEnabled = true;  // replay is offered for option 0 only

  // The catalogue for the meter list, recording, replay and the import; may
  // be null or closed, then those steps are skipped.
  void UseCatalogue(catalogue::Catalogue* db);

  // Start-up: the stored settings, the database (the stored kind, else the
  // local file; `db` is made on the edition's file name, Velmora.mdb), the
  // catalogue's option names, the option and meter of the last run, then the
  // data types and grid headings of the catalogue.
  // `beforeNetworkOpen` runs the update check.
  void Form_Load(catalogue::Catalogue& db, const std::function<void()>& beforeNetworkOpen = {});
  void LoadStartupSettings(catalogue::Catalogue& db, const std::function<void()>& beforeNetworkOpen = {});

  // The choice handlers are false when the catalogue could not be read: the
  // grid stays, and the option, its name, the meter list and the meter are
  // put back to what it holds.
  bool ConMeterType_Click(int index);
  bool ConCommTypeList_Click();
  void ConMyCommDriver_Click();
  bool FillMeterList();
  bool ConMeterName_Click();

 private:
  void RecordExchange() override;
  void ImportCatalogue() override;
  Choice SavedChoice() const override;

  bool CatalogueOpen() const;
  void ReadProtocolNames();
  // After a load: nothing when there was no catalogue to load from.
  bool Settle(std::optional<bool> loaded);
  void TakeReplaySet();

  mainwindow::CycleView& view_;
  mainwindow::CycleTimers& timers_;
  mainwindow::StoredSettings& settings_;
  catalogue::Catalogue* db_ = nullptr;
  mainwindow::LoadedChoice loaded_;
  mainwindow::CommCycle cycle_;
};

}  // namespace flowedition
