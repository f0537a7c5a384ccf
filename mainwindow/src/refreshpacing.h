// When the window shows what the communication cycle changed.
#pragma once

#include <cstdint>
#include <optional>

#include "protocol/commstate.h"

namespace mainwindow {

// What ticks and replies change reaches the screen at most twice a second,
// as on a panel meter's display: fast polling does not make the window lay
// out and paint on every exchange (at delay 100 ms one refresh covers five
// exchanges). Exchanges that far apart are shown as each ends, in the same
// pass as its reply or time-out: at a delay of half a second or more, and
// whenever an exchange ends half a second or more after the one before.
// Other changes of the cycle (the clock, a send, a stop) wait for the next
// refresh, at most as long. What the user does is shown at once.
inline constexpr int kCycleRefreshMs = 500;

class RefreshPacing {
 public:
  // The cycle reported a change at `nowMs` (a clock counting milliseconds):
  // true when it is shown at once, false when it waits for the refresh.
  bool ShowAtOnce(const protocol::CommConnect& w, std::int64_t nowMs);

 private:
  // The last exchange end, by the count and state it left: the clock's tick
  // in the pause after it is no end of its own, whatever its phase. Before
  // the first exchange nothing has ended.
  std::int64_t endCount_ = 0;
  int endState_ = protocol::kCommNextPoll;
  std::optional<std::int64_t> endMs_;
};

}  // namespace mainwindow
