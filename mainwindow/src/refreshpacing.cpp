#include "refreshpacing.h"


namespace mainwindow {

bool RefreshPacing::ShowAtOnce(const protocol::CommConnect& w, std::int64_t nowMs) {
  // A reply leaves the cycle in state 1, or 7 when it asks for the next
  // part; a time-out in state 1.
  const bool endState = w.CommState == protocol::kCommNextPoll || w.CommState == protocol::kCommWaitNextPart;
  if (!endState || (w.CommCount == endCount_ && w.CommState == endState_)) return false;
  const bool apart =
      protocol::DelayTimeMs(w) >= kCycleRefreshMs || !endMs_ || nowMs - *endMs_ >= kCycleRefreshMs;
  endCount_ = w.CommCount;
  endState_ = w.CommState;
  endMs_ = nowMs;
  return apart;
}

}  // namespace mainwindow
