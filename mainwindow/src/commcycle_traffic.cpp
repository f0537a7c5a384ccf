// Recording exchanges into 通讯_仿真 and playing a recorded set back
// through the cycle without the port; the meter and protocol choice.
#include "catalogue/database.h"
#include "catalogue/meterlist.h"
#include "catalogue/tabs.h"
#include "cycle_internal.h"
#include "mainwindow/commcycle.h"
#include "primitives/blanks.h"
#include "protocol/hexframe.h"
#include "protocol/numbertext.h"
#include "protocol/protocoltable.h"

namespace mainwindow {

using primitives::TrimBlanks;

using namespace protocol;

namespace {

constexpr std::string_view kRecordingFailedMessage =
    "数据库无法保存采集的数据,数据采集已停止！";
constexpr std::string_view kReplayEditFailedMessage = "数据库无法修改演示数据！";
constexpr std::string_view kReplayNotLoadedMessage = "数据库无法访问,演示数据没有载入！";
constexpr std::string_view kRenamedMeterMessage = "仪表名称已经被改变,请右击鼠标,更改 仪表名称 ！";

// The first field of every row; nothing when they could not all be read.
std::optional<std::vector<std::string>> Column(std::optional<catalogue::Rows> rows) {
  return catalogue::ReadRows(std::move(rows), [](const catalogue::Rows& row) { return catalogue::FieldText(row, 0); });
}

}  // namespace

// --- recording --------------------------------------------------------------------

void CommCycle::RecordExchange() {
  if (steps_) {
    steps_->RecordExchange();
    return;
  }
  if (!CatalogueOpen()) return;
  // A replayed exchange belongs to the set's own meter, and each exchange to
  // the frame that went out for it.
  const std::string& meter =
      w_.CommandCode.Replaying() && !Replay.meterName.empty() ? Replay.meterName : w_.ConMeterName;
  const std::string& request = RequestAnswered(w_);
  bool stored = false;
  {
    auto same = db_->Run(QStringLiteral("SELECT ID FROM 通讯_仿真 WHERE 仪表名称 = ? AND 回送 = ? AND 说明 = ?"),
                         {Q(meter), Q(w_.ReplyText), Q(RecordingDescription)});
    stored = same && same->next();
    if (!same || same->Failed()) {
      Controls.ConSaveData = false;
      view_.ShowMessage(kRecordingFailedMessage, MessageButtons::Ok);
      return;
    }
  }
  if (stored && !RecordingDescription.empty()) return;

  if (RecordingDescription.empty()) {
    if (const auto answer = view_.AskText("请输入采集数据说明,以便今后区分", "数据说明", ""))
      RecordingDescription = UpperCase(*answer);
  }
  const bool added = db_->Execute(
      QStringLiteral("INSERT INTO 通讯_仿真 (仪表名称, 协议, 说明, 采集日期, 地址, 指令, 回送, 编码) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
      {Q(meter), Q(TrimBlanks(CatalogueList.ConCommTypeList)), Q(RecordingDescription),
       timers_.Now().toString(QStringLiteral("yyyy-MM-dd")), w_.CurrentRow, Q(request),
       Q(w_.ReplyText), w_.ProtocolCode});
  if (!added) {
    // Stop recording rather than ask again with every exchange.
    Controls.ConSaveData = false;
    view_.ShowMessage(kRecordingFailedMessage, MessageButtons::Ok);
  }
}

void CommCycle::ConSaveData_Click() { w_.ConSendOutString0.List.clear(); }

// --- replay ---------------------------------------------------------------------------

void CommCycle::ConMyCommDriver_Click() {
  HandlerScope scope(*this);
  ReplaySwitching(w_.ConMyCommDriver);
  w_.ConDelayTime = "1000";
  if (w_.ConMyCommDriver) {
    w_.CommandCode.SetReplaying(true);
    w_.CommRunning = false;
    PollTimerOff();
    Controls.ShownTab = catalogue::kTabRecordedSets;
    view_.ShowMessage(kReplayHintMessage, MessageButtons::Ok);
  } else {
    w_.CommandCode.SetReplaying(false);
    FillMeterList();
  }
}

bool CommCycle::LoadReplaySet(const std::string& protocolName, const std::string& meterName,
                              const std::string& description) {
  HandlerScope scope(*this);
  // Both lookups first: a catalogue that cannot be read leaves the list and
  // the meter as they are, and says so rather than call the meter renamed.
  auto recordedMeters = CatalogueOpen() ? Column(db_->Run(QStringLiteral("SELECT DISTINCT 仪表名称 FROM 通讯_仿真 "
                                                                         "WHERE 协议 = ? ORDER BY 仪表名称"),
                                                          {Q(protocolName)}))
                                        : std::nullopt;
  const auto typeCodes = recordedMeters ? Column(db_->Run(QStringLiteral("SELECT 编号 FROM 仪表_名称 "
                                                                         "WHERE 协议 = ? AND 仪表名称 = ?"),
                                                          {Q(protocolName), Q(meterName)}))
                                        : std::nullopt;
  if (!typeCodes) {
    view_.ShowMessage(kChoiceKeptMessage, MessageButtons::Ok);
    return false;
  }
  // The load sets the type code from the meter's parameter rows.
  const bool known = !typeCodes->empty();

  CatalogueList.ConMeterNameList = std::move(*recordedMeters);
  w_.ConMeterName = meterName;
  if (!ConMeterName_Click()) {
    view_.ShowMessage(kChoiceKeptMessage, MessageButtons::Ok);
    return false;
  }

  if (!known) {
    // The recorded name is no longer a meter of the protocol: the protocol's
    // first meter is chosen, and loaded, so the grid and the box agree.
    auto meters = Column(db_->Run(QStringLiteral("SELECT 仪表名称 FROM 仪表_名称 WHERE 协议 = ? ORDER BY 编号"),
                                  {Q(protocolName)}));
    if (meters) {
      CatalogueList.ConMeterNameList = std::move(*meters);
      w_.ConMeterName =
          CatalogueList.ConMeterNameList.empty() ? std::string() : CatalogueList.ConMeterNameList.front();
      ConMeterName_Click();
    }
    view_.ShowMessage(kRenamedMeterMessage, MessageButtons::Ok);
    return true;
  }
  if (!w_.ConMyCommDriver) return true;

  auto rows = db_->Run(QStringLiteral("SELECT 指令, 回送, 地址 FROM 通讯_仿真 "
                                      "WHERE 仪表名称 = ? AND 说明 = ? ORDER BY ID"),
                       {Q(meterName), Q(description)});
  ReplaySet set;
  set.meterName = meterName;
  while (rows && rows->next()) {
    set.ReplayRequests.push_back(catalogue::FieldText(*rows, 0));
    set.ReplayReplies.push_back(catalogue::FieldText(*rows, 1));
    set.ReplayRows.push_back(static_cast<std::int16_t>(rows->value(2).toInt()));
  }
  if (!rows || rows->Failed()) {
    // The meter is chosen; the set loaded before stays for replay.
    view_.ShowMessage(kReplayNotLoadedMessage, MessageButtons::Ok);
    return false;
  }
  if (set.ReplayRequests.empty()) {
    // The set has no rows (any more): the loaded one stays.
    view_.ShowMessage("该演示数据没有可以演示的记录！", MessageButtons::Ok);
    return true;
  }
  Replay = std::move(set);
  return true;
}

void CommCycle::ShowReplayAddress(std::string& request) {
  // A request recorded in characters goes on as frame text.
  if (request.find(' ') == std::string::npos) SwitchDateCodeMode(request, 1);
  const auto address = AddressOfRecordedRequest(w_.Protocols().RecordedAddressOf(w_.ProtocolCode), request);
  if (!address) return;
  SetMeterAddr(std::to_string(*address));
}

void CommCycle::ReplayMenu_Click(int index) {
  HandlerScope scope(*this);
  if (!CatalogueOpen()) return;
  const auto& grid = Tabs.Grid2;
  const std::string meter = grid.TextMatrix(grid.Row(), 2);
  const std::string description = grid.TextMatrix(grid.Row(), 3);
  bool done = true;
  if (index == 1) {
    if (const auto answer = view_.AskText("请输入新的仪表名称", "仪表新名称", meter)) {
      if (const std::string name = UpperCase(*answer); !name.empty())
        done = db_->Execute(QStringLiteral("UPDATE 通讯_仿真 SET 仪表名称 = ? WHERE 仪表名称 = ?"),
                            {Q(name), Q(meter)});
    }
  } else if (index == 2) {
    if (const auto answer = view_.AskText("请输入新的说明", "仪表新说明", description)) {
      if (const std::string text = UpperCase(*answer); !text.empty())
        done = db_->Execute(QStringLiteral("UPDATE 通讯_仿真 SET 说明 = ? WHERE 说明 = ?"),
                            {Q(text), Q(description)});
    }
  } else if (index == 4) {
    const std::string question = "你确定要删除 仪表名称是 <" + meter + "> ,说明是 <" + description +
                                 "> 的演示数据吗？";
    if (view_.ShowMessage(question, MessageButtons::YesNo) == MessageAnswer::Yes)
      done = db_->Execute(QStringLiteral("UPDATE 通讯_仿真 SET 有效 = 0 WHERE 仪表名称 = ? AND 说明 = ?"),
                          {Q(meter), Q(description)});
  }
  const bool refreshed =
      catalogue::RefreshTabGrid(*db_, Tabs, catalogue::kTabRecordedSets) != catalogue::TabFollowUp::CatalogueUnreachable;
  if (!done) view_.ShowMessage(kReplayEditFailedMessage, MessageButtons::Ok);
  else if (!refreshed) view_.ShowMessage(kTabKeptMessage, MessageButtons::Ok);
}

// --- meter and protocol choice ---------------------------------------------------------

bool SettleChoice(bool loaded, const ChoiceFields& choice, LoadedChoice& kept) {
  if (loaded) {
    kept = {choice.protocolText, choice.protocolOption, choice.protocolCode, choice.meterNames, choice.meterName};
    return true;
  }
  choice.protocolText = kept.protocolText;
  choice.protocolOption = kept.protocolOption;
  choice.protocolCode = kept.protocolCode;
  choice.meterNames = kept.meterNames;
  choice.meterName = kept.meterName;
  return false;
}

bool CommCycle::Settle(std::optional<bool> loaded) {
  // Without any catalogue nothing is loaded, and the choice stands: it is
  // what is in force, and what a later put-back returns to.
  if (!loaded || *loaded) DropSecondWrite();
  return SettleChoice(loaded.value_or(true),
                      {CatalogueList.ConCommTypeList, TickedOption, w_.ProtocolCode, CatalogueList.ConMeterNameList,
                       w_.ConMeterName},
                      loaded_);
}

bool CommCycle::ConMeterName_Click() {
  HandlerScope scope(*this);
  if (!CatalogueOpen()) return Settle(std::nullopt);
  return Settle(catalogue::ConMeterName_Click(*db_, w_, CatalogueList));
}

bool CommCycle::FillMeterList() {
  HandlerScope scope(*this);
  if (!CatalogueOpen()) return Settle(std::nullopt);
  return Settle(catalogue::FillMeterList(*db_, w_, CatalogueList));
}

bool CommCycle::ConMeterType_Click(int index) {
  HandlerScope scope(*this);
  // An option without a protocol of the list chooses nothing.
  if (index < 0 || static_cast<std::size_t>(index) >= ProtocolCodes.size()) return true;
  w_.ProtocolCode = ProtocolCodes[static_cast<std::size_t>(index)];
  if (static_cast<std::size_t>(index) < ProtocolNames.size())
    CatalogueList.ConCommTypeList = ProtocolNames[static_cast<std::size_t>(index)];
  TickedOption = index;
  const bool loaded = FillMeterList();
  ConMeterAddr_Change(w_);
  return loaded;
}

}  // namespace mainwindow
