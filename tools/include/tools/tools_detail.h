// Small readers shared by the tools window's logic.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "protocol/hexframe.h"

namespace tools::detail {

// True when the text is hex digits followed by nothing but blanks, with at
// most `maxCharacters` characters: what reads as a hex number.
bool IsHexNumber(std::string_view text, std::size_t maxCharacters);
// The value of the leading hex digits.
unsigned HexNumberValue(std::string_view text);
// The CRC-16 of all bytes as its two bytes in sending order: "84 0A".
std::string SpacedCrc16(const protocol::Bytes& bytes);

}  // namespace tools::detail
