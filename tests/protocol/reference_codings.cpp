// The value codings as they were before their number text was rewritten for
// speed, kept whole so that the rewrite can be compared with them value for
// value. Nothing but that comparison uses this code.
#include "reference_codings.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "protocol/codepage.h"
#include "protocol/numbertext.h"

namespace reference_codings {
namespace {

using namespace protocol;

std::string NumberText(double value, int significantDigits = 15) {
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


// Smallest magnitude that rounds to infinity in single precision:
// FLT_MAX plus half a unit in its last place, (2 - 2^-24) * 2^127.
constexpr double kSingleOverflow = 0x1.ffffffp127;

// The codings keep their intermediate results as number text, so every
// intermediate value is rounded to 15 significant digits before the next step.
double Keep15(double x) {
  char buffer[32];
  const int n = std::snprintf(buffer, sizeof buffer, "%.14E", x);
  double kept = x;
  std::from_chars(buffer, buffer + n, kept);
  return kept;
}

// Byte k (from 0) of a code: character pair k read as hex; a missing pair
// reads 0, a single left-over character is read alone.
int PairAt(std::string_view code, std::size_t k) {
  if (2 * k >= code.size()) return 0;
  return static_cast<int>(ReadHexUnsigned(code.substr(2 * k, 2)));
}

// Two bytes as sign (bit 15) and magnitude (bits 14-0). With `zeroIsNegative`
// false a bare sign bit (32768) reads as 32768, not as -0.
std::string SignMagnitudeText(int n, bool zeroIsNegative) {
  if (n > 32768 || (n == 32768 && zeroIsNegative)) return "-" + NumberText(n - 32768);
  return NumberText(n);
}

void SwapBytePairs(std::string& code) { code = code.substr(2, 2) + code.substr(0, 2); }

// Two-byte sign/magnitude of formats 0, 6 and 12: a negative value is its
// truncated magnitude plus the sign bit; -32767 to 65535 fit (32768 and up are
// written as they stand, and read back as negative values).
std::optional<int> SignMagnitude(double v) {
  if (v < 0) {
    const double magnitude = std::floor(-v);
    if (magnitude > 32767) return std::nullopt;
    return static_cast<int>(magnitude) + 32768;
  }
  const double rounded = RoundHalfEven(v);
  if (rounded > 65535) return std::nullopt;
  return static_cast<int>(rounded);
}

CodingStatus EncodeTwosComplement(double v, int width, double lowest, double highest,
                                  std::string& code) {
  const double whole = std::floor(v);
  if (whole < lowest || whole > highest) return CodingStatus::OutOfRange;
  code = HexText(static_cast<std::int64_t>(whole), width);
  return CodingStatus::Done;
}

// Custom float: exponent byte (sign, exponent sign, 6-bit exponent) and a
// three-byte fraction 0.5 <= A0 < 1, truncated.
CodingStatus EncodeCustomFloat(double v, std::string_view, std::string& code) {
  if (v == 0) {
    code = "00000000";
    return CodingStatus::Done;
  }
  int head = v < 0 ? 0x80 : 0;
  double x = Keep15(std::abs(v));
  int steps = 0;
  if (x >= 1) {
    while (x >= 1 && steps < 64) {
      x = Keep15(x / 2);
      ++steps;
    }
  } else if (x < 0.5) {
    head |= 0x40;
    while (x < 0.5 && steps < 64) {
      x = Keep15(x * 2);
      ++steps;
    }
  }
  // The exponent has 6 bits: 64 halvings or doublings do not fit, which
  // leaves about 2^-64 <= |v| < 2^63.
  if (steps > 63 || x < 0.5 || x >= 1) return CodingStatus::OutOfRange;
  code = HexText(head + steps, 2);
  for (int i = 0; i < 3; ++i) {
    x = Keep15(x * 256);
    // 0.999999999999999 * 256 rounds to 256 at 15 digits; the byte is 255.
    const double byte = std::min(std::floor(x), 255.0);
    x = Keep15(x - byte);
    code += HexText(static_cast<std::int64_t>(byte), 2);
  }
  return CodingStatus::Done;
}

double DecodeCustomFloat(std::string_view code) {
  const int head = PairAt(code, 0);
  const double fraction =
      PairAt(code, 1) / 256.0 + PairAt(code, 2) / 65536.0 + PairAt(code, 3) / 16777216.0;
  const int exponent = (head & 0x40) ? -(head & 0x3F) : (head & 0x3F);
  const double magnitude = std::ldexp(fraction, exponent);
  return (head & 0x80) ? -magnitude : magnitude;
}

CodingStatus EncodeIeeeSingle(double v, std::string_view, std::string& code) {
  if (v == 0) {
    code = "00000000";
    return CodingStatus::Done;
  }
  if (std::abs(v) >= kSingleOverflow) return CodingStatus::OutOfRange;
  code = HexText(std::bit_cast<std::uint32_t>(static_cast<float>(v)), 8);
  return CodingStatus::Done;
}

// The single-precision value of a code with 7 significant digits; NaN codes
// hold no number and infinities lie outside every value column.
CodingStatus DecodeIeeeSingle(std::string_view code, std::string& value) {
  const auto bits = static_cast<std::uint32_t>(PairAt(code, 0)) << 24 |
                    static_cast<std::uint32_t>(PairAt(code, 1)) << 16 |
                    static_cast<std::uint32_t>(PairAt(code, 2)) << 8 |
                    static_cast<std::uint32_t>(PairAt(code, 3));
  if ((bits & 0x7F800000u) == 0x7F800000u) {
    return (bits & 0x007FFFFFu) != 0 ? CodingStatus::NotANumber : CodingStatus::OutOfRange;
  }
  value = NumberText(std::bit_cast<float>(bits), 7);
  return CodingStatus::Done;
}

// The output cut after a float decoding: a text longer than 5 characters
// is rounded down to `decimals` decimals and cut to `maxLength` characters,
// but only inside its decimals: integer digits and exponent forms stay whole.
std::string CutDecimals(const std::string& text, int decimals, std::size_t maxLength) {
  if (text.size() <= 5) return text;
  const double scale = std::pow(10.0, decimals);
  const double whole = std::floor(Keep15(*ParseDecimal(text) * scale));
  std::string cut = NumberText(whole / scale);
  const auto point = cut.find('.');
  if (cut.find('E') != std::string::npos || point == std::string::npos) return cut;
  if (cut.size() > maxLength) {
    cut.resize(std::max(maxLength, point));
    if (cut.back() == '.') cut.pop_back();
  }
  return cut;
}

std::string CustomFloatText(std::string_view code, int decimals, std::size_t maxLength) {
  return CutDecimals(NumberText(DecodeCustomFloat(code)), decimals, maxLength);
}

// BCD form: "0", a flag digit (bit 3 negative, bits 2-0 the decimals) and 8
// decimal digits. The decimals are those written (12.50 keeps two); trailing
// zeros are dropped only where they alone would not fit.
CodingStatus EncodeBcd(double v, std::string_view text, std::string& code) {
  auto parts = *SplitDecimal(text);
  std::string& digits = parts.digits;
  long decimals = parts.decimals;
  if (digits.empty()) {
    decimals = std::clamp(decimals, 0L, 7L);
  } else {
    if (decimals < 0) {
      if (static_cast<long>(digits.size()) - decimals > 8) return CodingStatus::OutOfRange;
      digits.append(static_cast<std::size_t>(-decimals), '0');
      decimals = 0;
    }
    while ((decimals > 7 || digits.size() > 8) && decimals > 0 && digits.back() == '0') {
      digits.pop_back();
      --decimals;
    }
    if (decimals > 7 || digits.size() > 8) return CodingStatus::OutOfRange;
  }
  FitToWidth(digits, 8);
  const int flag = (v < 0 ? 8 : 0) + static_cast<int>(decimals);
  code = "0" + HexText(flag) + digits;
  return CodingStatus::Done;
}

CodingStatus DecodeBcd(std::string_view code, std::string& value) {
  const int flag = PairAt(code, 0);
  const auto decimals = static_cast<std::size_t>(flag & 7);
  std::string_view digits = code.size() > 2 ? code.substr(2) : std::string_view{};
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return CodingStatus::NotANumber;
  while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
  std::string number(digits);
  if (number.size() <= decimals) number.insert(0, decimals + 1 - number.size(), '0');
  if (decimals > 0) number.insert(number.size() - decimals, ".");
  value = ((flag & 8) ? "-" : "") + number;
  return CodingStatus::Done;
}

using Encoder = CodingStatus (*)(double v, std::string_view text, std::string& code);

Encoder EncoderFor(int format) {
  switch (format) {
    case 0:
      return [](double v, std::string_view, std::string& code) {
        const auto n = SignMagnitude(v);
        if (!n) return CodingStatus::OutOfRange;
        code = HexText(*n, 4);
        SwapBytePairs(code);
        return CodingStatus::Done;
      };
    case 6:
    case 12:
      return [](double v, std::string_view, std::string& code) {
        const auto n = SignMagnitude(v);
        if (!n) return CodingStatus::OutOfRange;
        code = HexText(*n, 4);
        return CodingStatus::Done;
      };
    case 1:
      return [](double v, std::string_view, std::string& code) {
        return EncodeTwosComplement(v, 4, -32768, 65535, code);
      };
    case 7:
      return [](double v, std::string_view, std::string& code) {
        return EncodeTwosComplement(v, 2, -128, 255, code);
      };
    case 2:
      return EncodeCustomFloat;
    case 3:
      return EncodeIeeeSingle;
    case 5:
      return EncodeBcd;
    default:
      return nullptr;  // 4, 8, 9, 10, 11 and unknown formats write nothing
  }
}

// Reads the value text and, when it is a finite number, runs `encode`; the
// text changes only when a code results.
template <typename Encode>
CodingStatus EncodeInPlace(std::string& text, Encode encode) {
  const auto v = ParseDecimal(text);
  if (!v) return CodingStatus::NotANumber;
  if (!std::isfinite(*v)) return CodingStatus::OutOfRange;
  std::string code;
  const CodingStatus status = encode(*v, text, code);
  if (status == CodingStatus::Done) text = std::move(code);
  return status;
}

CodingStatus Replace(std::string& text, std::string value) {
  text = std::move(value);
  return CodingStatus::Done;
}

CodingStatus ReplaceIfDone(std::string& text, CodingStatus status, std::string& value) {
  if (status == CodingStatus::Done) text = std::move(value);
  return status;
}

}  // namespace

CodingStatus ConvertValueToCode(std::string& text, int format) {
  const Encoder encode = EncoderFor(format);
  if (encode == nullptr) return CodingStatus::Unchanged;
  return EncodeInPlace(text, encode);
}

CodingStatus ConvertCodeToValue(std::string& text, int format) {
  std::string value;
  switch (format) {
    case 0:
      switch (text.size()) {
        case 2:
          return Replace(text, NumberText(static_cast<double>(ReadHexSigned(text))));
        case 4:
          return Replace(text, SignMagnitudeText(256 * PairAt(text, 1) + PairAt(text, 0), true));
        case 8:
          return Replace(text, CustomFloatText(text, 8, 9));
        default:
          return CodingStatus::Unchanged;
      }
    case 1:
    case 7:
    case 9:
    case 12:
      if (!LeadingHexFitsIn32Bits(text)) return CodingStatus::OutOfRange;
      return Replace(text, NumberText(static_cast<double>(ReadHexSigned(text))));
    case 2:
      return Replace(text, CustomFloatText(text, 8, 9));
    case 3:
    case 11: {
      const CodingStatus status = DecodeIeeeSingle(text, value);
      if (status == CodingStatus::Done) value = CutDecimals(value, 8, 9);
      return ReplaceIfDone(text, status, value);
    }
    case 5:
      return ReplaceIfDone(text, DecodeBcd(text, value), value);
    case 6:
      return Replace(text, SignMagnitudeText(256 * PairAt(text, 0) + PairAt(text, 1), true));
    case 8: {
      const std::string_view code = text;
      const double first = *ParseDecimal(CustomFloatText(code.substr(0, 8), 8, 9));
      const double second =
          code.size() > 8 ? *ParseDecimal(CustomFloatText(code.substr(8), 8, 9)) : 0.0;
      return Replace(text, NumberText(100 * first + second));
    }
    default:
      return CodingStatus::Unchanged;  // 4, 10 and unknown formats
  }
}

CodingStatus ConvertByWidth(std::string& text, int direction, int width) {
  if (direction == -1) {
    const std::size_t length = text.size();
    if (length >= 1 && length <= 2)
      return Replace(text, NumberText(static_cast<double>(ReadHexSigned(text))));
    if (length >= 3 && length <= 4)
      return Replace(text, SignMagnitudeText(256 * PairAt(text, 1) + PairAt(text, 0), false));
    if (length >= 5 && length <= 8) return Replace(text, CustomFloatText(text, 5, 6));
    return CodingStatus::Unchanged;
  }
  if (direction != 0) return CodingStatus::Unchanged;

  switch (width) {
    case 1:
      // One byte: 0 to 255 after rounding.
      return EncodeInPlace(text, [](double v, std::string_view, std::string& code) {
        const double rounded = RoundHalfEven(v);
        if (rounded < 0 || rounded > 255) return CodingStatus::OutOfRange;
        code = HexText(static_cast<std::int64_t>(rounded));
        PadToDisplayWidth(code, 2, 3);
        return CodingStatus::Done;
      });
    case 2:
      // Sign/magnitude, low byte first: magnitudes up to 32767 after rounding
      // the sum; a magnitude that rounds to 0 carries no sign (0080 would read
      // back as 32768).
      return EncodeInPlace(text, [](double v, std::string_view, std::string& code) {
        double n = v < 0 ? RoundHalfEven(-v + 32768) : RoundHalfEven(v);
        if (v < 0 && n == 32768) n = 0;
        if (v < 0 ? n > 65535 : n > 32767) return CodingStatus::OutOfRange;
        code = HexText(static_cast<std::int64_t>(n));
        PadToDisplayWidth(code, 4, 3);
        SwapBytePairs(code);
        return CodingStatus::Done;
      });
    case 4:
      return EncodeInPlace(text, EncodeCustomFloat);
    default:
      return CodingStatus::Unchanged;
  }
}

}  // namespace reference_codings
