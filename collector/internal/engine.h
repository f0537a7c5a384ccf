// The polling cycle of one station: each step writes the oldest queued
// value or reads the next meter in turn, waits, collects the reply until it
// is complete or the line stays silent, checks and decodes it, and counts
// failures.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "model.h"
#include "statusline.h"

namespace trellan {

// Time as the engine sees it; a test steps a fake one.
class EngineClock {
 public:
  virtual ~EngineClock() = default;
  virtual std::int64_t NowMilliseconds() = 0;
  std::int64_t NowSeconds() { return NowMilliseconds() / 1000; }
  // Waits; true when the station was asked to stop meanwhile.
  virtual bool Pause(std::chrono::milliseconds duration) = 0;
  // Waits until the line has input or `timeout` has passed; true when the
  // station was asked to stop meanwhile. Without a way to watch the line,
  // the whole timeout.
  virtual bool AwaitInput(const LineIo& line, std::chrono::milliseconds timeout) {
    (void)line;
    return Pause(timeout);
  }
  // Waits the whole time, stop or not (a meter's answer to a write sent
  // while stopping).
  virtual void Wait(std::chrono::milliseconds duration) { Pause(duration); }
};

// Waits on the station's stop event, so a stop ends a pause at once.
class StationClock : public EngineClock {
 public:
  explicit StationClock(const CStation& station) : station_(station) {}
  std::int64_t NowMilliseconds() override;
  bool Pause(std::chrono::milliseconds duration) override;
  bool AwaitInput(const LineIo& line, std::chrono::milliseconds timeout) override;
  void Wait(std::chrono::milliseconds duration) override;

 private:
  const CStation& station_;
};

// The wait base of a read: ReplyLength scaled by the line's baud index
// (at 9600 baud one eighth), at least 2.
int ScaledReplyLength(int replyLength, int baudIndex);

class StationEngine {
 public:
  // A reply that grows past this many characters without being complete is
  // garbage on the line; reading stops and the exchange counts as failed.
  static constexpr std::size_t kMaxReplyLength = 1024;
  // A read loop ends this long after it began even while bytes keep coming.
  static constexpr std::int64_t kMaxReadSeconds = 10;
  // A stop gives the writes still waiting this long to go out (each one
  // handed to the line and transmitted, the next after the meter's answer
  // time); what is left then is dropped. Two seconds: a host's stop waits
  // that long at most, and a loaded machine still gets a write out behind
  // the answer the stop cut short.
  static constexpr std::chrono::milliseconds kStopWriteBudget{2000};

  StationEngine(CStation& station, LineIo& line, EngineClock& clock, EngineShared& shared)
      : station_(station), line_(line), clock_(clock), shared_(shared) {}

  // Runs steps until the stop event is set, then sends the writes still
  // waiting (within kStopWriteBudget) or drops them.
  void Run();
  // One exchange; false when a stop request cut it short.
  bool PollStep();

  // The request of this step (the station's Request); null when the step
  // sends nothing.
  const std::string* NextRequest();
  void ProcessReply();
  void MarkNoAnswer();

 private:
  // "%02d - %02d <text>" with the station number and the meter's address.
  std::string StationStatus(const char* text) const;
  void AppendStationStatus(std::string& out, const char* text) const;
  // Appends reply bytes (a hex reply as upper-case digits, a text one up to
  // a zero byte, in upper case) and checks the reply; true once complete.
  bool TakeReplyBytes(const std::uint8_t* bytes, std::size_t count);
  // The status, decoding and write result of a complete reply.
  void HandleReply();
  // One failed exchange; the fourth in a row marks the meter as not answering.
  void CountFailure(CMeter& meter);
  // The write taken for this step did not reach the line: it goes back to
  // the head of the queue.
  void KeepUnsentWrite();
  void SendWaitingWritesAtStop();
  void AwaitCutAnswer(std::int64_t deadline);
  // The wait for a meter's answer after a request: the pause before reading.
  std::int64_t AnswerWindowMs(const CMeter& meter) const;

  CStation& station_;
  LineIo& line_;
  EngineClock& clock_;
  EngineShared& shared_;
  bool carriesData_ = true;  // the reply being processed holds register data
  std::optional<QueuedWrite> inFlight_;  // the write of this step until it is on the line
  bool awaitingAnswer_ = false;  // a request is out and its exchange not over
  std::string statusText_;       // the status of the reply being handled
};

// A write that will never reach its meter: told (EngineShared::DroppedWrites
// or standard error) with the station, meter, value and the value asked
// for; unless another write of the value waits, the value shows its last
// reading again. The caller does not hold the station lock.
void DropWrite(CStation& station, const QueuedWrite& write, EngineShared& shared);
// "站1-T1(001)-温度 的修改值 321 未写入仪表，已丢弃" (UTF-8).
std::string DroppedWriteText(const CStation& station, const QueuedWrite& write);

// The worker thread body of a station, on its own port and clock.
void StationThreadProc(CStation* station, EngineShared* shared);

}  // namespace trellan
