// A fake clock that steps the cycle's timers and a fake serial port whose
// meter answers on that clock: late, in pieces, garbled, from another
// address or not at all.
#pragma once

#include <QDateTime>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mainwindow/commcycle.h"
#include "mainwindow/cycletimers.h"
#include "mainwindow/seriallink.h"
#include "protocol/hexframe.h"

namespace cycletest {

// Events in time order; events due at the same moment run in the order they
// were scheduled.
class FakeClock {
 public:
  explicit FakeClock(QDateTime start = QDateTime(QDate(2024, 5, 6), QTime(10, 0, 0)))
      : start_(std::move(start)) {}

  std::int64_t NowMs() const { return nowMs_; }
  QDateTime Now() const { return start_.addMSecs(nowMs_); }

  void At(std::int64_t ms, std::function<void()> event) {
    events_.emplace(std::make_pair(ms, serial_++), std::move(event));
  }
  // Runs every event due up to now + ms, then stands at now + ms.
  void Advance(std::int64_t ms) {
    const std::int64_t until = nowMs_ + ms;
    while (!events_.empty() && events_.begin()->first.first <= until) {
      auto node = events_.extract(events_.begin());
      nowMs_ = node.key().first;
      node.mapped()();
    }
    nowMs_ = until;
  }
  // Steps until `done` holds, at most `limitMs`; false when it never did.
  bool AdvanceUntil(const std::function<bool()>& done, std::int64_t limitMs = 600'000) {
    const std::int64_t until = nowMs_ + limitMs;
    while (!done()) {
      if (events_.empty() || events_.begin()->first.first > until) return false;
      auto node = events_.extract(events_.begin());
      nowMs_ = node.key().first;
      node.mapped()();
    }
    return true;
  }

 private:
  QDateTime start_;
  std::int64_t nowMs_ = 0;
  std::uint64_t serial_ = 0;
  std::map<std::pair<std::int64_t, std::uint64_t>, std::function<void()>> events_;
};

// Timers that keep the contract of CycleTimers on the fake clock.
class FakeTimers final : public mainwindow::CycleTimers {
 public:
  explicit FakeTimers(FakeClock& clock) : clock_(clock) {}

  void SetEnabled(int timer, bool on) override {
    auto& t = timers_.at(static_cast<std::size_t>(timer));
    if (on == t.enabled) return;
    t.enabled = on;
    if (on) Arm(timer);
    else ++t.generation;
  }
  bool Enabled(int timer) const override { return timers_.at(static_cast<std::size_t>(timer)).enabled; }
  void SetInterval(int timer, int ms) override {
    auto& t = timers_.at(static_cast<std::size_t>(timer));
    t.interval = ms;
    if (t.enabled) Arm(timer);
  }
  int Interval(int timer) const override { return timers_.at(static_cast<std::size_t>(timer)).interval; }
  QDateTime Now() const override { return clock_.Now(); }
  void StartFrame(int ms, std::function<void()> due) override {
    const std::uint64_t generation = ++frameGeneration_;
    clock_.At(clock_.NowMs() + std::max(ms, 1), [this, generation, due = std::move(due)] {
      if (generation == frameGeneration_) due();
    });
  }
  void StopFrame() override { ++frameGeneration_; }

  // Moments at which the poll timer ticked.
  std::vector<std::int64_t> pollTicks;

 private:
  struct Timer {
    bool enabled = false;
    int interval = 1000;
    std::uint64_t generation = 0;
  };
  void Arm(int timer) {
    auto& t = timers_.at(static_cast<std::size_t>(timer));
    const std::uint64_t generation = ++t.generation;
    clock_.At(clock_.NowMs() + std::max(t.interval, 1), [this, timer, generation] {
      auto& now = timers_.at(static_cast<std::size_t>(timer));
      if (!now.enabled || now.generation != generation) return;
      Arm(timer);  // periodic: the next tick is counted from this one
      if (timer == mainwindow::kPollTimer) pollTicks.push_back(clock_.NowMs());
      Tick(timer);
    });
  }

  FakeClock& clock_;
  std::array<Timer, 3> timers_;
  std::uint64_t frameGeneration_ = 0;  // a frame call runs only while it is the last one started
};

// One piece of a meter's answer: bytes that arrive `afterMs` after the
// request was written.
struct Piece {
  std::int64_t afterMs;
  protocol::Bytes bytes;
};
using Meter = std::function<std::vector<Piece>(const protocol::Bytes& request,
                                               const mainwindow::PortSettings& settings)>;

// A meter that answers `request` with `reply` after `afterMs` and anything
// else not at all.
inline Meter AnsweringMeter(protocol::Bytes request, protocol::Bytes reply, std::int64_t afterMs) {
  return [request = std::move(request), reply = std::move(reply), afterMs](const protocol::Bytes& r,
                                                                           const mainwindow::PortSettings&) {
    return r == request ? std::vector<Piece>{{afterMs, reply}} : std::vector<Piece>{};
  };
}

class FakeLink final : public mainwindow::SerialLink {
 public:
  explicit FakeLink(FakeClock& clock) : clock_(clock) {}

  bool Open(const std::string& device, const mainwindow::PortSettings& settings) override {
    opens.push_back({device, settings});
    if (refuseOpen) return false;
    open_ = true;
    settings_ = settings;
    ++session_;
    return true;
  }
  void Close() override {
    open_ = false;
    ++session_;
  }
  bool IsOpen() const override { return open_; }
  void ClearInput() override { log.push_back("clear"); }
  bool Write(const protocol::Bytes& bytes) override {
    if (!open_) return false;
    log.push_back("write");
    writes.push_back(bytes);
    if (!meter) return true;
    const std::uint64_t session = session_;
    for (auto& piece : meter(bytes, settings_)) {
      clock_.At(clock_.NowMs() + piece.afterMs, [this, session, bytes = piece.bytes] {
        // What a closed port would have received is gone.
        if (open_ && session == session_) Deliver(bytes);
      });
    }
    return true;
  }
  // Bytes the line brings without a request.
  void ArriveIn(std::int64_t ms, protocol::Bytes bytes) {
    clock_.At(clock_.NowMs() + ms, [this, bytes = std::move(bytes)] {
      if (open_) Deliver(bytes);
    });
  }
  void Fail() {
    open_ = false;
    ReportError("device went away");
  }

  struct OpenCall {
    std::string device;
    mainwindow::PortSettings settings;
  };
  Meter meter;
  bool refuseOpen = false;
  std::vector<OpenCall> opens;
  std::vector<protocol::Bytes> writes;
  std::vector<std::string> log;

 private:
  FakeClock& clock_;
  bool open_ = false;
  std::uint64_t session_ = 0;
  mainwindow::PortSettings settings_;
};

// A view that answers message boxes and input boxes from scripts.
class FakeView final : public mainwindow::CycleView {
 public:
  protocol::MessageAnswer ShowMessage(std::string_view text, protocol::MessageButtons buttons) override {
    messages.emplace_back(text);
    if (onMessage) onMessage();
    if (!answers.empty()) {
      const auto answer = answers.front();
      answers.erase(answers.begin());
      return answer;
    }
    return buttons == protocol::MessageButtons::YesNo ? protocol::MessageAnswer::No
                                                      : protocol::MessageAnswer::Ok;
  }
  std::optional<std::string> AskText(std::string_view prompt, std::string_view title,
                                     std::string_view defaultAnswer) override {
    questions.push_back({std::string(prompt), std::string(title), std::string(defaultAnswer)});
    if (typed.empty()) return std::nullopt;
    auto answer = typed.front();
    typed.erase(typed.begin());
    // An empty optional typed by the test is Cancel; "" means: take the default.
    if (answer && answer->empty()) return std::string(defaultAnswer);
    return answer;
  }
  void CycleChanged() override { ++changes; }
  void EndProgram() override { ended = true; }

  struct Question {
    std::string prompt, title, defaultAnswer;
  };
  std::vector<std::string> messages;
  std::vector<protocol::MessageAnswer> answers;
  std::vector<Question> questions;
  std::vector<std::optional<std::string>> typed;
  std::function<void()> onMessage;
  int changes = 0;
  bool ended = false;
};

}  // namespace cycletest
