// Rounding a double to a number of significant decimal digits, exactly as
// printf's "%.*E" rounds (the exact binary value, halves to even), without
// going through text: the number texts and the 15-digit intermediate values
// of the codings are built on it.
#pragma once

#include <cstdint>

namespace protocol {

// digits x 10^exponent; digits is below 10^n for n significant digits (a
// value that rounds up to the next power of ten has digits 10^(n-1)).
struct RoundedDecimal {
  std::uint64_t digits = 0;
  int exponent = 0;
};

// |x| rounded to `significantDigits` (1 to 17) significant digits; x is
// finite and not zero.
RoundedDecimal RoundToDigits(double x, int significantDigits);

// The double nearest to digits x 10^exponent (digits below 2^53).
double DecimalValue(std::uint64_t digits, int exponent);

}  // namespace protocol
