// Instrument search, several meters in turn and timed on/off reading: modes
// of the one polling cycle.
#include <array>

#include "cycle_internal.h"
#include "cycletexts.h"
#include "mainwindow/commcycle.h"
#include "primitives/blanks.h"
#include "protocol/protocoltable.h"

namespace mainwindow {

using primitives::TrimBlanks;

using namespace protocol;

namespace {

// Captions of the rate boxes of the search panel.
constexpr std::array<std::string_view, 8> kSearchRates{" 1200",  " 2400",  " 4800",  " 9600",
                                                       " 19200", " 28800", " 38400", " 57600"};

// The settings text at another rate: "9600,N,8,1" at 2400 is "2400,N,8,1".
std::string AtRate(std::string_view settings, std::string_view rateCaption) {
  const auto comma = settings.find(',');
  const std::string rest = comma == std::string_view::npos ? "" : std::string(settings.substr(comma + 1));
  return std::string(TrimBlanks(rateCaption)) + "," + rest;
}

// A whole number that fits a 16-bit field of the window.
std::optional<int> SmallNumber(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const auto n = WholeNumber(*text);
  if (!n || *n < -32768 || *n > 32767) return std::nullopt;
  return static_cast<int>(*n);
}

QDateTime ToMinute(const QDateTime& moment) {
  const QTime t = moment.time();
  return QDateTime(moment.date(), QTime(t.hour(), t.minute()));
}

}  // namespace

// --- search -------------------------------------------------------------------

void CommCycle::FindMeter_Click(int index) {
  HandlerScope scope(*this);
  if (index == kGiveUpSearch) {
    Controls.FindFrameVisible = false;
    return;
  }
  if (index != kStartSearch) return;
  if (Running()) {
    w_.CommRunning = false;
    w_.CommState = kCommIdle;
    // Polling stays stopped when the search's boxes are refused.
    SaveRestOfLogPane(false);
  }
  FindCommMeter();
}

void CommCycle::FindCommMeter() {
  HandlerScope scope(*this);
  // Everything the search needs is checked before anything changes.
  const auto first = WholeNumber(Controls.ConSettingDE[0]);
  const auto last = WholeNumber(Controls.ConSettingDE[1]);
  if (!first || !last || *first < 1 || *first > 255 || *last < 1 || *last > 255) {
    view_.ShowMessage("搜索地址应在 1 到 255 之间,请重新输入！", MessageButtons::Ok);
    return;
  }
  int firstRate = 0;
  while (firstRate < 8 && !Controls.ConSettingBT[static_cast<std::size_t>(firstRate)]) ++firstRate;
  if (firstRate == 8) {
    view_.ShowMessage("请至少选择一种需要搜索的波特率！", MessageButtons::Ok);
    return;
  }
  const std::string portName = NormalisedPortName(Controls.ConSettingComm);
  if (!PortDevice(portName, settings_.ComDevicePrefix())) {
    view_.ShowMessage("串口编号不正确,请重新选择！", MessageButtons::Ok);
    return;
  }

  view_.ShowMessage("搜索可能将持续数分钟之久,请耐心等待！", MessageButtons::Ok);
  Search.SearchStartTime = timers_.Now();
  Search.SavedMeterAddr = w_.ConMeterAddr;
  w_.CommandCode.SetSearching(true);
  ConCommMessage_DblClick(0);
  // The pane is the search's from here: polling's entries since the last
  // save go to their file first, and a failure stays said on top.
  SaveRestOfLogPane(false);
  w_.LogPane.clear();
  logUnsaved_ = false;
  savedLog_ = {};
  unsavedLog_ = {};
  if (logSaveFailing_) w_.LogPane = Controls.LogSaveNotice + "\r\n\r\n";
  Search.SearchHitCount = 0;
  Search.SavedDelayTime = w_.ConDelayTime;
  Search.SavedPortBoxes = Controls.ConCommSetting;
  w_.ConDelayTime = "1";
  if (link_.IsOpen()) link_.Close();
  port_.name = portName;
  Search.SearchFirstAddr = static_cast<int>(*first);
  Search.SearchLastAddr = static_cast<int>(*last);
  SetMeterAddr(std::to_string(Search.SearchFirstAddr));
  Search.SearchBaudIndex = firstRate;
  // The port stays closed; the first request opens it.
  port_.settings = AtRate(port_.settings, kSearchRates[static_cast<std::size_t>(firstRate)]);
  if (!Running()) StartCommunication();
  UpdatePortStatus();
  w_.CommState = kCommSearchPoll;
  PollTimerOn();
}

CommCycle::SearchMove CommCycle::SearchStep() {
  // An address box that holds no number ends the range.
  const auto current = WholeNumber(w_.ConMeterAddr);
  const long long next = current.value_or(Search.SearchLastAddr) + 1;
  SetMeterAddr(std::to_string(next));
  if (next <= Search.SearchLastAddr) return SearchMove::Next;

  for (int i = Search.SearchBaudIndex + 1; i < 8; ++i) {
    if (!Controls.ConSettingBT[static_cast<std::size_t>(i)]) continue;
    Search.SearchBaudIndex = i;
    SetMeterAddr(std::to_string(Search.SearchFirstAddr));
    if (link_.IsOpen()) link_.Close();
    port_.settings = AtRate(port_.settings, kSearchRates[static_cast<std::size_t>(i)]);
    OpenPort();  // a port that does not open is reported by the next send
    UpdatePortStatus();
    return SearchMove::NewRate;
  }

  EndSearch();
  return SearchMove::Ended;
}

void CommCycle::EndSearch() {
  SetMeterAddr(Search.SavedMeterAddr);
  w_.CommandCode.SetSearching(false);
  Controls.FindFrameVisible = false;
  w_.ConDelayTime = Search.SavedDelayTime;
  w_.CommState = kCommIdle;
  view_.ShowMessage(SearchSummary(Search.SearchHitCount, Search.SearchStartTime.secsTo(timers_.Now())),
                    MessageButtons::Ok);
  ConCommSetting_LostFocus(0);
}

// --- what a search or a replay owns ------------------------------------------------

namespace {

std::string_view ReasonOf(CommCycle::OwnedSetting what) {
  switch (what) {
    case CommCycle::OwnedSetting::Meter:
      return kMeterChangedReason;
    case CommCycle::OwnedSetting::Protocol:
      return kProtocolChangedReason;
    case CommCycle::OwnedSetting::Command:
      return kCommandChangedReason;
    case CommCycle::OwnedSetting::Line:
      break;
  }
  return kLineChangedReason;
}

}  // namespace

void CommCycle::UserChange(OwnedSetting what, const std::function<void()>& change) {
  HandlerScope scope(*this);
  bool searchEnded = false;
  if (w_.CommandCode.Searching()) {
    // Running or halted from the toolbar: either way it would go on with
    // what the user has just changed.
    if (Running()) StopCommunication();
    EndSearch();
    searchEnded = true;
  } else if (w_.CommandCode.Replaying() && Running() && what != OwnedSetting::Line) {
    // A replay does not use the line; the meter, protocol and command it
    // plays are its own.
    StopCommunication();
    view_.ShowMessage(std::string(ReasonOf(what)) + std::string(kReplayStoppedEnding), MessageButtons::Ok);
  }
  if (change) change();
  if (what == OwnedSetting::Meter && !Replay.meterName.empty() && Replay.meterName != w_.ConMeterName) {
    // The set loaded for replay belongs to another meter: it is not played
    // into this one's grid (a set is chosen again on its tab).
    Replay = {};
  }
  DropWaitingWrites(w_, kMeterChangedReason,
                    [this](const WaitingWrite& write) { return write.meterName != w_.ConMeterName; });
  DropWaitingWrites(w_, kProtocolChangedReason,
                    [this](const WaitingWrite& write) { return write.protocolCode != w_.ProtocolCode; });
  // Writes confirmed during the search have waited for its end.
  if (searchEnded && WriteFrameWaiting(w_)) StartPollingForWrite();
}

void CommCycle::ReplaySwitching(bool on) {
  if (on) {
    DropWaitingWrites(w_, kReplayStartedReason);
    // Polling, if it ran, ends here (stopped, or in the flow edition turned
    // into the replay): its entries since the last save go to their file.
    SaveRestOfLogPane(false);
  } else if (w_.CommandCode.Replaying() && Running()) {
    StopCommunication();
    view_.ShowMessage(std::string(kReplayCancelledReason) + std::string(kReplayStoppedEnding), MessageButtons::Ok);
  }
}

void CommCycle::ChooseCommand(int command) {
  UserChange(OwnedSetting::Command, [this, command] {
    // The menus set the command outright: what waited for the last one is
    // void. The replay box stays as it is ticked, and so does its mode.
    DropWaitingWrites(w_, kCommandChangedReason);
    const bool replaying = w_.CommandCode.Replaying();
    w_.CommandCode = command;
    w_.CommandCode.SetReplaying(replaying);
  });
}

// --- several meters ---------------------------------------------------------------

void CommCycle::Check1_Click() {
  HandlerScope scope(*this);
  if (!Controls.Check1) return;
  const bool ran = Running();
  if (ran) StopCommunication();

  // Cancel or an answer that is no usable number keeps the list as it was
  // and leaves the box unticked.
  SeveralMeters entered = Meters;
  bool complete = false;
  if (const auto count = SmallNumber(view_.AskText("请输入仪表的总台数", "仪表数量",
                                                   std::to_string(Meters.MeterAddrCount)));
      count && *count >= 1) {
    entered.MeterAddrCount = *count;
    entered.MeterAddrList.assign(static_cast<std::size_t>(*count) + 1, 0);
    entered.MeterAddrList[1] = 1;
    complete = true;
    for (int i = 1; i <= *count && complete; ++i) {
      auto& address = entered.MeterAddrList[static_cast<std::size_t>(i)];
      if (i > 1) address = entered.MeterAddrList[static_cast<std::size_t>(i) - 1] + 1;
      const auto answer = SmallNumber(view_.AskText(
          "请输入仪表的地址", "第 " + std::to_string(i) + " 台仪表地址", std::to_string(address)));
      if (answer) address = *answer;
      else complete = false;
    }
  }
  if (complete) {
    Meters = entered;
    Meters.PassedTold.clear();
  } else {
    Controls.Check1 = false;
  }

  if (ran) StartCommunication();
}

// --- timed reading -------------------------------------------------------------------

void CommCycle::TimeSetup_Click() {
  HandlerScope scope(*this);
  if (Controls.TimeSetup) {
    const auto minutes =
        SmallNumber(view_.AskText("请输入时间间隔,单位为 分钟 ", "时间间隔", "1"));
    if (!minutes) {
      Controls.TimeSetup = false;
    } else {
      Timed.TimedInterval = *minutes;
      Timed.TimedStartTime = ToMinute(timers_.Now());
      if (!link_.IsOpen()) ToolbarCommand(kRunButton);
    }
  }
  timers_.SetEnabled(kTimedReadingTimer, Controls.TimeSetup);
}

void CommCycle::TimedReadingTick() {
  // Measured on the date as well, so an interval across midnight is as long
  // as any other.
  const QDateTime now = timers_.Now();
  const double minutes = static_cast<double>(Timed.TimedStartTime.secsTo(now)) / 60.0;
  if (minutes > Timed.TimedInterval) {
    Timed.TimedStartTime = ToMinute(now);
    ToolbarCommand(kRunButton);
  }
}

}  // namespace mainwindow
