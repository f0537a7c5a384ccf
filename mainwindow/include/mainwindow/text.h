// Small text helpers of the cycle and of the editions built on it.
#pragma once

#include <string>
#include <string_view>

namespace mainwindow {

// Without blanks at either end.
inline std::string_view TrimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace mainwindow
