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
};

// Waits on the station's stop event, so a stop ends a pause at once.
class StationClock : public EngineClock {
 public:
  explicit StationClock(const CStation& station) : station_(station) {}
  std::int64_t NowMilliseconds() override;
  bool Pause(std::chrono::milliseconds duration) override;
  bool AwaitInput(const LineIo& line, std::chrono::milliseconds timeout) override;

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

  StationEngine(CStation& station, LineIo& line, EngineClock& clock, EngineShared& shared)
      : station_(station), line_(line), clock_(clock), shared_(shared) {}

  // Runs steps until the stop event is set, then sets the stopped event.
  void Run();
  // One exchange; false when a stop request cut it short.
  bool PollStep();

  std::optional<std::string> NextRequest();
  bool CollectReply(const std::uint8_t* bytes, std::size_t count);
  void ProcessReply();
  void MarkNoAnswer();

 private:
  std::string StationStatus(const char* text) const;
  // One failed exchange; the fourth in a row marks the meter as not answering.
  void CountFailure(CMeter& meter);

  CStation& station_;
  LineIo& line_;
  EngineClock& clock_;
  EngineShared& shared_;
  bool carriesData_ = true;  // the reply being processed holds register data
};

// The worker thread body of a station, on its own port and clock.
void StationThreadProc(CStation* station, EngineShared* shared);

}  // namespace trellan
