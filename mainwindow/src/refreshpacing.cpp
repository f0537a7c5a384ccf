#include "refreshpacing.h"

namespace mainwindow {

int RefreshPacing::WaitMs(const protocol::CommConnect& w, std::int64_t nowMs) {
  // A reply leaves the cycle in state 1, or 7 when it asks for the next
  // part; a time-out in state 1.
  const bool endState = w.CommState == protocol::kCommNextPoll || w.CommState == protocol::kCommWaitNextPart;
  const bool ended = endState && (w.CommCount != endCount_ || w.CommState != endState_);
  if (ended) {
    endCount_ = w.CommCount;
    endState_ = w.CommState;
  }
  if (!ended) return kOtherChangeMs;
  if (!shownMs_) return 0;
  const std::int64_t since = nowMs - *shownMs_;
  // A clock set back shows at once rather than holding the window up.
  if (since < 0 || since >= kFrameMs) return 0;
  return static_cast<int>(kFrameMs - since);
}

}  // namespace mainwindow
