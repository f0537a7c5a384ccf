/*
 * Checks a typed delay, capping the value while it is read so that long digit strings cannot
 * overflow.
 */
#include "delaytext.h"

#include <algorithm>

namespace mainwindow {

bool IsDelayText(std::string_view text) {
  if (text.empty()) return false;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = std::min(value * 10 + (c - '0'), kMaxDelayMs + 1);
  }
  return value <= kMaxDelayMs;
}

}  // namespace mainwindow
