#include "protocol/numbertext.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

#include "primitives/blanks.h"
#include "protocol/hexframe.h"
#include "roundeddecimal.h"

namespace protocol {
namespace {

using primitives::TrimBlanks;

constexpr long kExponentLimit = 100000;

using Wide = unsigned __int128;

constexpr auto kPowersOfFive = [] {
  std::array<Wide, 56> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 5;
  return powers;
}();

constexpr auto kPowersOfTen = [] {
  std::array<std::uint64_t, 19> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
  return powers;
}();

// 10^0 to 10^22, the powers of ten a double holds exactly.
constexpr auto kExactPowersOfTen = [] {
  std::array<double, 23> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
  return powers;
}();

int BitWidth(Wide n) {
  const auto high = static_cast<std::uint64_t>(n >> 64);
  return high != 0 ? 64 + std::bit_width(high) : std::bit_width(static_cast<std::uint64_t>(n));
}

// floor(mantissa x 2^binaryExponent / 10^exponent), and the sign of what is
// left over minus half a unit; nothing where the numbers outgrow 128 bits
// (values far outside those of a meter).
struct Quotient {
  Wide whole;
  int rest;     // < 0 below half a unit, 0 exactly half, > 0 above
  bool exact;   // nothing left over
};

std::optional<Quotient> DivideByPowerOfTen(std::uint64_t mantissa, int binaryExponent, int exponent) {
  if (exponent <= 0) {
    // |x| x 10^s = mantissa x 5^s x 2^(binaryExponent + s)
    const int s = -exponent;
    if (s >= static_cast<int>(kPowersOfFive.size())) return std::nullopt;
    const Wide five = kPowersOfFive[static_cast<std::size_t>(s)];
    if (BitWidth(five) + 53 > 127) return std::nullopt;
    const Wide product = five * mantissa;
    const int shift = binaryExponent + s;
    if (shift >= 0) {
      if (shift > 127 - BitWidth(product)) return std::nullopt;
      return Quotient{product << shift, -1, true};
    }
    if (-shift > 127) return std::nullopt;
    const int right = -shift;
    const Wide whole = product >> right;
    const Wide rest = product - (whole << right);
    const Wide half = Wide{1} << (right - 1);
    return Quotient{whole, rest < half ? -1 : rest == half ? 0 : 1, rest == 0};
  }
  // |x| / 10^q = mantissa x 2^(binaryExponent - q) / 5^q
  if (exponent >= static_cast<int>(kPowersOfFive.size())) return std::nullopt;
  const Wide five = kPowersOfFive[static_cast<std::size_t>(exponent)];
  const int shift = binaryExponent - exponent;
  Wide numerator = mantissa;
  Wide divisor = five;
  if (shift >= 0) {
    if (shift > 127 - 53) return std::nullopt;
    numerator <<= shift;
  } else {
    if (-shift > 126 - BitWidth(five)) return std::nullopt;
    divisor <<= -shift;
  }
  const Wide whole = numerator / divisor;
  const Wide twiceRest = 2 * (numerator - whole * divisor);
  return Quotient{whole, twiceRest < divisor ? -1 : twiceRest == divisor ? 0 : 1, twiceRest == 0};
}

// The general way, for what the above does not reach: printf's own rounding,
// read back from its text "d.ddddE+xx".
RoundedDecimal RoundByText(double x, int significantDigits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*E", significantDigits - 1, std::abs(x));
  RoundedDecimal rounded;
  const char* c = text;
  for (; *c != 'E'; ++c)
    if (*c != '.') rounded.digits = rounded.digits * 10 + static_cast<std::uint64_t>(*c - '0');
  rounded.exponent = std::atoi(c + 1) - (significantDigits - 1);
  return rounded;
}


std::uint64_t LeadingHex(std::string_view text) {
  std::uint64_t value = 0;
  for (char c : text) {
    const int digit = HexDigitValue(c);
    if (digit < 0) break;
    // More than 16 digits cannot occur in a code; keep the reading bounded.
    if (value > (UINT64_MAX >> 4)) break;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return value;
}

}  // namespace

std::string NumberText(double value, int significantDigits) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  if (value == 0) return "0";
  significantDigits = std::clamp(significantDigits, 1, 17);

  char out[64];
  char* end = out;
  if (value < 0) *end++ = '-';
  // A whole number with no more digits than are shown prints as it stands.
  if (std::abs(value) < kPowersOfTen[static_cast<std::size_t>(significantDigits)] &&
      value == std::trunc(value)) {
    end = std::to_chars(end, out + sizeof out, static_cast<std::uint64_t>(std::abs(value))).ptr;
    return std::string(out, end);
  }

  const RoundedDecimal rounded = RoundToDigits(value, significantDigits);
  char digits[24];
  const auto digitsEnd = std::to_chars(digits, digits + sizeof digits, rounded.digits).ptr;
  const auto count = static_cast<int>(digitsEnd - digits);
  const int exponent = rounded.exponent + count - 1;  // of the leading digit
  int kept = count;
  while (kept > 1 && digits[kept - 1] == '0') --kept;

  const auto put = [&end](const char* from, int n) {
    end = std::copy(from, from + n, end);
  };
  const auto zeros = [&end](int n) { end = std::fill_n(end, n, '0'); };
  if (exponent < -4 || exponent >= significantDigits) {
    *end++ = digits[0];
    if (kept > 1) {
      *end++ = '.';
      put(digits + 1, kept - 1);
    }
    *end++ = 'E';
    *end++ = exponent < 0 ? '-' : '+';
    if (std::abs(exponent) < 10) *end++ = '0';
    end = std::to_chars(end, out + sizeof out, std::abs(exponent)).ptr;
  } else if (exponent < 0) {
    put("0.", 2);
    zeros(-exponent - 1);
    put(digits, kept);
  } else if (kept <= exponent + 1) {
    put(digits, kept);
    zeros(exponent + 1 - kept);
  } else {
    put(digits, exponent + 1);
    *end++ = '.';
    put(digits + exponent + 1, kept - exponent - 1);
  }
  return std::string(out, end);
}

RoundedDecimal RoundToDigits(double x, int significantDigits) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const auto biased = static_cast<int>(bits >> 52 & 0x7FF);
  if (biased == 0) return RoundByText(x, significantDigits);  // subnormal
  const std::uint64_t mantissa = (bits & ((std::uint64_t{1} << 52) - 1)) | std::uint64_t{1} << 52;
  const int binaryExponent = biased - 1075;  // |x| = mantissa x 2^binaryExponent
  const Wide limit = kPowersOfTen[static_cast<std::size_t>(significantDigits)];
  // 2^e <= |x| < 2^(e+1) puts the leading decimal digit at floor(e log10 2)
  // or one place higher; 78913 / 2^18 is log10 2 closely enough for every
  // exponent of a double.
  const int e = biased - 1023;
  int exponent = ((e * 78913) >> 18) - (significantDigits - 1);
  auto quotient = DivideByPowerOfTen(mantissa, binaryExponent, exponent);
  if (!quotient) return RoundByText(x, significantDigits);
  if (quotient->whole >= limit) {
    // One digit too many: the last one joins what is left over.
    const auto last = static_cast<int>(quotient->whole % 10);
    quotient->rest = last != 5 ? last - 5 : quotient->exact ? 0 : 1;
    quotient->whole /= 10;
    ++exponent;
  }

  auto digits = static_cast<std::uint64_t>(quotient->whole);
  if (quotient->rest > 0 || (quotient->rest == 0 && (digits & 1) != 0)) ++digits;
  if (digits == limit) {
    digits /= 10;
    ++exponent;
  }
  return {digits, exponent};
}

double DecimalValue(std::uint64_t digits, int exponent) {
  // Both factors exact, so one rounding: the nearest double.
  if (digits < (std::uint64_t{1} << 53) && exponent >= -22 && exponent <= 22) {
    const double whole = static_cast<double>(digits);
    return exponent >= 0 ? whole * kExactPowersOfTen[static_cast<std::size_t>(exponent)]
                         : whole / kExactPowersOfTen[static_cast<std::size_t>(-exponent)];
  }
  if (digits != 0 && exponent < -22 && exponent >= -27) {
    // digits / 5^s / 2^s: 5^27 fits 64 bits, so a 128-bit division gives the
    // quotient with at least 64 bits and a sticky rest, rounded once here.
    const int s = -exponent;
    const int lead = 127 - std::bit_width(digits);
    const Wide numerator = Wide{digits} << lead;
    const Wide divisor = kPowersOfFive[static_cast<std::size_t>(s)];
    const Wide quotient = numerator / divisor;
    const bool sticky = quotient * divisor != numerator;
    const int drop = BitWidth(quotient) - 53;
    auto mantissa = static_cast<std::uint64_t>(quotient >> drop);
    const Wide rest = quotient - (Wide{mantissa} << drop);
    const Wide half = Wide{1} << (drop - 1);
    if (rest > half || (rest == half && (sticky || (mantissa & 1) != 0))) ++mantissa;
    return std::ldexp(static_cast<double>(mantissa), drop - lead - s);
  }
  // 20 digits, "E" and a sign with 10 digits at the most.
  char text[40];
  char* const digitsEnd = std::to_chars(text, text + 20, digits).ptr;
  *digitsEnd = 'E';
  char* const end = std::to_chars(digitsEnd + 1, text + sizeof text, exponent).ptr;
  double value = 0;
  std::from_chars(text, end, value);
  return value;
}

namespace {

// What SplitDecimal finds, without the digits themselves.
struct DecimalShape {
  bool negative = false;
  std::size_t significantDigits = 0;  // leading zeros not counted
  long decimals = 0;
};

// Scans a decimal number text; the significant digits go to `digits` when it
// is given.
std::optional<DecimalShape> ScanDecimal(std::string_view text, std::string* digits) {
  text = TrimBlanks(text);
  DecimalShape shape;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    shape.negative = text[i] == '-';
    ++i;
  }
  std::size_t digitCount = 0;
  bool afterPoint = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !afterPoint) {
      afterPoint = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    ++digitCount;
    if (afterPoint) ++shape.decimals;
    if (c != '0' || shape.significantDigits > 0) {
      ++shape.significantDigits;
      if (digits != nullptr) digits->push_back(c);
    }
  }
  if (digitCount == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    const bool negativeExponent = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t expStart = i;
    long exponent = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      // Saturate: 10^100000 is far outside every double.
      exponent = std::min(exponent * 10 + (text[i] - '0'), kExponentLimit);
    }
    if (i == expStart) return std::nullopt;
    shape.decimals += negativeExponent ? exponent : -exponent;
  }
  if (i != text.size()) return std::nullopt;
  return shape;
}

}  // namespace

std::optional<DecimalDigits> SplitDecimal(std::string_view text) {
  DecimalDigits parts{false, {}, 0};
  const auto shape = ScanDecimal(text, &parts.digits);
  if (!shape) return std::nullopt;
  parts.negative = shape->negative;
  parts.decimals = shape->decimals;
  return parts;
}

std::optional<double> ParseDecimal(std::string_view text) {
  const auto shape = ScanDecimal(text, nullptr);
  if (!shape) return std::nullopt;
  text = TrimBlanks(text);
  if (text.front() == '+' || text.front() == '-') text.remove_prefix(1);

  // from_chars takes no leading sign and ignores the locale.
  double value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ptr != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves `value` untouched here, so the direction comes from
    // the digits: too large gives infinity, too small the smallest non-zero
    // double, so that range checks still see a value that is not zero.
    const long leadExponent = static_cast<long>(shape->significantDigits) - 1 - shape->decimals;
    value = leadExponent >= 0 ? HUGE_VAL : std::numeric_limits<double>::denorm_min();
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return shape->negative ? -value : value;
}

double RoundHalfEven(double value) {
  const double rounded = std::round(value);  // halves away from zero
  if (std::abs(value - std::trunc(value)) == 0.5) return 2.0 * std::round(value / 2.0);
  return rounded;
}

std::int64_t ReadHexSigned(std::string_view text) {
  const std::uint64_t value = LeadingHex(text);
  if (value <= 0xFFFF) return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
  if (value <= 0xFFFFFFFFull) return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  return static_cast<std::int64_t>(value & 0x7FFFFFFFFFFFFFFFull);
}

std::uint32_t ReadHexUnsigned(std::string_view text) {
  const std::uint64_t value = LeadingHex(text);
  return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
}

bool LeadingHexFitsIn32Bits(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == '0') ++i;
  std::size_t digits = 0;
  while (i + digits < text.size() && HexDigitValue(text[i + digits]) >= 0) ++digits;
  return digits <= 8;
}

bool StartsWithHexDigit(std::string_view text) {
  return !text.empty() && HexDigitValue(text.front()) >= 0;
}

std::string HexText(std::int64_t value) {
  std::uint64_t bits = value < 0 ? static_cast<std::uint32_t>(static_cast<std::int32_t>(value))
                                 : static_cast<std::uint64_t>(value);
  if (bits == 0) return "0";
  std::string out;
  while (bits != 0) {
    out.insert(out.begin(), "0123456789ABCDEF"[bits & 0x0F]);
    bits >>= 4;
  }
  return out;
}

std::string HexText(std::int64_t value, int width) {
  std::string digits = HexText(value);
  if (width <= 0) return digits;
  const auto w = static_cast<std::size_t>(width);
  if (digits.size() > w) return digits.substr(digits.size() - w);
  return std::string(w - digits.size(), '0') + digits;
}

}  // namespace protocol
