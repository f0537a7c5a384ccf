// When the window shows what the communication cycle changed.
#pragma once

#include <cstdint>
#include <optional>

#include "protocol/commstate.h"

namespace mainwindow {

// Each exchange is on screen as it is handled: the window shows what a
// reply or a time-out changed as that handler of the cycle ends. Fast
// polling does not make it lay out and paint more often than the eye
// follows: at most one frame per 40 ms (25 a second). An exchange that ends
// sooner after the last frame is shown when those 40 ms are up, with
// whatever else came meanwhile, so no exchange waits longer than that.
// Other changes of the cycle (a send, a part of a reply, the clock) wait
// for the end of the exchange they belong to, at most 200 ms: one frame per
// exchange, not one per handler, and a frame for a send never holds the
// reply that comes right after it back. What the user acts on (the run button, the
// search panel, the file buttons, the in-grid editor, the tab in front) is
// never held back, and what the user does is shown at once.
inline constexpr int kFrameMs = 40;
inline constexpr int kOtherChangeMs = 200;

class RefreshPacing {
 public:
  // How long a change of `w` at `nowMs` (a clock counting milliseconds)
  // waits before it is shown: 0 for at once.
  int WaitMs(const protocol::CommConnect& w, std::int64_t nowMs);
  // The window was shown at `nowMs`.
  void Shown(std::int64_t nowMs) { shownMs_ = nowMs; }

 private:
  std::optional<std::int64_t> shownMs_;  // none before the first frame
  // The last exchange end, by the count and state it left: the clock's tick
  // in the pause after it is no end of its own. Before the first exchange
  // nothing has ended.
  std::int64_t endCount_ = 0;
  int endState_ = protocol::kCommNextPoll;
};

}  // namespace mainwindow
