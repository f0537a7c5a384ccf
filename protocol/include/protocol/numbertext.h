// Number text and rounding rules shared by every coding and decoder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace protocol {

// General number form: at most `significantDigits` significant digits (15 for
// a double, 7 for a single), no trailing zeros or point, exponent form
// ("1E-05", "1.5E+15") when the decimal exponent is below -4 or at least the
// number of significant digits. Negative zero prints as "0".
std::string NumberText(double value, int significantDigits = 15);

// The value of a decimal number text (".5", "-3", "1E-05", blanks around it
// allowed); nothing for any other text, the empty one included. A number too
// large for a double reads as infinity, one too small as the smallest
// non-zero double of its sign.
std::optional<double> ParseDecimal(std::string_view text);

// A decimal number text as written: value = digits x 10^-decimals, with the
// leading zeros of the digits removed (no digits for zero) and trailing zeros
// kept: "12.50" gives 1250 and 2, "-0.5" gives 5 and 1, "1.5E+2" gives 15 and
// -1. Nothing for a text that ParseDecimal rejects.
struct DecimalDigits {
  bool negative;
  std::string digits;
  long decimals;
};
std::optional<DecimalDigits> SplitDecimal(std::string_view text);

// Nearest whole number, halves to the even neighbour (0.5 -> 0, 2.5 -> 2).
double RoundHalfEven(double value);

// Hex reading: the leading hex digits up to the first other character are one
// number (none reads 0). Up to FFFF it is a 16-bit two's-complement number
// (FFFF reads -1), above that up to FFFFFFFF a 32-bit one.
std::int64_t ReadHexSigned(std::string_view text);
// The same digits as an unsigned number (no sign rules), saturating at 2^32-1.
std::uint32_t ReadHexUnsigned(std::string_view text);
// True when the leading hex digits, leading zeros not counted, are at most 8
// (the value fits 32 bits).
bool LeadingHexFitsIn32Bits(std::string_view text);
// True when `text` holds at least one leading hex digit.
bool StartsWithHexDigit(std::string_view text);

// Upper-case hex digits of `value` without leading zeros; a negative value is
// written in 32-bit two's complement.
std::string HexText(std::int64_t value);
// Exactly `width` upper-case hex digits ("0" in front, leftmost digits cut);
// a width of 0 or less pads nothing.
std::string HexText(std::int64_t value, int width);

}  // namespace protocol
