// A clock of the test's own for a network catalogue's rest after a lost
// link: it stands still until the test moves it on, so a rest ends exactly
// when the test says and never while a loaded machine is slow.
#pragma once

#include <chrono>

#include "catalogue/database.h"

namespace cataloguetest {

class StillClock final : public catalogue::LinkClock {
 public:
  std::chrono::steady_clock::time_point Now() const override { return now_; }
  void Advance(std::chrono::steady_clock::duration by) { now_ += by; }

 private:
  std::chrono::steady_clock::time_point now_{};
};

}  // namespace cataloguetest
