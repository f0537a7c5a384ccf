// The cycle's timers on Qt's event loop. Qt delivers timers that are due in
// the order of their due times, also when the loop comes late, so each case
// is told by the order of ticks of timers started together, not by clock
// readings: the clock timer (60 ms) acts on the poll timer (100 ms) at its
// first tick, and the poll timer's first tick comes before or after that of
// the timed-reading timer (150 ms).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "mainwindow/qtadapters.h"
#include "ptywire.h"

namespace cycletest {
namespace {

using mainwindow::kClockTimer;
using mainwindow::kPollTimer;
using mainwindow::kTimedReadingTimer;

struct TimerCase {
  std::string name;
  std::function<void(mainwindow::CycleTimers&)> atFirstClockTick;
  // Due 60 + 110 ms or later (after the timed-reading timer) instead of 100.
  bool pollCountdownRestarted;
};

TEST(QtCycleTimers, TicksFollowTheCountdownsAsTheyWereStarted) {
  const TimerCase cases[] = {
      {"untouched", [](mainwindow::CycleTimers&) {}, false},
      {"enabled again while running", [](mainwindow::CycleTimers& t) { t.SetEnabled(kPollTimer, true); }, false},
      {"a new interval", [](mainwindow::CycleTimers& t) { t.SetInterval(kPollTimer, 110); }, true},
      {"the same interval set again", [](mainwindow::CycleTimers& t) { t.SetInterval(kPollTimer, 100); }, true},
      {"turned off and on",
       [](mainwindow::CycleTimers& t) {
         t.SetEnabled(kPollTimer, false);
         t.SetEnabled(kPollTimer, true);
       },
       true},
      {"a new interval while off, then on",
       [](mainwindow::CycleTimers& t) {
         t.SetEnabled(kPollTimer, false);
         t.SetInterval(kPollTimer, 110);
         t.SetEnabled(kPollTimer, true);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mainwindow::QtCycleTimers timers;
    std::vector<int> ticks;
    int clockTicks = 0;
    timers.SetTickHandler([&](int timer) {
      ticks.push_back(timer);
      if (timer == kClockTimer && ++clockTicks == 1) c.atFirstClockTick(timers);
    });
    timers.SetInterval(kClockTimer, 60);
    timers.SetInterval(kPollTimer, 100);
    timers.SetInterval(kTimedReadingTimer, 150);
    for (const int t : {kClockTimer, kPollTimer, kTimedReadingTimer}) timers.SetEnabled(t, true);
    const auto ticked = [&](int timer) { return std::find(ticks.begin(), ticks.end(), timer) != ticks.end(); };
    ASSERT_TRUE(WaitFor([&] { return ticked(kPollTimer) && ticked(kTimedReadingTimer); }));
    const auto first = [&](int timer) { return std::find(ticks.begin(), ticks.end(), timer) - ticks.begin(); };
    EXPECT_EQ(first(kTimedReadingTimer) < first(kPollTimer), c.pollCountdownRestarted);
    EXPECT_EQ(first(kClockTimer), 0);
  }
}

TEST(QtCycleTimers, OffTimersStaySilentAndAnIntervalBelowOneMsStillTicks) {
  mainwindow::QtCycleTimers timers;
  std::vector<int> ticks;
  timers.SetTickHandler([&](int timer) { ticks.push_back(timer); });
  // The poll timer runs at -1 ms (as 1 ms) until the clock timer's first
  // tick; the timed-reading timer was on and turned off before it ticked.
  timers.SetInterval(kClockTimer, 60);
  timers.SetInterval(kPollTimer, -1);
  timers.SetInterval(kTimedReadingTimer, 1);
  timers.SetEnabled(kTimedReadingTimer, true);
  timers.SetEnabled(kPollTimer, true);
  timers.SetEnabled(kClockTimer, true);
  timers.SetEnabled(kTimedReadingTimer, false);
  EXPECT_TRUE(ticks.empty()) << "no tick from inside a call";
  ASSERT_TRUE(WaitFor([&] { return std::count(ticks.begin(), ticks.end(), kPollTimer) >= 3; }));
  timers.SetEnabled(kPollTimer, false);
  ticks.clear();
  ASSERT_TRUE(WaitFor([&] { return std::count(ticks.begin(), ticks.end(), kClockTimer) >= 2; }));
  EXPECT_EQ(ticks, (std::vector<int>{kClockTimer, kClockTimer}));
  EXPECT_EQ(timers.Interval(kPollTimer), -1);
  EXPECT_FALSE(timers.Enabled(kPollTimer));
  EXPECT_FALSE(timers.Enabled(kTimedReadingTimer));
  EXPECT_TRUE(timers.Enabled(kClockTimer));
}

// The window's frame: one call when due (40 ms, before the clock timer's
// first tick at 100 ms); a start replaces the call pending (the 500 ms one
// never comes, though six clock ticks do), and a stopped one never comes.
TEST(QtCycleTimers, TheFrameCallsOnceUnlessReplacedOrStopped) {
  mainwindow::QtCycleTimers timers;
  std::vector<std::string> events;
  timers.SetTickHandler([&](int timer) {
    if (timer == kClockTimer) events.emplace_back("clock");
  });
  timers.SetInterval(kClockTimer, 100);
  timers.SetEnabled(kClockTimer, true);
  timers.StartFrame(500, [&] { events.emplace_back("replaced"); });
  timers.StartFrame(40, [&] { events.emplace_back("frame"); });
  EXPECT_TRUE(events.empty()) << "no call from inside a call";
  const auto clockTicks = [&] { return std::count(events.begin(), events.end(), std::string("clock")); };
  ASSERT_TRUE(WaitFor([&] { return clockTicks() >= 1; }));
  timers.StartFrame(1, [&] { events.emplace_back("stopped"); });
  timers.StopFrame();
  ASSERT_TRUE(WaitFor([&] { return clockTicks() >= 6; }));
  EXPECT_EQ(events, (std::vector<std::string>{"frame", "clock", "clock", "clock", "clock", "clock", "clock"}));
}

}  // namespace
}  // namespace cycletest
