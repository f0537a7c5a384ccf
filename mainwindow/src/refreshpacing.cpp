#include "refreshpacing.h"

namespace mainwindow {

int RefreshPacing::WaitMs(std::int64_t nowMs) const {
  if (!shownMs_) return 0;
  const std::int64_t since = nowMs - *shownMs_;
  // A clock set back shows at once rather than holding the window up.
  if (since < 0 || since >= kFrameMs) return 0;
  return static_cast<int>(kFrameMs - since);
}

}  // namespace mainwindow
