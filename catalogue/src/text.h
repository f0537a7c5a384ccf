// Text helpers shared by the catalogue sources.
#pragma once

#include <string_view>

namespace catalogue {

// The text without the space characters around it; tabs and other white
// space stay, as the catalogue's files and settings rows treat them.
inline std::string_view TrimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

}  // namespace catalogue
