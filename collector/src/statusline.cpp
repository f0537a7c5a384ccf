/*
 * Holds one status text shared between threads under a mutex. Set always replaces the text, while
 * Offer may hold back a new one.
 */
#include "statusline.h"

namespace trellan {

std::string StatusLine::Text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

void StatusLine::Set(std::string text) {
  std::lock_guard lock(mutex_);
  text_ = std::move(text);
}

void StatusLine::Offer(std::string_view text) {
  std::lock_guard lock(mutex_);
  auto heldAt = [this](const char* word) {
    const auto at = text_.find(word);
    return at != std::string::npos && at > 0;
  };
  if (heldAt("修改") || heldAt("应答")) {
    // While the text holds either word past its start, ten offers are dropped and the eleventh
    // replaces it and resets the count.
    if (++holdCount_ <= 10) return;
    holdCount_ = 0;
  }
  text_.assign(text);  // in the kept buffer
}

}  // namespace trellan
