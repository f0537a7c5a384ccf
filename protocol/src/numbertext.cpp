#include "protocol/numbertext.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "protocol/hexframe.h"

namespace protocol {
namespace {

constexpr long kExponentLimit = 100000;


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

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

std::string NumberText(double value, int significantDigits) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  if (value == 0) return "0";
  if (significantDigits < 1) significantDigits = 1;
  if (significantDigits > 17) significantDigits = 17;

  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*E", significantDigits - 1, value);
  // buffer: [-]d.dddE[+-]xx
  std::string text(buffer);
  const bool negative = text[0] == '-';
  if (negative) text.erase(0, 1);
  const auto ePos = text.find('E');
  const int exponent = std::atoi(text.c_str() + ePos + 1);
  std::string digits = text.substr(0, 1) + (ePos > 2 ? text.substr(2, ePos - 2) : "");
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = negative ? "-" : "";
  if (exponent < -4 || exponent >= significantDigits) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    char exp[16];
    std::snprintf(exp, sizeof exp, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    out += exp;
  } else if (exponent < 0) {
    out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else {
    const auto intDigits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= intDigits) {
      out += digits + std::string(intDigits - digits.size(), '0');
    } else {
      out += digits.substr(0, intDigits) + "." + digits.substr(intDigits);
    }
  }
  return out;
}

std::optional<DecimalDigits> SplitDecimal(std::string_view text) {
  text = TrimBlanks(text);
  DecimalDigits parts{false, {}, 0};
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    parts.negative = text[i] == '-';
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
    if (afterPoint) ++parts.decimals;
    if (c != '0' || !parts.digits.empty()) parts.digits.push_back(c);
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
    parts.decimals += negativeExponent ? exponent : -exponent;
  }
  if (i != text.size()) return std::nullopt;
  return parts;
}

std::optional<double> ParseDecimal(std::string_view text) {
  const auto parts = SplitDecimal(text);
  if (!parts) return std::nullopt;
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
    const long leadExponent = static_cast<long>(parts->digits.size()) - 1 - parts->decimals;
    value = leadExponent >= 0 ? HUGE_VAL : std::numeric_limits<double>::denorm_min();
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return parts->negative ? -value : value;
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
