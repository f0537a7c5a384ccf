// The three timers of the main window and the clock, as the communication
// cycle sees them. Ticks come from the owner's event loop; a test steps a
// fake clock instead.
#pragma once

#include <QDateTime>

#include <functional>

namespace mainwindow {

enum CycleTimer {
  kClockTimer = 0,         // 1000 ms, the clock and the activity blink
  kPollTimer = 1,          // the state machine of the cycle
  kTimedReadingTimer = 2,  // 1000 ms, timed on/off communication
};

// Contract (the behaviour of the timers the cycle was designed for):
// - a timer ticks every interval while enabled, never from inside a call of
//   this interface;
// - enabling a disabled timer starts a fresh countdown; enabling an enabled
//   one changes nothing;
// - a new interval restarts the countdown of an enabled timer;
// - an interval below 1 ms counts as 1 ms (a timer that never ticks would
//   freeze the cycle).
class CycleTimers {
 public:
  using TickHandler = std::function<void(int timer)>;

  virtual ~CycleTimers() = default;
  virtual void SetEnabled(int timer, bool on) = 0;
  virtual bool Enabled(int timer) const = 0;
  virtual void SetInterval(int timer, int ms) = 0;
  virtual int Interval(int timer) const = 0;
  // The local date and time.
  virtual QDateTime Now() const = 0;

  // The window's frame: `due` is called once, `ms` from now on this clock
  // (at least 1 ms), unless StopFrame comes first; a new start replaces the
  // pending call. Never called from inside a call of this interface.
  virtual void StartFrame(int ms, std::function<void()> due) = 0;
  virtual void StopFrame() = 0;

  void SetTickHandler(TickHandler handler) { tick_ = std::move(handler); }

 protected:
  void Tick(int timer) {
    if (tick_) tick_(timer);
  }

 private:
  TickHandler tick_;
};

}  // namespace mainwindow
