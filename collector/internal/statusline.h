// The library's one status line and what all station workers share.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace trellan {

class StatusLine {
 public:
  std::string Text() const;
  void Set(std::string text);
  // A reply status: a write result or a no-answer text (one holding "修改"
  // or "应答" after its first byte) stays through 10 completed replies of
  // any station and is replaced by the 11th.
  void Offer(std::string_view text);

 private:
  mutable std::mutex mutex_;
  std::string text_;
  int holdCount_ = 0;
};

struct EngineShared {
  StatusLine Status;
  // Decimal count of type 301 meters: the last one any station decoded.
  std::atomic<int> Type301Decimals{0};
  // Hears of each write dropped before it reached its meter (one line of
  // text); unset, the line goes to standard error. Called by any thread.
  std::function<void(const std::string&)> DroppedWrites;
};

}  // namespace trellan
