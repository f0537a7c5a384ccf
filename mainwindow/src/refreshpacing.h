// When the window shows what the communication cycle changed.
#pragma once

#include <cstdint>
#include <optional>

namespace mainwindow {

// Each exchange is on screen as it is handled: the window shows what a
// send, a reply, a time-out or the clock changed as that handler of the
// cycle ends. Fast polling does not make it lay out and paint more often
// than the eye follows: at most one frame per 40 ms (25 a second). A change
// that comes sooner after the last frame is shown when those 40 ms are up,
// with whatever else came meanwhile, so no exchange waits longer than that.
// What the user acts on (the run button, the search panel, the file
// buttons, the in-grid editor, the tab in front) is never held back, and
// what the user does is shown at once.
inline constexpr int kFrameMs = 40;

class RefreshPacing {
 public:
  // How long a change made at `nowMs` (a clock counting milliseconds)
  // waits before it is shown: 0 for at once.
  int WaitMs(std::int64_t nowMs) const;
  // The window was shown at `nowMs`.
  void Shown(std::int64_t nowMs) { shownMs_ = nowMs; }

 private:
  std::optional<std::int64_t> shownMs_;  // none before the first frame
};

}  // namespace mainwindow
