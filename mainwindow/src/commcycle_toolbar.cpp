// The toolbar, the log pane, the error record file, the port settings and
// what the window keeps between runs.
#include <cctype>

#include "catalogue/database.h"
#include "catalogue/parameterfiles.h"
#include "catalogue/parametertables.h"
#include "cycle_internal.h"
#include "cycletexts.h"
#include "errorrecord.h"
#include "mainwindow/commcycle.h"
#include "primitives/blanks.h"

namespace mainwindow {

using primitives::TrimBlanks;

using namespace protocol;

namespace {

constexpr std::string_view kLocalDatabaseText = "本地数据库";
constexpr std::string_view kNetworkDatabaseText = "网络数据库";

}  // namespace

long long LeadingWholeNumber(std::string_view text) {
  long long value = 0;
  for (char c : TrimBlanks(text)) {
    if (!std::isdigit(static_cast<unsigned char>(c)) || value > 100'000'000) break;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string UpperCase(std::string_view text) { return Q(text).toUpper().toStdString(); }

// --- toolbar -------------------------------------------------------------------

void CommCycle::ToolbarCommand(int index) {
  HandlerScope scope(*this);
  switch (index) {
    case kImportButton:
      if (steps_) steps_->ImportCatalogue();
      else if (view_.ShowMessage("确定要重新导入仪表的参数地址表吗？", MessageButtons::YesNo) ==
                   MessageAnswer::Yes &&
               db_) {
        // The lists name the catalogue as it now stands: the meters shown
        // may be gone, or stored anew.
        if (const auto report = catalogue::ImportCatalogue(*db_, *this); report.stored || report.unknown)
          FillMeterList();
      }
      break;
    case kSearchPanelButton:
      Controls.FindFrameVisible = !Controls.FindFrameVisible;
      break;
    case kRunButton:
      if (Running()) StopCommunication();
      else StartCommunication();
      break;
    case kConvertQmpButton: {
      const auto report = catalogue::ConvertQmpDev(folder_);
      if (!report.written && !report.message.empty())
        view_.ShowMessage(report.message, MessageButtons::Ok);
      // Wrapped or repeated addresses would reach meters that lack them.
      if (report.written && !report.warnings.empty())
        view_.ShowMessage(catalogue::JoinLines(report.warnings), MessageButtons::Ok);
      break;
    }
    case kExitButton:
      Unload();
      view_.EndProgram();
      break;
    default:
      break;
  }
}

void CommCycle::StartCommunication() {
  if (edition_.replayNeedsLoadedSet && w_.CommandCode.Replaying() && Replay.ReplayRequests.empty()) {
    // Replay without a loaded set has nothing to play.
    view_.ShowMessage(kReplayHintMessage, MessageButtons::Ok);
    return;
  }
  if (w_.CommandCode.NormalPolling() && w_.ConMeterName.empty()) {
    // Without a meter there is no parameter table to build a request from.
    view_.ShowMessage(kNoMeterMessage, MessageButtons::Ok);
    return;
  }
  Controls.ClearFileCommandEnabled = false;
  w_.CommRunning = true;
  w_.CommState = kCommNextPoll;
  PollTimerOnAtStart();
  errorRecord_->Open();
}

void CommCycle::PollTimerOnAtStart() {
  // A tick still pending from before a stop may be a whole earlier delay
  // away: the first poll comes at the latest one delay in force after the
  // start. Once the stop's idle tick has come, the timer is off and the
  // first poll follows at the idle tick's pace.
  if (timers_.Enabled(kPollTimer)) {
    PollTimerOff();
    SetPollInterval(DelayTimeMs(w_));
  }
  PollTimerOn();
}

void CommCycle::StopCommunication() {
  // The poll timer runs on: its next tick, idle, closes the port.
  w_.CommRunning = false;
  w_.CommState = kCommIdle;
  errorRecord_->Close();
  Controls.ClearFileCommandEnabled = true;
  SaveRestOfLogPane(false);
}

bool CommCycle::HoldForEditing() {
  if (!Running()) return false;
  w_.CommRunning = false;
  w_.CommState = kCommIdle;
  // The user may leave the editor without a write: polling then stays
  // stopped, as after the run button.
  SaveRestOfLogPane(false);
  return true;
}

void CommCycle::HaltSending(std::string_view reason) {
  // Stopped before the message box: no tick polls while it is open.
  if (Running()) StopCommunication();
  else w_.CommState = kCommIdle;
  view_.ShowMessage(reason, MessageButtons::Ok);
}

// --- log pane and statistics ---------------------------------------------------------

void CommCycle::ConShowCommand_Click() {
  HandlerScope scope(*this);
  int& layout = Controls.LogPaneLayout;
  if (++layout > 2) layout = 0;
  settings_.Write(kShowTypeKey, std::to_string(layout));
}

void CommCycle::ConCommString_DblClick(int index) {
  if (index != kLogPane) return;
  // Emptied by the user: nothing of it is saved later.
  w_.LogPane.clear();
  logUnsaved_ = false;
  savedLog_ = {};
}

void CommCycle::ConCommMessage_DblClick(int) {
  w_.CommCount = 0;
  w_.IncompleteCount = 0;
  w_.NoReplyCount = 0;
  w_.CheckErrorCount = 0;
}

void CommCycle::KeepRowVisible() {
  if (edition_.scrollLockBox && Controls.ConSelChange) return;
  ParamGrid& grid = w_.Grid;
  RedrawPause pause(grid);
  // The row in exchange stays within 14 rows from the top row.
  constexpr int kShownRows = 14;
  const int row = w_.CurrentRow;
  if (row > grid.TopRow() + kShownRows - 1 || row < grid.TopRow()) {
    if (row > grid.Rows() - kShownRows) grid.SetTopRow(grid.Rows() - kShownRows);
    else grid.SetTopRow(row - 1);
  }
}

MessageAnswer CommCycle::ShowMessage(std::string_view text, MessageButtons buttons) {
  return view_.ShowMessage(text, buttons);
}

// --- error record file -------------------------------------------------------------

void CommCycle::SaveErrorRecord() {
  if (!Controls.ConAutoSave[1]) return;
  // A lost entry is told in the log pane beside its exchange: a message box
  // here would halt polling at every bad exchange.
  switch (errorRecord_->Append(ErrorRecordEntry(timers_.Now(), w_.CommLogText, port_.settings))) {
    case ErrorRecordFile::Appended::Whole:
      break;
    case ErrorRecordFile::Appended::Lost:
      w_.LogPane.insert(0, "错误记录文件 ErrorComm.ini 无法写入,该次通讯的错误记录没有保存！\r\n\r\n");
      break;
    case ErrorRecordFile::Appended::PartLeft:
      w_.LogPane.insert(0,
                        "错误记录文件 ErrorComm.ini 无法写入,该次通讯的错误记录只写入了一部分,"
                        "文件末尾的记录不完整！\r\n\r\n");
      break;
  }
}

void CommCycle::ClearFileCommand_Click(int index) {
  HandlerScope scope(*this);
  if (index == kClearErrorRecord) {
    if (!errorRecord_->Clear())
      view_.ShowMessage("错误记录文件 ErrorComm.ini 无法写入,记录没有清除！", MessageButtons::Ok);
  } else if (index == kReloadErrorRecord && !Running()) {
    // A missing file shows as an empty record.
    Controls.RichTextBox2 = errorRecord_->Read().value_or(std::string());
  }
}

// --- port settings and status bar ------------------------------------------------------

void CommCycle::ApplyStoredPortSettings() {
  HandlerScope scope(*this);
  const auto stored = SplitCommPort(settings_.ReadWithDefault(kCommPortKey, kDefaultCommPort));
  const bool wasOpen = link_.IsOpen();
  if (wasOpen) link_.Close();
  // Settings the port cannot take leave it as it was; the boxes show what
  // it holds.
  if (const auto parsed = ParsePortSettings(stored.settings)) port_.settings = PortSettingsText(*parsed);
  if (wasOpen) OpenPort();
  FillPortBoxes(Controls.ConCommSetting, port_.settings, stored.port);
}

void CommCycle::ConCommSetting_LostFocus(int) {
  HandlerScope scope(*this);
  if (w_.CommandCode.Searching() && Controls.ConCommSetting != Search.SavedPortBoxes) {
    // The line a search runs on is its own: the user's change ends it, and
    // its end applies the boxes.
    UserChange(OwnedSetting::Line, {});
    return;
  }
  const auto settings = PortBoxesSettings(Controls.ConCommSetting);
  const std::string name = NormalisedPortName(Controls.ConCommSetting[kPortBox]);
  if (!settings || !PortDevice(name, settings_.ComDevicePrefix())) {
    view_.ShowMessage("串口设置不正确,仍使用原来的设置！", MessageButtons::Ok);
    return;
  }
  const bool wasOpen = link_.IsOpen();
  if (wasOpen) link_.Close();
  port_.settings = *settings;
  port_.name = name;
  if (wasOpen && !OpenPort()) {
    view_.ShowMessage(kPortBusyMessage, MessageButtons::Ok);
    if (Running()) StopCommunication();
  }
  UpdatePortStatus();
  settings_.Write(kCommPortKey, *settings + " " + name);
}

void CommCycle::UpdatePortStatus() {
  Controls.StatusPanel[kPortPanel] = PortStatusText(port_.name, port_.settings, link_.IsOpen());
}

void CommCycle::SaveSoftSettings() {
  SoftSettings s;
  s.delayTime = w_.ConDelayTime;
  s.meterAddr = w_.ConMeterAddr;
  s.dataNub = w_.ConDataNub;
  if (steps_) {
    const auto choice = steps_->SavedChoice();
    s.protocolIndex = choice.protocolField;
    s.meterIndex = choice.meterIndex;
  } else {
    const auto& names = ProtocolNames;
    const auto protocol = std::find(names.begin(), names.end(), CatalogueList.ConCommTypeList);
    s.protocolIndex = protocol == names.end() ? 0 : static_cast<int>(protocol - names.begin());
    const auto& meters = CatalogueList.ConMeterNameList;
    s.meterIndex = static_cast<int>(std::find(meters.begin(), meters.end(), w_.ConMeterName) - meters.begin());
  }
  s.databaseFlag = Controls.StatusPanel[kDatabasePanel].find(kLocalDatabaseText) != std::string::npos ? 1 : 0;
  settings_.Write(kSoftSettingKey, SoftSettingsText(s));
}

void CommCycle::StatusBar1_PanelDblClick(int panel) {
  HandlerScope scope(*this);
  if (panel != kDatabasePanel) return;
  std::string value = settings_.Read(kSoftSettingKey);
  if (value == "NO" || value.empty()) {
    // Nothing stored yet: switch the settings the window holds now.
    SaveSoftSettings();
    value = settings_.Read(kSoftSettingKey);
  }
  const bool local = value.back() == '1';
  const std::string_view from = local ? kLocalDatabaseText : kNetworkDatabaseText;
  const std::string_view to = local ? kNetworkDatabaseText : kLocalDatabaseText;
  const std::string question = "本软件连接的数据库是 " + std::string(from) + " ,你需要将它改为 " +
                               std::string(to) + " 吗？修改将于下次运行时生效！";
  if (view_.ShowMessage(question, MessageButtons::YesNo) != MessageAnswer::Yes) return;
  value.back() = local ? '0' : '1';
  // The panel names the choice stored for the next start; one that could
  // not be stored (and was told) leaves it as it was.
  if (!settings_.Write(kSoftSettingKey, value)) return;
  Controls.StatusPanel[kDatabasePanel] = "Norvikon    " + std::string(to);
}

void CommCycle::ChangeTime_Change() {
  Controls.ChangeTimeStep = DelaySpinnerStep(w_.ConDelayTime, Controls.ChangeTimeStep);
}

void CommCycle::Unload() {
  if (unloaded_) return;
  unloaded_ = true;
  HandlerScope scope(*this);
  errorRecord_->Close();
  SaveRestOfLogPane(true);
  // The last save of the run: a failure is told even when one was before.
  settings_.ForgetToldFailure();
  SaveSoftSettings();
}

bool CommCycle::CatalogueOpen() const { return db_ && db_->IsOpen(); }

void CommCycle::DropSecondWrite() { w_.PendingWrite = {}; }

}  // namespace mainwindow
