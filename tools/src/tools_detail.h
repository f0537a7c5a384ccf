// Small readers shared by the tools window's logic.
#pragma once

#include <cstddef>
#include <string_view>

namespace tools::detail {

// True when the text is hex digits followed by nothing but blanks, with at
// most `maxCharacters` characters: what reads as a hex number.
bool IsHexNumber(std::string_view text, std::size_t maxCharacters);
// The value of the leading hex digits.
unsigned HexNumberValue(std::string_view text);

}  // namespace tools::detail
