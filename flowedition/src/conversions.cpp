/*
 * Pads texts with leading zeros, converts values by width with a zero case of the custom float,
 * and forms a two-hex-digit sum of character codes.
 */
#include <cmath>

#include "edition_routines.h"
#include "protocol/checkcodes.h"
#include "protocol/numbertext.h"

namespace flowedition {

void FitToWidth(std::string& text, int n) {
  if (n > static_cast<int>(text.size())) text.insert(0, static_cast<std::size_t>(n) - text.size(), '0');
}

protocol::CodingStatus ConvertByWidth(std::string& text, int direction, int width) {
  if (direction == 0 && width == 4) {
    const auto value = protocol::ParseDecimal(text);
    // For example, 0.75 has floor 0 and gives "00000000"; text that does not parse, or any value
    // of 1 or more, goes to the main program's conversion.
    if (value && std::floor(*value) == 0) {
      text = "00000000";
      return protocol::CodingStatus::Done;
    }
  }
  return protocol::ConvertByWidth(text, direction, width);
}

std::string MakeLrcOfCharacters(std::string_view text) {
  return protocol::HexText(protocol::CharacterCodeSum(text), 2);
}

}  // namespace flowedition
