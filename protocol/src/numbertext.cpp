#include "protocol/numbertext.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace protocol {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::uint64_t LeadingHex(std::string_view text) {
  std::uint64_t value = 0;
  for (char c : text) {
    const int digit = HexValue(c);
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

std::optional<double> ParseDecimal(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  std::size_t i = 0;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  const std::size_t mantissaStart = i;
  std::size_t digitCount = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digitCount;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digitCount;
  }
  if (digitCount == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t expStart = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == expStart) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;

  // from_chars takes no leading '+' and ignores the locale.
  double value = 0;
  const char* first = text.data() + mantissaStart;
  const auto [ptr, ec] = std::from_chars(first, text.data() + text.size(), value);
  if (ptr != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Too large: infinity; too small: zero. Leave the caller to judge range.
    value = std::abs(value) >= 1 ? HUGE_VAL : 0.0;
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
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

bool StartsWithHexDigit(std::string_view text) {
  return !text.empty() && HexValue(text.front()) >= 0;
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
