// The flow-meter edition's cycle: the main cycle on the edition's
// description, and the edition's protocol options, meter list, replay,
// recording, import and start-up.
#include "flowedition/flowcycle.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "catalogue/database.h"
#include "catalogue/meterlist.h"
#include "flowedition/flowprotocol.h"
#include "mainwindow/clocktext.h"
#include "mainwindow/storedsettings.h"
#include "primitives/blanks.h"
#include "protocol/protocoltable.h"

namespace flowedition {

using primitives::TrimBlanks;

using namespace mainwindow;
using namespace protocol;

namespace {

// "第 n 次 通讯,仪表名称: <meter>  发送指令: <request>     接收到的数据: " CR LF
void FlowLogHead(std::string& head, std::int64_t count, std::string_view meterName, std::string_view shownRequest) {
  head = "第 ";
  head += std::to_string(count);
  head += " 次 通讯,仪表名称: ";
  head += meterName;
  head += "  发送指令: ";
  head += shownRequest;
  head += "     接收到的数据: \r\n";
}

bool IsOption(int index) { return index >= 0 && index < flowedition::kOptionCount; }

}  // namespace

const CycleEdition& FlowCycleEdition() {
  static const CycleEdition edition{
      .table = &flowedition::FlowEditionProtocolTable(),
      .columns = flowedition::FlowEditionColumns(),
      .tickScale = 600,     // 300000 / baud: 31 ms at 9600 baud
      .minReplyWaitMs = 0,  // the same tick while a reply is awaited
      .logHead = FlowLogHead,
      .searchHitAsterisks = 98,
      .combinedStatisticsLine = false,
      .protocolFromTypeCode = false,  // ProtocolCode is the ticked option
      .showReplayAddress = false,
      .recordEveryExchange = false,
      .scrollLockBox = false,  // the grid always follows the row in exchange
      // Replay without recorded exchanges runs and sends nothing.
      .replayNeedsLoadedSet = false,
  };
  return edition;
}

FlowCycle::FlowCycle(const CommCycle::Parts& parts)
    : view_(parts.view), timers_(parts.timers), settings_(parts.settings), cycle_(parts, FlowCycleEdition(), this) {
  Edition.ProtocolNames = flowedition::DefaultProtocolNames();
  for (std::size_t i = 0; i < OptionCaptions.size(); ++i)
    OptionCaptions[i] = std::string(flowedition::EditionOptions()[i].designCaption);
  // Option 0 is ticked at design.
  State().ProtocolCode = flowedition::QmOption;
  Edition.ConCommTypeList = OptionCaptions[0];
  // The window has no explanation pane: the error line stands beside the
  // total without repeating its caption until the first exchange fills it.
  cycle_.Controls.ConCommMessage[0].clear();
}

FlowCycle::~FlowCycle() = default;

void FlowCycle::UseCatalogue(catalogue::Catalogue* db) {
  db_ = db;
  cycle_.UseCatalogue(db);
}

bool FlowCycle::CatalogueOpen() const { return db_ && db_->IsOpen(); }

// --- start-up ------------------------------------------------------------------

void FlowCycle::Form_Load(catalogue::Catalogue& db, const std::function<void()>& beforeNetworkOpen) {
  LoadStartupSettings(db, beforeNetworkOpen);
  cycle_.UpdatePortStatus();
  cycle_.Controls.ShownTab = 0;
  State().CommandCode = 31;

  if (CatalogueOpen()) Edition.ConDataTypeList.List = catalogue::ReadDataTypeNames(db);
  flowedition::SetupParamGrid(State());

  auto& c = cycle_.Controls;
  c.ConSettingComm = c.ConCommSetting[kPortBox];
  c.StatusPanel[kClockPanel] = ClockText(timers_.Now());
  cycle_.ConCommSetting_LostFocus(0);
}

void FlowCycle::LoadStartupSettings(catalogue::Catalogue& db, const std::function<void()>& beforeNetworkOpen) {
  auto& w = State();
  cycle_.ApplyStoredPortSettings();

  const SoftSettings soft = ParseSoftSettings(settings_.ReadWithDefault(kSoftSettingKey, kDefaultSoftSetting));
  w.ConDelayTime = soft.delayTime;
  w.ConMeterAddr = soft.meterAddr;
  w.ConDataNub = soft.dataNub;

  auto& panel = cycle_.Controls.StatusPanel[kDatabasePanel];
  db.ReadSetupIniAs(catalogue::SetupIniLines::FirstFour);
  if (!db.OpenDatabase(soft.databaseFlag, panel, beforeNetworkOpen) && !db.IsOpen())
    db.OpenDatabase(catalogue::kLocalDatabase, panel);
  UseCatalogue(&db);
  // The catalogue's names come before the saved option is restored, so its
  // meter list, the shown name and the recordings all use them.
  ReadProtocolNames();

  // An index that names no option leaves the design choice.
  if (soft.protocolIndex && IsOption(*soft.protocolIndex)) {
    const int option = *soft.protocolIndex;
    if (option != w.ProtocolCode) ConMeterType_Click(option);
    Edition.ConCommTypeList = std::string(TrimBlanks(OptionCaptions[static_cast<std::size_t>(option)]));
  }
  FillMeterList();
  ConMeterAddr_Change(w);

  const auto& meters = Edition.ConMeterNameList;
  if (soft.meterIndex && *soft.meterIndex >= 0 && static_cast<std::size_t>(*soft.meterIndex) < meters.size())
    w.ConMeterName = meters[static_cast<std::size_t>(*soft.meterIndex)];
  ConMeterName_Click();
  cycle_.ChangeTime_Change();
}

void FlowCycle::ReadProtocolNames() {
  if (!CatalogueOpen()) return;
  // The names replace the defaults only when the catalogue has some; the
  // options beyond the list keep their captions.
  const auto protocols = catalogue::ReadProtocolList(*db_);
  if (protocols.empty()) return;
  Edition.ProtocolNames.clear();
  for (const auto& row : protocols) {
    if (Edition.ProtocolNames.size() < OptionCaptions.size()) OptionCaptions[Edition.ProtocolNames.size()] = row.name;
    Edition.ProtocolNames.push_back(row.name);
  }
  Edition.ConCommTypeList = std::string(TrimBlanks(OptionCaptions[static_cast<std::size_t>(State().ProtocolCode)]));
}

// --- protocol options, meters and replay ----------------------------------------------

bool FlowCycle::ConMeterType_Click(int index) {
  if (!IsOption(index)) return true;
  auto& w = State();
  if (index != flowedition::QmOption && w.ConMyCommDriver) {
    w.ConMyCommDriver = false;
    ConMyCommDriver_Click();
  }
  w.ProtocolCode = index;
  // Exchanges are recorded under the shown protocol name, which the replay
  // lists them by: it follows the ticked option.
  Edition.ConCommTypeList = std::string(TrimBlanks(OptionCaptions[static_cast<std::size_t>(index)]));
  const bool loaded = FillMeterList();
  // Replay is offered for option 0 only, which a choice put back may be.
  ConMyCommDriverEnabled = w.ProtocolCode == flowedition::QmOption;
  ConMeterAddr_Change(w);
  return loaded;
}

bool FlowCycle::ConCommTypeList_Click() {
  std::string& text = Edition.ConCommTypeList;
  for (int i = 0; i < flowedition::kOptionCount; ++i) {
    if (OptionCaptions[static_cast<std::size_t>(i)].find(text) == std::string::npos) continue;
    if (i != State().ProtocolCode) return ConMeterType_Click(i);
    break;
  }
  // No option ticked anew: the box names the protocol of the loaded meter.
  text = loaded_.protocolText;
  return true;
}

void FlowCycle::ConMyCommDriver_Click() {
  auto& w = State();
  cycle_.ReplaySwitching(w.ConMyCommDriver);
  w.CommandCode.SetReplaying(w.ConMyCommDriver);
  w.ConDelayTime = "1000";
  FillMeterList();
}

bool FlowCycle::FillMeterList() {
  if (!CatalogueOpen()) return Settle(std::nullopt);
  return Settle(flowedition::FillMeterList(*db_, State(), Edition));
}

bool FlowCycle::ConMeterName_Click() {
  if (!CatalogueOpen()) return Settle(std::nullopt);
  return Settle(flowedition::ConMeterName_Click(*db_, State(), Edition));
}

bool FlowCycle::Settle(std::optional<bool> loaded) {
  auto& w = State();
  // Without any catalogue nothing is loaded, and the choice stands: it is
  // what is in force, and what a later put-back returns to. The option is
  // the edition's protocol code.
  const ChoiceFields choice{Edition.ConCommTypeList, w.ProtocolCode, w.ProtocolCode, Edition.ConMeterNameList,
                            w.ConMeterName};
  if (!SettleChoice(loaded.value_or(true), choice, loaded_)) return false;
  TakeReplaySet();
  w.PendingWrite = {};
  return true;
}

void FlowCycle::TakeReplaySet() {
  // Loaded by the meter's click in replay; the cycle plays its own copy.
  if (!State().ConMyCommDriver) return;
  auto& from = Edition.Replay;
  auto& to = cycle_.Replay;
  to.ReplayRequests = std::move(from.ReplayRequests);
  to.ReplayReplies = std::move(from.ReplayReplies);
  to.ReplayRows = std::move(from.ReplayRows);
  to.ReplayIndex = from.ReplayIndex;
  to.meterName = State().ConMeterName;
  from = {};
}

// --- steps of the cycle ------------------------------------------------------------

void FlowCycle::RecordExchange() {
  if (!CatalogueOpen()) return;
  flowedition::RecordExchange(*db_, State(), Edition,
                              [this](std::string_view prompt, std::string_view title, std::string_view answer) {
                                return view_.AskText(prompt, title, answer);
                              });
}

void FlowCycle::ImportCatalogue() {
  if (!CatalogueOpen()) return;
  // The lists name the catalogue as it now stands: the meters shown may be
  // gone, or stored anew.
  if (const auto report = flowedition::ImportCatalogue(*db_, State().Window()); report.stored || report.unknown)
    FillMeterList();
}

EditionSteps::Choice FlowCycle::SavedChoice() const {
  const auto& w = cycle_.State();
  const auto& meters = Edition.ConMeterNameList;
  return {w.ProtocolCode,
          static_cast<int>(std::find(meters.begin(), meters.end(), w.ConMeterName) - meters.begin())};
}

}  // namespace flowedition
