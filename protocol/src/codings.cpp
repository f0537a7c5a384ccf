#include "protocol/codings.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

#include "protocol/codepage.h"
#include "protocol/numbertext.h"
#include "roundeddecimal.h"

namespace protocol {
namespace {

constexpr std::string_view kNotANumberMessage = "输入的数据不是有效的数值,无法完成数据转换！";
constexpr std::string_view kOutOfRangeMessage = "输入的数值超出范围,无法完成数据转换！";

// Smallest magnitude that rounds to infinity in single precision:
// FLT_MAX plus half a unit in its last place, (2 - 2^-24) * 2^127.
constexpr double kSingleOverflow = 0x1.ffffffp127;

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t CharacterCount(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return !IsContinuationByte(c); }));
}

// Byte offset of character `k` (from 0) of a UTF-8 text.
std::size_t CharacterOffset(std::string_view text, std::size_t k) {
  std::size_t offset = 0;
  for (; offset < text.size(); ++offset) {
    if (!IsContinuationByte(text[offset]) && k-- == 0) break;
  }
  return offset;
}

// The codings keep their intermediate results as number text, so every
// intermediate value is rounded to 15 significant digits before the next step.
// A value is kept together with its decimal: the double nearest to a decimal
// of at most 15 digits rounds to itself, so a step that gives a decimal of at
// most 15 digits again (and stays among the normal doubles, where the nearest
// double scales exactly by two) needs no rounding.
struct Kept {
  double value;
  std::uint64_t digits;  // |value| as it was rounded: digits x 10^exponent
  int exponent;
};

constexpr std::uint64_t kFifteenDigits = 1'000'000'000'000'000;

Kept Keep15(double x) {
  if (x == 0 || !std::isfinite(x)) return {x, 0, 0};
  const RoundedDecimal rounded = RoundToDigits(x, 15);
  const double kept = DecimalValue(rounded.digits, rounded.exponent);
  return {x < 0 ? -kept : kept, rounded.digits, rounded.exponent};
}

bool ScalesExactly(double x) { return std::abs(x) >= 1e-290 && std::abs(x) <= 1e290; }

// Keep15(x * factor) for a factor of 2 or 256.
Kept KeptTimes(const Kept& x, std::uint64_t factor) {
  if (ScalesExactly(x.value) && x.digits * factor < kFifteenDigits)
    return {x.value * static_cast<double>(factor), x.digits * factor, x.exponent};
  return Keep15(x.value * static_cast<double>(factor));
}

// Keep15(x / 2): d / 2 is d / 2 or 5d x 10^-1.
Kept KeptHalf(const Kept& x) {
  if (ScalesExactly(x.value)) {
    if (x.digits % 2 == 0) return {x.value / 2, x.digits / 2, x.exponent};
    if (x.digits * 5 < kFifteenDigits) return {x.value / 2, x.digits * 5, x.exponent - 1};
  }
  return Keep15(x.value / 2);
}

constexpr std::array<double, 9> kPowersOfTen = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};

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

}  // namespace

// Halve (or double) until 0.5 <= A0 < 1, counting the steps into the
// exponent; then A0's first three bytes, truncated.
std::optional<CustomFloatCode> EncodeCustomFloat(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  if (v == 0) return CustomFloatCode{0, 0, "00000000"};
  int head = v < 0 ? 0x80 : 0;
  Kept x = Keep15(std::abs(v));
  int steps = 0;
  if (x.value >= 1) {
    while (x.value >= 1 && steps < 64) {
      x = KeptHalf(x);
      ++steps;
    }
  } else if (x.value < 0.5) {
    head |= 0x40;
    while (x.value < 0.5 && steps < 64) {
      x = KeptTimes(x, 2);
      ++steps;
    }
  }
  // The exponent has 6 bits: 64 halvings or doublings do not fit, which
  // leaves about 2^-64 <= |v| < 2^63.
  if (steps > 63 || x.value < 0.5 || x.value >= 1) return std::nullopt;
  CustomFloatCode encoded{head + steps, x.value, std::string(8, '0')};
  std::array<int, 4> bytes{encoded.exponentByte};
  for (std::size_t i = 1; i < 4; ++i) {
    x = KeptTimes(x, 256);
    // 0.999999999999999 * 256 rounds to 256 at 15 digits; the byte is 255.
    const double byte = std::min(std::floor(x.value), 255.0);
    if (byte > 0) x = Keep15(x.value - byte);
    bytes[i] = static_cast<int>(byte);
  }
  for (std::size_t i = 0; i < 4; ++i) {
    const int b = bytes[i];
    encoded.code[2 * i] = "0123456789ABCDEF"[b >> 4];
    encoded.code[2 * i + 1] = "0123456789ABCDEF"[b & 15];
  }
  return encoded;
}

namespace {

// Format 2 and width 4: the custom float's code alone.
CodingStatus EncodeCustomFloatText(double v, std::string_view, std::string& code) {
  auto encoded = EncodeCustomFloat(v);
  if (!encoded) return CodingStatus::OutOfRange;
  code = std::move(encoded->code);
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

// The output cut after a float decoding: a text longer than 5 characters
// is rounded down to `decimals` decimals and cut to `maxLength` characters,
// but only inside its decimals: integer digits and exponent forms stay whole.
// `text` is the number text of `value` with `significantDigits` digits.
std::string CutDecimals(std::string text, double value, int significantDigits, int decimals,
                        std::size_t maxLength) {
  if (text.size() <= 5) return text;
  const RoundedDecimal shown = RoundToDigits(value, significantDigits);
  const double read = DecimalValue(shown.digits, shown.exponent);  // the value the text reads as
  const double scale = kPowersOfTen[static_cast<std::size_t>(decimals)];
  const double whole = std::floor(Keep15((value < 0 ? -read : read) * scale).value);
  std::string cut = NumberText(whole / scale);
  const auto point = cut.find('.');
  if (cut.find('E') != std::string::npos || point == std::string::npos) return cut;
  if (cut.size() > maxLength) {
    cut.resize(std::max(maxLength, point));
    if (cut.back() == '.') cut.pop_back();
  }
  return cut;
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

// The single-precision value of a code with 7 significant digits, cut to 8
// decimals; NaN codes hold no number and infinities lie outside every value
// column.
CodingStatus DecodeIeeeSingle(std::string_view code, std::string& value) {
  const auto bits = static_cast<std::uint32_t>(PairAt(code, 0)) << 24 |
                    static_cast<std::uint32_t>(PairAt(code, 1)) << 16 |
                    static_cast<std::uint32_t>(PairAt(code, 2)) << 8 |
                    static_cast<std::uint32_t>(PairAt(code, 3));
  if ((bits & 0x7F800000u) == 0x7F800000u) {
    return (bits & 0x007FFFFFu) != 0 ? CodingStatus::NotANumber : CodingStatus::OutOfRange;
  }
  const float single = std::bit_cast<float>(bits);
  value = CutDecimals(NumberText(single, 7), single, 7, 8, 9);
  return CodingStatus::Done;
}

std::string CustomFloatText(std::string_view code, int decimals, std::size_t maxLength) {
  const double value = DecodeCustomFloat(code);
  return CutDecimals(NumberText(value), value, 15, decimals, maxLength);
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
      return EncodeCustomFloatText;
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

std::string_view CodingErrorMessage(CodingStatus status) {
  switch (status) {
    case CodingStatus::NotANumber:
      return kNotANumberMessage;
    case CodingStatus::OutOfRange:
      return kOutOfRangeMessage;
    default:
      return {};
  }
}

void FitToWidth(std::string& text, int width) {
  if (width <= 0) {
    text.clear();
    return;
  }
  const auto wanted = static_cast<std::size_t>(width);
  const std::size_t count = CharacterCount(text);
  if (count > wanted) {
    text.erase(0, CharacterOffset(text, count - wanted));
  } else {
    text.insert(0, wanted - count, '0');
  }
}

void PadToDisplayWidth(std::string& text, int width, int mode) {
  if (mode < 1 || mode > 3) return;
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const int shown = ascii ? static_cast<int>(text.size()) : codepage::DisplayWidth(text);
  if (shown >= width) return;
  const auto pad = static_cast<std::size_t>(width - shown);
  if (mode == 1) {
    text.append(pad, ' ');
  } else {
    text.insert(0, pad, mode == 2 ? ' ' : '0');
  }
}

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
      return ReplaceIfDone(text, DecodeIeeeSingle(text, value), value);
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
      return EncodeInPlace(text, EncodeCustomFloatText);
    default:
      return CodingStatus::Unchanged;
  }
}

}  // namespace protocol
