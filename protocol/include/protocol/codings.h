// Value codings between decimal texts and the meters' communication codes.
// All work in place on one text; data-format codes are 0 to 12.
#pragma once

#include <optional>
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

// Value text to code. What each format holds (a value outside gives
// OutOfRange, a text that is no decimal number NotANumber, and no code):
//   0, 6, 12  sign/magnitude, 4 digits (0 low byte first): -32767 < v, and
//             v < 65535.5 (32768..65535 written as they stand); a negative
//             value is truncated, a positive one rounded halves to even;
//   1         two's complement of Int(v), 4 digits: -32768 to 65535;
//   7         two's complement of Int(v), 2 digits: -128 to 255;
//   2         custom float: 0, or about 2^-64 <= |v| < 2^63 (as long as the
//             halvings or doublings fit the 6-bit exponent);
//   3         IEEE single: every value that stays finite after rounding;
//   5         BCD: at most 8 digits and 7 decimals (trailing zeros of the
//             decimals are dropped only where they alone would not fit);
//   4, 8, 9, 10, 11 and unknown formats: Unchanged.
CodingStatus ConvertValueToCode(std::string& text, int format);
// Code text to value. Codes are read leniently (hex reading; missing pairs
// read 0); the exceptions, text kept: a code worth more than 8 hex digits in
// formats 1, 7, 9, 12 and an IEEE infinity give OutOfRange; an IEEE NaN and a
// BCD code with a digit that is not decimal give NotANumber.
CodingStatus ConvertCodeToValue(std::string& text, int format);
// The custom float (format 2) of a value as the coding builds it: the
// exponent byte (bit 7 the sign, bit 6 the exponent's sign, bits 5-0 the
// number of halvings or doublings), the mantissa A0 those steps leave
// (0.5 <= A0 < 1, every step kept to 15 significant digits; 0 for zero) and
// the eight-digit code: the exponent byte and A0's first three bytes A2 A3 A4.
// Nothing for a value the 6-bit exponent cannot hold, or no finite number.
struct CustomFloatCode {
  int exponentByte = 0;
  double mantissa = 0;
  std::string code;
};
std::optional<CustomFloatCode> EncodeCustomFloat(double value);

// direction -1 decodes by the code's length; direction 0 encodes with width
// 1 (0 to 255 after rounding), 2 (sign/magnitude, low byte first, magnitude
// up to 32767 after rounding) or 4 (custom float); anything else leaves the
// text unchanged.
CodingStatus ConvertByWidth(std::string& text, int direction, int width);

}  // namespace protocol
