// Character-wise pieces of UTF-8 texts and the line ends of the explanations.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace explain::detail {

inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr std::string_view kStepEnd = "\r\n\r\n";

// Number of characters (code points) of a UTF-8 text.
std::size_t CharacterCount(std::string_view text);
// Characters first (from 1) to first + count - 1; what lies beyond the end is
// left out, so a piece past the end is empty.
std::string Piece(std::string_view text, std::size_t first, std::size_t count);
// The rightmost `count` characters.
std::string RightPiece(std::string_view text, std::size_t count);
// The characters one by one.
std::vector<std::string_view> Characters(std::string_view text);

}  // namespace explain::detail
