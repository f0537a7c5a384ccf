// Blanks around a text, as every box, settings field and file line of the
// programs is read.
#pragma once

#include <string_view>

namespace primitives {

// The text without the blanks (the space character, 20 hex) at either end.
// Tabs, line ends and full-width spaces stay: the catalogue's files and the
// settings treat them as ordinary characters.
inline std::string_view TrimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace primitives
