// Value codings between decimal texts and the meters' communication codes.
// All work in place on one text; data-format codes are 0 to 12.
#pragma once

#include <string>
#include <string_view>

namespace protocol {

enum class CodingStatus {
  Done,        // the text now holds the result
  Unchanged,   // the format does nothing in this direction (text kept)
  NotANumber,  // the value text is not a decimal number (text kept)
  OutOfRange,  // the coding cannot hold the value (text kept)
};

// The message a write builder shows when a coding gives no code; empty for
// Done and Unchanged.
std::string_view CodingErrorMessage(CodingStatus status);

// Pad with "0" in front or keep the rightmost `width` characters.
void FitToWidth(std::string& text, int width);
// Pad to a display width (a GBK double-byte character counts two): mode 1
// appends blanks, mode 2 puts blanks in front, mode 3 puts "0" in front.
void PadToDisplayWidth(std::string& text, int width, int mode);

CodingStatus ConvertValueToCode(std::string& text, int format);
CodingStatus ConvertCodeToValue(std::string& text, int format);
// direction -1 decodes by the code's length; direction 0 encodes with width
// 1, 2 or 4; anything else leaves the text unchanged.
CodingStatus ConvertByWidth(std::string& text, int direction, int width);

}  // namespace protocol
