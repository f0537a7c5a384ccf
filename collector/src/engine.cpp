#include "engine.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <thread>

#include "gbk.h"
#include "replies.h"
#include "requests.h"
#include "textformat.h"

namespace trellan {

using std::chrono::milliseconds;

std::int64_t StationClock::NowMilliseconds() {
  return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

namespace {

// One poll, one wake-up: at the end of the time, on input, or on a stop.
bool WaitOnStop(const ManualResetEvent& stop, int inputFd, milliseconds timeout) {
  pollfd fds[2] = {{stop.PollFd(), POLLIN, 0}, {inputFd, POLLIN, 0}};
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::ceil<milliseconds>(end - std::chrono::steady_clock::now()).count();
    const int ready = poll(fds, inputFd >= 0 ? 2 : 1, static_cast<int>(std::clamp<std::int64_t>(left, 0, 60000)));
    if (ready > 0 || (ready == 0 && left <= 60000)) break;
    if (ready < 0 && errno != EINTR) break;
  }
  return stop.IsSet();
}

}  // namespace

bool StationClock::Pause(milliseconds duration) {
  if (station_.StopEvent.PollFd() < 0) return station_.StopEvent.WaitFor(duration);
  return WaitOnStop(station_.StopEvent, -1, duration);
}

bool StationClock::AwaitInput(const LineIo& line, milliseconds timeout) {
  if (station_.StopEvent.PollFd() < 0 || line.InputFd() < 0) return Pause(timeout);
  return WaitOnStop(station_.StopEvent, line.InputFd(), timeout);
}

void StationClock::Wait(milliseconds duration) { std::this_thread::sleep_for(duration); }

int ScaledReplyLength(int replyLength, int baudIndex) {
  int scaled = replyLength;
  switch (baudIndex) {
    case 1: scaled = replyLength * 4; break;  // 300 baud
    case 2: scaled = replyLength * 2; break;  // 600
    case 4: scaled = replyLength / 2; break;  // 2400
    case 5: scaled = replyLength / 4; break;  // 4800
    case 6: scaled = replyLength / 8; break;  // 9600
    default: break;
  }
  return scaled < 1 ? 2 : scaled;
}

namespace {

// As "%02d" does.
void AppendTwoDigits(std::string& out, int n) {
  if (n < 0 || n > 99) {
    out += std::to_string(n);
    return;
  }
  out += static_cast<char>('0' + n / 10);
  out += static_cast<char>('0' + n % 10);
}

}  // namespace

void StationEngine::AppendStationStatus(std::string& out, const char* text) const {
  AppendTwoDigits(out, static_cast<int>(station_.StationNumber));
  out += " - ";
  AppendTwoDigits(out, static_cast<int>(station_.CurrentMeter->BusAddress));
  out += ' ';
  out += text;
}

std::string StationEngine::StationStatus(const char* text) const {
  std::string status;
  AppendStationStatus(status, text);
  return status;
}

const std::string* StationEngine::NextRequest() {
  bool refused = false;
  inFlight_.reset();
  {
    std::lock_guard lock(station_.Lock);
    if (!station_.WriteQueue.empty()) inFlight_ = station_.WriteQueue.front();
    switch (BuildWriteRequest(station_, shared_.Type301Decimals)) {
      case WriteBuild::Built:
        break;
      case WriteBuild::Refused:
        refused = true;
        break;
      case WriteBuild::QueueEmpty:
        if (++station_.MeterPos >= static_cast<int>(station_.Meters.size())) {
          station_.MeterPos = -1;
          return nullptr;
        }
        station_.CurrentMeter = station_.Meters[static_cast<std::size_t>(station_.MeterPos)].get();
        station_.ExchangeMode = station_.CurrentMeter->ReadMode;
        BuildReadRequest(station_);
        station_.ExchangeMode = 2;
        break;
    }
  }
  if (refused) {
    // The value does not fit its frame: nothing goes out.
    shared_.Status.Set("仪表参数修改失败");
    DropWrite(station_, *inFlight_, shared_);
    inFlight_.reset();
    return nullptr;
  }
  station_.Reply.clear();
  station_.ReplyStatus = 0;
  station_.RequestTime = clock_.NowSeconds();
  return &station_.Request;
}

bool StationEngine::PollStep() {
  station_.LinkUp = 1;
  const std::string* request = NextRequest();
  CMeter* meter = station_.CurrentMeter;
  if (!request || request->empty() || request->size() > 255 || meter == nullptr) {
    // A station without meters would otherwise spin: 100 ms between steps.
    return station_.Meters.empty() ? !clock_.Pause(milliseconds(100)) : true;
  }
  line_.DiscardInput();  // a late reply of the last request is not this one's
  if (!line_.Write(reinterpret_cast<const std::uint8_t*>(request->data()), request->size())) {
    KeepUnsentWrite();
    // A dead port is a meter that does not answer: its values must not
    // keep looking current.
    if (clock_.Pause(milliseconds(30))) return false;
    CountFailure(*meter);
    return true;
  }

  inFlight_.reset();
  awaitingAnswer_ = true;
  station_.ReplyStatus = 0;
  // The reply is judged as read at the end of the answer window, but a line
  // that signals input lets its bytes in as they come: a reply complete
  // within the window costs the worker one wake-up instead of a timed one,
  // and the pause after it still runs from the window's end. A reply handed
  // over in parts wakes the worker once; the rest of the window is a pause.
  const std::int64_t windowEnd = clock_.NowMilliseconds() + AnswerWindowMs(*meter);
  bool inWindow = true;
  bool windowWakes = true;
  std::int64_t t0 = 0;
  // A wait for input that ends early with nothing to read (a line hung up
  // signals input for good) would spin: the line's waits are then plain
  // pauses.
  bool inputWakes = true;
  std::int64_t inputWaitEnd = 0;  // of the last wait for input, 0 for none
  auto awaitLine = [&](std::int64_t until, bool watch) {
    const milliseconds left(std::max<std::int64_t>(until - clock_.NowMilliseconds(), 1));
    watch = watch && inputWakes;
    inputWaitEnd = watch ? until : 0;
    return watch ? clock_.AwaitInput(line_, left) : clock_.Pause(left);
  };

  // After the window: reads until the reply is complete; the line is given
  // up once a read finds nothing and two whole seconds have begun since the
  // first one. While nothing comes the worker sleeps until bytes arrive or
  // that time is up (one wake-up, not one per 30 ms); a reply still
  // arriving is read again every 30 ms.
  bool succeeded = false;
  for (;;) {
    if (inWindow) {
      if (windowEnd > clock_.NowMilliseconds() && awaitLine(windowEnd, windowWakes)) return false;
      if (clock_.NowMilliseconds() >= windowEnd) {
        inWindow = false;
        t0 = clock_.NowSeconds();
      }
    }
    std::uint8_t buffer[255];
    const std::size_t n = line_.Read(buffer, sizeof buffer);
    if (n > 0 && TakeReplyBytes(buffer, n)) {
      succeeded = true;
      break;
    }
    if (station_.Reply.size() > kMaxReplyLength) break;
    if (n == 0 && clock_.NowMilliseconds() < inputWaitEnd) inputWakes = false;
    inputWaitEnd = 0;
    if (inWindow) {
      windowWakes = windowWakes && n == 0;
      continue;
    }
    const std::int64_t elapsed = clock_.NowSeconds() - t0;
    if (elapsed >= kMaxReadSeconds || (n == 0 && elapsed >= 2)) break;
    const bool stopped = n > 0 ? clock_.Pause(milliseconds(30)) : awaitLine((t0 + 2) * 1000, true);
    if (stopped) return false;
  }

  awaitingAnswer_ = false;
  if (succeeded) {
    // 500 ms after the read that completed the reply (at the earliest the
    // window's end); a stop is seen after this reply is handled.
    const std::int64_t pauseEnd = std::max(windowEnd, clock_.NowMilliseconds()) + 500;
    clock_.Pause(milliseconds(std::max<std::int64_t>(pauseEnd - clock_.NowMilliseconds(), 0)));
    HandleReply();
    meter->FailCount = 0;
    station_.LinkUp = 1;
  } else {
    CountFailure(*meter);
  }
  return true;
}

void StationEngine::CountFailure(CMeter& meter) {
  if (++meter.FailCount <= 3) return;
  MarkNoAnswer();
  station_.LinkUp = 0;
  meter.FailCount = 0;
}

void StationEngine::KeepUnsentWrite() {
  if (!inFlight_) return;
  std::lock_guard lock(station_.Lock);
  CMeterValue& v = *inFlight_->Value;
  station_.WriteQueue.push_front(*inFlight_);
  if (!HasConstantMark(v.ValueFlags)) v.ValueFlags |= kWritePending;
  inFlight_.reset();
}

// The stop cut an exchange short with writes waiting: on a shared line the
// first one goes out once the meter's answer is over (bytes came and the
// line went quiet) or it has stayed silent as long as a read waits (2 s).
void StationEngine::AwaitCutAnswer(std::int64_t deadline) {
  const std::int64_t silentUntil = std::min(clock_.NowMilliseconds() + 2000, deadline);
  bool heard = false;
  while (clock_.NowMilliseconds() < (heard ? deadline : silentUntil)) {
    clock_.Wait(milliseconds(30));  // a reply still arriving is read every 30 ms
    std::uint8_t buffer[255];
    const std::size_t n = line_.Read(buffer, sizeof buffer);
    if (n == 0 && heard) break;
    heard = heard || n > 0;
  }
  awaitingAnswer_ = false;
}

std::int64_t StationEngine::AnswerWindowMs(const CMeter& meter) const {
  return ScaledReplyLength(meter.ReplyLength, station_.Port.Settings.BaudIndex) * 9 +
         std::clamp(station_.Port.Settings.SendIntervalMs, 0, 60000);
}

void StationEngine::SendWaitingWritesAtStop() {
  const std::int64_t deadline = clock_.NowMilliseconds() + kStopWriteBudget.count();
  if (awaitingAnswer_) AwaitCutAnswer(deadline);
  std::int64_t answerWindowMs = 0;  // of the write sent last
  for (;;) {
    std::optional<QueuedWrite> head;
    WriteBuild built = WriteBuild::QueueEmpty;
    {
      std::lock_guard lock(station_.Lock);
      if (station_.WriteQueue.empty()) return;
      head = station_.WriteQueue.front();
      built = BuildWriteRequest(station_, shared_.Type301Decimals);
    }
    bool sent = false;
    if (built == WriteBuild::Built) {
      // On a shared line the next frame waits until the meter has answered
      // the last one, as in an exchange; its answer is not read.
      const std::int64_t answerAt = std::min(clock_.NowMilliseconds() + answerWindowMs, deadline);
      if (answerAt > clock_.NowMilliseconds()) clock_.Wait(milliseconds(answerAt - clock_.NowMilliseconds()));
      const std::int64_t left = deadline - clock_.NowMilliseconds();
      if (left > 0) {
        line_.DiscardInput();
        const std::string& frame = station_.Request;
        sent = line_.Write(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size()) &&
               line_.Drain(milliseconds(left));
      }
      answerWindowMs = AnswerWindowMs(*station_.CurrentMeter);
    }
    if (!sent) DropWrite(station_, *head, shared_);
  }
}

bool StationEngine::TakeReplyBytes(const std::uint8_t* bytes, std::size_t count) {
  const int type = station_.CurrentMeter->DeviceType;
  std::string& reply = station_.Reply;
  if (DeviceEntryOf(type).HexReply) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < count; ++i) {
      reply += kDigits[bytes[i] >> 4];
      reply += kDigits[bytes[i] & 0x0F];
    }
  } else {
    const auto* end = std::find(bytes, bytes + count, 0);
    const std::size_t from = reply.size();
    reply.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(end - bytes));
    for (std::size_t i = from; i < reply.size(); ++i)
      if (reply[i] >= 'a' && reply[i] <= 'z') reply[i] = static_cast<char>(reply[i] - 'a' + 'A');
  }
  station_.ReplyStatus = CheckReply(type, reply);
  return station_.ReplyStatus != kIncomplete;
}

void StationEngine::HandleReply() {
  CMeter& meter = *station_.CurrentMeter;
  const int type = meter.DeviceType;
  std::string& reply = station_.Reply;
  // Built in a kept buffer: this runs after every reply.
  statusText_.clear();
  AppendStationStatus(statusText_, station_.ReplyStatus == kCheckError ? "仪表校验码出错" : "Velmora正常");
  shared_.Status.Offer(statusText_);
  // Only register data are decoded: an echo or exception in its place is
  // an answer, not a reading.
  carriesData_ = CarriesReadData(type, reply);
  NormalizeReply(station_, reply);
  if (DeviceEntryOf(type).StepsPhase) {
    std::lock_guard lock(station_.Lock);
    ++meter.RequestPhase;
  }
  ProcessReply();
  reply.clear();
}

void StationEngine::ProcessReply() {
  const std::string& reply = station_.Reply;
  if (station_.ExchangeMode == 2) {
    // A reply with a wrong check code may carry garbled digits: it is
    // counted as an answer but its values are not taken.
    if (station_.ReplyStatus != kGood || !carriesData_) return;
    std::lock_guard lock(station_.Lock);
    ParseValues(station_, shared_.Type301Decimals);
  } else if (station_.ExchangeMode == 3) {
    // The function code of a Modbus answer: 86 is the exception to a write.
    const std::size_t at = DeviceEntryOf(station_.CurrentMeter->DeviceType).FunctionAt;
    int n = 0;
    for (std::size_t i = at; i < at + 2 && i < reply.size() && reply[i] >= '0' && reply[i] <= '9'; ++i)
      n = n * 10 + (reply[i] - '0');
    const char mark = reply.size() > 3 ? reply[3] : '\0';
    bool done = mark == '#' || (mark != '*' && n != 86);
    if (station_.ReplyStatus != kGood) done = false;  // a garbled answer proves nothing
    shared_.Status.Set(done ? "仪表参数修改完成" : "仪表参数修改失败");
    std::lock_guard lock(station_.Lock);
    station_.ExchangeMode = station_.WriteQueue.empty() ? 2 : 3;
  }
}

void StationEngine::MarkNoAnswer() {
  CMeter& meter = *station_.CurrentMeter;
  {
    std::lock_guard lock(station_.Lock);
    for (const auto& v : meter.Values) {
      v->CurrentValue = (v->ValueFlags & 0xF0) == kCollectedConstant ? (v->RegisterCode & 0x0F) : kNoData;
      v->LastReading = v->CurrentValue;
    }
    meter.RequestPhase = 1;
  }
  shared_.Status.Set(StationStatus("Velmora无应答"));
}

void StationEngine::Run() {
  station_.CurrentMeter = nullptr;
  station_.MeterPos = -1;
  while (!station_.StopEvent.IsSet()) {
    if (!PollStep()) break;
  }
  KeepUnsentWrite();
  SendWaitingWritesAtStop();
}

std::string DroppedWriteText(const CStation& station, const QueuedWrite& write) {
  const CMeterValue& v = *write.Value;
  const CMeter* meter = v.ParentMeter;
  // As the host's value names read: "站%X-%s(%03X)-%s".
  std::string label = Format("站%X-", static_cast<unsigned>(station.StationNumber));
  if (meter != nullptr)
    label += GbkToUtf8(meter->Name) + Format("(%03X)-", static_cast<unsigned>(meter->BusAddress));
  return label + GbkToUtf8(v.Name) + Format(" 的修改值 %g 未写入仪表，已丢弃", write.Wanted);
}

void DropWrite(CStation& station, const QueuedWrite& write, EngineShared& shared) {
  {
    std::lock_guard lock(station.Lock);
    CMeterValue& v = *write.Value;
    if (!station.IsQueued(&v)) {
      if (!HasConstantMark(v.ValueFlags)) v.ValueFlags &= ~kWritePending;
      v.CurrentValue = v.LastReading;
    }
  }
  const std::string text = DroppedWriteText(station, write);
  if (shared.DroppedWrites) {
    shared.DroppedWrites(text);
  } else {
    std::fprintf(stderr, "Trellan: %s\n", text.c_str());
  }
}

void StationThreadProc(CStation* station, EngineShared* shared) {
  try {
    StationClock clock(*station);
    StationEngine engine(*station, station->Port, clock, *shared);
    engine.Run();
  } catch (...) {
    // Nothing may leave a worker; the station just stops polling.
  }
  // Each worker closes its own line as it ends, so that a stop of many
  // lines closes them side by side rather than one after another.
  if (station->StopEvent.IsSet()) station->Port.ClosePort();
  station->StoppedEvent.Set();
}

}  // namespace trellan
