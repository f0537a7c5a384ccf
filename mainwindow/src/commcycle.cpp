// The polling state machine: ticks of the poll timer, sending, receiving,
// the end of a reply and its dispatch.
#include "mainwindow/commcycle.h"

#include <algorithm>
#include <cctype>

#include "catalogue/database.h"
#include "catalogue/parameterfiles.h"
#include "cycle_internal.h"
#include "cycletexts.h"
#include "errorrecord.h"
#include "protocol/numbertext.h"
#include "protocol/protocoltable.h"
#include "richtext.h"
#include "safefile/safefile.h"

namespace mainwindow {

using namespace protocol;

namespace {

// Ticks without a reply before a request has timed out (plus one per
// receive event of two or more bytes).
constexpr int kTimeoutTicks = 3;
// Every 50 exchanges the log pane is saved (when ticked) and emptied.
constexpr int kLogPaneExchanges = 50;

// Without a rate in the baud box the tick is that of 9600 baud.
constexpr double kFallbackBaud = 9600.0;

}  // namespace

const CycleEdition& MainCycleEdition() {
  static const CycleEdition edition{
      .table = &MainProtocolTable(),
      .columns = GridColumns{},
      .tickScale = 300,       // 150000 / baud: 16 ms at 9600 baud
      .minReplyWaitMs = 300,  // a reply is awaited for at least 300 ms a tick
      .logHead = LogHead,
      .searchHitAsterisks = 78,
      .combinedStatisticsLine = true,
      .protocolFromTypeCode = true,
      .showReplayAddress = true,
      .recordEveryExchange = true,
      .scrollLockBox = true,
      .replayNeedsLoadedSet = true,
  };
  return edition;
}

CommCycle::HandlerScope::HandlerScope(CommCycle& cycle) : cycle_(cycle) { ++cycle_.handlerDepth_; }

CommCycle::HandlerScope::~HandlerScope() {
  if (--cycle_.handlerDepth_ > 0) return;
  // Bytes that came while a message box held the handler up.
  if (!cycle_.deferredBytes_.empty()) {
    Bytes bytes;
    bytes.swap(cycle_.deferredBytes_);
    cycle_.MSComm1_OnComm(bytes);
  }
}

CommCycle::CommCycle(const Parts& parts, const CycleEdition& edition, EditionSteps* steps)
    : edition_(edition),
      steps_(steps),
      view_(parts.view),
      link_(parts.link),
      timers_(parts.timers),
      settings_(parts.settings),
      folder_(parts.programFolder),
      errorRecord_(std::make_unique<ErrorRecordFile>(folder_ / std::string(kErrorRecordFileName))),
      w_(*this) {
  w_.UseProtocols(*edition_.table);
  w_.Columns = edition_.columns;
  link_.SetReceiver([this](const Bytes& bytes) { MSComm1_OnComm(bytes); });
  link_.SetErrorHandler([this](const std::string&) { LinkFailed(); });
  timers_.SetTickHandler([this](int timer) { Timer1_Timer(timer); });
  // Settings that cannot be saved are told in a message box, wherever the
  // window saves them.
  settings_.TellFailuresTo([this](std::string_view message) { view_.ShowMessage(message, MessageButtons::Ok); });
  timers_.SetInterval(kClockTimer, 1000);
  timers_.SetEnabled(kClockTimer, true);
  timers_.SetInterval(kPollTimer, w_.PollIntervalMs);
  timers_.SetEnabled(kPollTimer, false);
  timers_.SetInterval(kTimedReadingTimer, 1000);
  timers_.SetEnabled(kTimedReadingTimer, false);
}

CommCycle::~CommCycle() {
  link_.SetReceiver({});
  link_.SetErrorHandler({});
  timers_.SetTickHandler({});
  settings_.TellFailuresTo({});
}

// --- timers ------------------------------------------------------------------

void CommCycle::Timer1_Timer(int index) {
  // A tick that comes while a message box of another handler is open is
  // skipped; the timer ticks again.
  if (handlerDepth_ > 0 && index != kClockTimer) return;
  {
    HandlerScope scope(*this);
    if (index == kClockTimer) ClockTick();
    else if (index == kPollTimer) PollTick();
    else if (index == kTimedReadingTimer) TimedReadingTick();
  }
  if (handlerDepth_ == 0) view_.CycleChanged();
}

void CommCycle::ClockTick() {
  if (timers_.Enabled(kPollTimer)) Controls.ComShowVisible = !Controls.ComShowVisible;
  Controls.StatusPanel[kClockPanel] = ClockText(timers_.Now());
}

int CommCycle::IdleInterval() const {
  const auto baud = LeadingWholeNumber(Controls.ConCommSetting[kBaudBox]);
  const double b = baud > 0 ? static_cast<double>(baud) : kFallbackBaud;
  return static_cast<int>(RoundHalfEven(edition_.tickScale / b * 500.0));
}

void CommCycle::PollTick() {
  PollTimerOff();
  const int idle = IdleInterval();
  switch (w_.CommState) {
    case kCommIdle:
      waitTicks_ = 0;
      SetPollInterval(idle);
      break;
    case kCommNextPoll:
    case kCommSearchPoll: {
      // A drain ends here: the line has been quiet for a whole tick.
      draining_ = false;
      if (w_.CommState == kCommNextPoll && w_.CommandCode.Searching()) {
        const SearchMove move = SearchStep();
        if (move == SearchMove::Ended) {
          ToolbarCommand(kRunButton);
          // A write confirmed during the search has waited for its end: it
          // goes out now, to its meter, as one confirmed while stopped.
          if (WriteFrameWaiting(w_)) StartPollingForWrite();
          return;
        }
        if (move == SearchMove::NewRate) {
          // The port has just been reopened at the next rate: let it settle
          // for 300 ms before the first poll of that rate, without holding the
          // thread up.
          w_.CommState = kCommSearchPoll;
          SetPollInterval(kRateSettleMs);
          break;
        }
      }
      waitTicks_ = 0;
      w_.CommState = kCommWaiting;
      pollInterval_ = std::max(idle, edition_.minReplyWaitMs);
      SetPollInterval(pollInterval_);
      // Nothing of an earlier exchange may be taken for this one's reply.
      w_.ReplyText.clear();
      link_.ClearInput();
      BuildNextRequest();
      if (w_.RequestText.empty()) {
        // The builder made no frame (no row to ask for, a refused value):
        // polling on would send nothing, so the cycle stops and says so.
        HaltSending(kNothingToSendMessage);
        break;
      }
      SendRequest();
      break;
    }
    case kCommWaiting:
    case kCommIncomplete:
      ++waitTicks_;
      if (waitTicks_ > w_.ReceiveCount + kTimeoutTicks) {
        if (w_.CommandCode.NormalPolling()) DispatchReply();
        w_.CommState = kCommNextPoll;
        EndExchangeInLogPane();
      }
      break;
    case kCommDelay:
      SetPollInterval(DelayTimeMs(w_));
      w_.CommState = kCommNextPoll;
      break;
    case kCommWaitNextPart:
      waitTicks_ = 0;
      w_.CommState = kCommWaiting;
      pollInterval_ = std::max(idle, edition_.minReplyWaitMs);
      SetPollInterval(pollInterval_);
      break;
    default:
      break;
  }
  if (Running()) {
    PollTimerOn();
  } else {
    if (link_.IsOpen()) link_.Close();
    UpdatePortStatus();
  }
}

void CommCycle::PollTimerOn() {
  if (!timers_.Enabled(kPollTimer)) {
    timers_.SetInterval(kPollTimer, w_.PollIntervalMs);
    timers_.SetEnabled(kPollTimer, true);
  } else if (timers_.Interval(kPollTimer) != w_.PollIntervalMs) {
    // A reply check set the delay while the timer ran.
    timers_.SetInterval(kPollTimer, w_.PollIntervalMs);
  }
  w_.PollTimerEnabled = true;
}

void CommCycle::PollTimerOff() {
  timers_.SetEnabled(kPollTimer, false);
  w_.PollTimerEnabled = false;
}

void CommCycle::SetPollInterval(int ms) {
  w_.PollIntervalMs = ms;
  if (timers_.Enabled(kPollTimer) && timers_.Interval(kPollTimer) != ms)
    timers_.SetInterval(kPollTimer, ms);
}

// --- sending -------------------------------------------------------------------

void CommCycle::SendRequest() {
  if (!Running() && w_.CommandCode.NormalPolling()) {
    if (link_.IsOpen()) {
      link_.Close();
      UpdatePortStatus();
    }
    PollTimerOff();
    return;
  }
  Bytes& bytes = sendBytes_;
  const auto converted = ConvertHexToBytes(w_.RequestText, bytes);
  const bool toPort = !w_.CommandCode.Replaying();
  // Only what goes out is counted: a frame that cannot be sent, or a port
  // that does not open, stops here and says why.
  if (toPort && converted == HexConvertStatus::IllegalGroup) {
    HaltSending(kIllegalFrameCharacterMessage);
    return;
  }
  if (toPort && !link_.IsOpen()) {
    if (!OpenPort()) {
      HaltSending(kPortBusyMessage);
      return;
    }
    UpdatePortStatus();
  }

  ++w_.CommCount;
  w_.ReceiveCount = 0;
  w_.SentRequest = w_.RequestText;
  auto& shown = shownRequest_;
  if (w_.RequestText != shown.frame || w_.ShowMode != shown.mode || w_.ConSendOutString0.Text != shown.shown) {
    ShowRequest(w_, w_.ConSendOutString0.Text);
    shown.frame = w_.RequestText;
    shown.mode = w_.ShowMode;
    shown.shown = w_.ConSendOutString0.Text;
  }
  edition_.logHead(w_.CommLogText, w_.CommCount, w_.ConMeterName, w_.ConSendOutString0.Text);

  if (!toPort) {
    const auto i = static_cast<std::size_t>(std::max(Replay.ReplayIndex, 0));
    w_.ReplyText = i < Replay.ReplayReplies.size() ? Replay.ReplayReplies[i] : std::string();
    if (i < Replay.ReplayRows.size()) w_.CurrentRow = Replay.ReplayRows[i];
    ++Replay.ReplayIndex;
    w_.CommState = kCommDelay;
    FindEndWord();
    PollTimerOn();
    return;
  }
  link_.Write(bytes);
  PollTimerOn();
}

bool CommCycle::OpenPort() {
  const auto device = PortDevice(port_.name, settings_.ComDevicePrefix());
  const auto settings = ParsePortSettings(port_.settings);
  return device && settings && link_.Open(*device, *settings);
}

void CommCycle::LinkFailed() {
  // The link closed itself: the device went away under an open port.
  UpdatePortStatus();
  const bool polling = Running() || w_.CommandCode.Searching();
  if (polling) {
    HandlerScope scope(*this);
    HaltSending(kLineLostMessage);
  }
  if (handlerDepth_ == 0) view_.CycleChanged();
}

// --- receiving -------------------------------------------------------------------

void CommCycle::MSComm1_OnComm(const Bytes& received) {
  if (handlerDepth_ > 0) {
    deferredBytes_.insert(deferredBytes_.end(), received.begin(), received.end());
    return;
  }
  {
    HandlerScope scope(*this);
    // Only a request in flight has a reply: bytes that come while idle, in
    // the pause after an exchange or after a time-out belong to no request
    // (a late or stray answer) and are dropped.
    const bool awaiting = w_.CommState == kCommWaiting || w_.CommState == kCommIncomplete ||
                          w_.CommState == kCommWaitNextPart;
    if (!awaiting) {
      if (draining_ && w_.CommState == kCommNextPoll) Drain(received.size());
      return;
    }
    PollTimerOff();
    if (received.size() >= 2) ++w_.ReceiveCount;
    // A reply is kept up to one byte past the longest a request can have:
    // enough to tell that it is none. The bytes held before this event were
    // judged incomplete already (a whole reply ends its exchange and is
    // emptied): only the new ones are searched for an end.
    const std::size_t held = FrameByteCount(w_.ReplyText);
    const std::size_t room = edition_.table->LongestReplyBytes(w_.ProtocolCode) + 1;
    const std::size_t taken = held < room ? std::min(received.size(), room - held) : 0;
    for (std::size_t k = 0; k < taken; ++k) AppendHexGroup(w_.ReplyText, received[k]);
    if (!w_.ReplyText.empty()) FindEndWord(held);
    PollTimerOn();
  }
  view_.CycleChanged();
}

void CommCycle::FindEndWord(std::size_t judgedBytes) {
  const std::size_t held = FrameByteCount(w_.ReplyText);
  // Judged by the frame that went out, whatever has been built since.
  const std::string& sent = RequestAnswered(w_);
  const ReplyEnd end = edition_.table->FindReplyEnd(w_.ProtocolCode, w_.ReplyText, sent, std::min(judgedBytes, held));
  if (!end.complete) {
    w_.CommState = kCommIncomplete;
    // More bytes than any reply of the protocol holds (a meter that never
    // stops sending): the exchange ends as incomplete, as at a time-out, and
    // the bytes that follow belong to no request.
    if (held > edition_.table->LongestReplyBytes(w_.ProtocolCode)) {
      if (w_.CommandCode.NormalPolling()) DispatchReply();
      w_.ReplyText.clear();
      w_.CommState = kCommNextPoll;
      EndExchangeInLogPane();
      if (!w_.CommandCode.Replaying()) StartDrain();
    }
    return;
  }
  w_.CommState = kCommNextPoll;

  auto& list = w_.ConSendOutString0.List;
  const bool newRequest = std::find(list.begin(), list.end(), sent) == list.end();
  if (newRequest) list.insert(std::upper_bound(list.begin(), list.end(), sent), sent);

  if (Controls.ConSaveData && (newRequest || edition_.recordEveryExchange)) RecordExchange();
  if (end.lineFeed) w_.CommState = kCommWaitNextPart;
  DispatchReply();
  EndExchangeInLogPane();
  SetPollInterval(DelayTimeMs(w_));
}

void CommCycle::StartDrain() {
  draining_ = true;
  drainedBytes_ = 0;
  // Quiet: no byte for a whole tick of the reply wait, and at least one
  // delay, after which the next poll goes out.
  SetPollInterval(std::max(DelayTimeMs(w_), pollInterval_));
}

void CommCycle::Drain(std::size_t bytes) {
  // Each byte of the rest restarts the quiet tick. A line that never goes
  // quiet (a meter that never stops sending) holds the next poll up for as
  // many bytes as one reply may have, no more: polling goes on.
  drainedBytes_ += bytes;
  if (drainedBytes_ > edition_.table->LongestReplyBytes(w_.ProtocolCode)) {
    draining_ = false;
    return;
  }
  PollTimerOff();
  PollTimerOn();
}

void CommCycle::EndExchangeInLogPane() {
  EndRoundOfLogPane();
  // Polling that stops within an exchange was stopped by the meter's
  // refusal (DispatchReply): a stop like any other, it saves the rest.
  if (!Running()) SaveRestOfLogPane(false);
}

void CommCycle::EndRoundOfLogPane() {
  // Every 50 exchanges of normal polling, whatever ended them (a reply, a
  // time-out, bytes past any reply), and sooner when the entries outgrow
  // the pane's room, the pane is saved (when ticked) and emptied: a meter
  // that never answers or never stops sending cannot make it grow for ever.
  // Only polling's entries are saved at a stop or at exit, as only they are
  // at every 50th exchange.
  if (w_.CommandCode.NormalPolling()) logUnsaved_ = true;
  const bool fifty = w_.CommCount % kLogPaneExchanges == 0 && w_.CommandCode.NormalPolling();
  const bool full = w_.LogPane.size() > kLogPaneMostBytes;
  if (!fifty && !full) return;
  // A folder that refused the last save is tried again at the next
  // multiple of 50, not at every exchange that finds the pane full.
  if (!Controls.ConAutoSave[0]) {
    w_.LogPane.clear();
    logUnsaved_ = false;
    savedLog_ = {};
  } else if (fifty || !logSaveFailing_) {
    const bool failedBefore = logSaveFailing_;
    SaveLogPane();
    // Entries that could not be saved stay in the pane for one more round
    // of 50 exchanges, so that they can still be read and copied; at the
    // next failed try they make way, and the pane holds about what a saved
    // one holds instead of growing to its room.
    if (failedBefore && logSaveFailing_) DropMarkedLogEntries(w_.LogPane, unsavedLog_);
  }
  // Entries that could not be saved stay in the pane: it keeps the newest
  // of them, cut to three quarters of its room, so that it is cut once for
  // every quarter of its room that new entries fill, not at every exchange
  // (each cut makes the window show the whole pane afresh).
  if (w_.LogPane.size() > kLogPaneMostBytes) KeepNewestLogEntries(w_.LogPane, kLogPaneMostBytes / 4 * 3);
  // What stands in the pane after a failed try, or after a cut while saves
  // fail, makes way at the next failed try.
  if (logSaveFailing_ && Controls.ConAutoSave[0]) unsavedLog_ = MarkLogPane(w_.LogPane);
}

void CommCycle::DispatchReply() {
  const std::string_view type = w_.MeterTypeCode;
  // Without a chosen meter the type code holds no protocol: the code stays.
  if (edition_.protocolFromTypeCode && type.size() >= 2 && std::isdigit(static_cast<unsigned char>(type[0])) &&
      std::isdigit(static_cast<unsigned char>(type[1])))
    w_.ProtocolCode = ProtocolCodeOfType(type);

  const auto verdict = CheckReplyFor(w_);
  // A code without a reply check has nobody to empty the collected bytes.
  if (!verdict) w_.ReplyText.clear();
  // The meter refused what it was asked: asking again is no use.
  else if (verdict->stopsPolling) w_.CommRunning = false;

  if (w_.CommandCode.Searching()) {
    ++Search.SearchHitCount;
    w_.LogPane.insert(0, SearchHitLines(w_.ConMeterAddr, port_.settings, edition_.searchHitAsterisks) + "\r\n");
  }
  ShowStatistics();
}

void CommCycle::ShowStatistics() {
  auto& lines = Controls.ConCommMessage;
  WriteStatisticsLines({w_.CommCount, w_.IncompleteCount, w_.CheckErrorCount, w_.NoReplyCount}, lines[kErrorsLine],
                       lines[kTotalLine], edition_.combinedStatisticsLine ? &lines[kCombinedLine] : nullptr);
}

void CommCycle::SaveLogPane() {
  std::filesystem::path file;
  if (!WriteLogFile(file)) return LogSaveFailed(file);
  w_.LogPane.clear();
  savedLog_ = {};
  if (logSaveFailing_) w_.LogPane = std::string(kLogSaveWorksAgain) + file.string() + "\r\n\r\n";
  LogSaveWorked();
}

void CommCycle::SaveRestOfLogPane(bool leaving) {
  if (!Controls.ConAutoSave[0] || !logUnsaved_ || w_.LogPane.empty()) return;
  std::filesystem::path file;
  if (WriteLogFile(file)) {
    if (logSaveFailing_) w_.LogPane.insert(0, std::string(kLogSaveWorksAgain) + file.string() + "\r\n\r\n");
    LogSaveWorked();
    savedLog_ = MarkLogPane(w_.LogPane);
    return;
  }
  if (leaving) {
    view_.ShowMessage(std::string(kLogSaveFailed) + file.string(), MessageButtons::Ok);
    return;
  }
  LogSaveFailed(file);
}

bool CommCycle::WriteLogFile(std::filesystem::path& file) {
  const auto folder = folder_ / std::string(catalogue::kAutoSaveFolderName);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  file = folder / CommRecordFileName(timers_.Now(), 1);
  // A folder that cannot be made (a file in its place) fails the save
  // before the pane is turned into Rich Text.
  if (error) return false;
  // What a save at a stop wrote stands at the bottom of the pane.
  std::string unsaved = w_.LogPane;
  DropMarkedLogEntries(unsaved, savedLog_);
  const std::string rtf = RichTextOf(unsaved);
  // At 38400 baud with a short delay 50 exchanges take less than a
  // second: a later save of the same second takes the next free copy
  // number instead of overwriting the earlier log.
  constexpr int kCopiesPerSecond = 1000;
  for (int copy = 1; copy <= kCopiesPerSecond; ++copy) {
    file = folder / CommRecordFileName(timers_.Now(), copy);
    error = safefile::CreateNewFile(file, rtf);
    if (error != std::errc::file_exists) break;
  }
  return !error;
}

void CommCycle::LogSaveWorked() {
  logSaveFailing_ = false;
  logUnsaved_ = false;
  Controls.LogSaveNotice.clear();
}

void CommCycle::LogSaveFailed(const std::filesystem::path& file) {
  const std::string notice = std::string(kLogSaveFailed) + file.string();
  // The pane keeps its entries. On top of it the failure is said once, not
  // at every try; the status bar says it until a save works again, while
  // the rounds that could not be saved make way in the pane.
  if (!logSaveFailing_) w_.LogPane.insert(0, notice + "\r\n\r\n");
  Controls.LogSaveNotice = notice;
  logSaveFailing_ = true;
}

// --- what goes out -----------------------------------------------------------

void CommCycle::BuildNextRequest() {
  if (w_.CommandCode.Replaying()) {
    const auto count = static_cast<int>(Replay.ReplayRequests.size());
    if (count == 0) {
      w_.RequestText.clear();
      return;
    }
    if (Replay.ReplayIndex < 0 || Replay.ReplayIndex >= count) Replay.ReplayIndex = 0;
    w_.RequestText = Replay.ReplayRequests[static_cast<std::size_t>(Replay.ReplayIndex)];
    if (edition_.showReplayAddress) ShowReplayAddress(w_.RequestText);
    return;
  }
  if (Controls.Check1 && Meters.MeterAddrCount >= 1 && !NextMeterOfTheList() && !WriteFrameWaiting(w_)) {
    // No meter of the list can be reached on this protocol: nothing goes
    // out, and the cycle stops and says so.
    SendNothing(w_);
    return;
  }
  BuildRequestFor(w_);
}

bool CommCycle::NextMeterOfTheList() {
  // An address the protocol's frames cannot carry is said once and passed,
  // so that the other meters of the list are still polled.
  for (int step = 0; step < Meters.MeterAddrCount; ++step) {
    if (++Meters.MeterAddrIndex > Meters.MeterAddrCount) Meters.MeterAddrIndex = 1;
    const auto i = static_cast<std::size_t>(Meters.MeterAddrIndex);
    if (i >= Meters.MeterAddrList.size()) continue;
    const int address = Meters.MeterAddrList[i];
    if (CarriesAddress(w_, address)) {
      SetMeterAddr(std::to_string(address));
      return true;
    }
    if (Meters.PassedTold.insert({w_.ProtocolCode, address}).second)
      view_.ShowMessage(PassedMeterMessage(Meters.MeterAddrIndex, address), MessageButtons::Ok);
  }
  return false;
}

void CommCycle::StartWriteRequest() {
  HandlerScope scope(*this);
  // Nothing of a replay is ever written to a live meter.
  if (w_.CommandCode.Replaying()) {
    view_.ShowMessage(kReplayWriteRefusedMessage, MessageButtons::Ok);
    return;
  }
  // The write waits apart: the exchange in flight keeps its own request, by
  // which its reply is judged and recorded.
  std::string inFlight = std::move(w_.RequestText);
  const bool inFlightIsWrite = w_.FrameIsWrite;
  w_.RequestText.clear();
  const auto restore = [&] {
    w_.RequestText = std::move(inFlight);
    w_.FrameIsWrite = inFlightIsWrite;
  };
  if (w_.Protocols().WriteBuilder(w_.ProtocolCode)) {
    // Some builders refuse a value by leaving the frame as it was: starting
    // from no frame, a refusal is seen (the builder said why).
    if (w_.CommandCode.Searching()) {
      // The address box follows the search from address to address; the
      // grid is the meter chosen before it, which the write is for.
      const std::string polled = w_.ConMeterAddr;
      SetMeterAddr(Search.SavedMeterAddr);
      BuildWriteFor(w_);
      SetMeterAddr(polled);
    } else {
      BuildWriteFor(w_);
    }
    const bool held = !w_.RequestText.empty();
    restore();
    if (!held) return;
  } else {
    restore();
    // No write builder, and no read of the chosen meter sent yet to repeat.
    if (w_.CommandCode.NormalPolling() && w_.PolledRead.empty()) return;
    // The last read goes out again, but the value is not written: say so,
    // once for the code.
    if (w_.NoWriteToldCode != w_.ProtocolCode) {
      w_.NoWriteToldCode = w_.ProtocolCode;
      view_.ShowMessage(kNoWriteMessage, MessageButtons::Ok);
    }
    // The last frame of a search went to another meter: none is repeated.
    if (!w_.CommandCode.NormalPolling()) {
      StartPollingForWrite();
      return;
    }
    HoldWrite(w_, {std::string(), w_.Grid.Row(), w_.InputText.Text, w_.ConMeterName, w_.ProtocolCode,
                   w_.AddressInForce});
  }
  w_.CommandCode.MarkWrite();
  StartPollingForWrite();
}

void CommCycle::StartPollingForWrite() {
  // A value confirmed while communication is stopped starts it; the error
  // record file stays as it is, unlike a start from the toolbar.
  if (Running()) return;
  w_.CommRunning = true;
  w_.CommState = kCommNextPoll;
  PollTimerOnAtStart();
}

void CommCycle::SetMeterAddr(const std::string& text) {
  if (text == w_.ConMeterAddr) return;
  w_.ConMeterAddr = text;
  // The cycle's own move (the next meter of the list, a search, a replayed
  // frame): a waiting write still goes to the meter it was built for.
  ConMeterAddr_Change(w_, AddressChange::ByCycle);
}

}  // namespace mainwindow
