// Small steps shared by the ASCII-line protocol routines (QM and
// Modbus-ASCII): cell shortcuts, reading numbers out of cell texts, frames
// composed as characters, and the reply as raw characters.
#pragma once

#include <string>
#include <string_view>

#include "protocol/codings.h"
#include "protocol/commstate.h"

namespace protocol::ascii {

// Text of a parameter-grid cell; empty outside the grid.
inline const std::string& Cell(const CommConnect& w, int row, int col) {
  return w.Grid.TextMatrix(row, col);
}
inline int LastRow(const CommConnect& w) { return w.Grid.Rows() - 1; }
// The text from character `pos` (counting from 0) on; empty when shorter.
inline std::string_view From(std::string_view text, std::size_t pos) {
  return pos < text.size() ? text.substr(pos) : std::string_view{};
}
inline bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The number a text box or cell shows, read the way the window reads one: the
// leading decimal number ("12abc" reads 12, ".5" reads 0.5), 0 when none.
double LeadingNumber(std::string_view text);

// True for a text of hex digits only.
inline bool IsHexText(std::string_view text) {
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A frame composed as characters, in frame text (one group per character).
std::string FrameTextOf(std::string_view characters);
// The bytes of a frame text as characters; a group that is not hex is left
// out, like the display conversion does.
std::string CharactersOf(std::string_view frameText);

// A whole number from 0 to limit - 1 drawn from the window's one generator;
// 0 for a limit of 0 or less.
int RandomBelow(CommConnect& w, int limit);

// Fixed-point text with `decimals` places; `grouping` puts "," between groups
// of three integer digits (the Chinese regional form).
std::string FixedText(double value, int decimals, bool grouping = false);

// The note logged after a reply that is missing, incomplete or not
// recognised; it follows "仪表无应答  " or "数据不完整  ".
inline constexpr std::string_view kUnknownReplyNote = "注意：仪表无应答或返回软件无法识别的数据";

// Refuses a typed value: shows why and leaves no frame in RequestText, so
// nothing built earlier can go out in its place.
void RefuseWrite(CommConnect& w, CodingStatus status);

}  // namespace protocol::ascii
