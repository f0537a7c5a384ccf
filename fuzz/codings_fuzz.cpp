// The value codings. Any text through every format, by width, and the
// padding helpers must be survived; and a decimal value encoded and decoded
// again must come back within the coding's precision, or be refused where
// the coding cannot hold it:
//   0, 6     sign/magnitude: -32767 < v < 32767.5 come back truncated toward
//            zero when negative, rounded (halves to even) when not;
//   12       written as sign/magnitude, read as two's complement: 0 <= v < 32767.5;
//   1        two's complement, 4 digits: Int(v) for -32768 <= v < 32768;
//   7        two's complement, 2 digits, read as an unsigned byte: Int(v)
//            for 0 <= v < 256;
//   2, 3     custom float (24-bit fraction, truncated) and IEEE single, shown
//            with at most 9 characters after truncation to 8 decimals;
//   5        BCD: a fixed-point text of at most 8 digits and 7 decimals
//            comes back exactly;
//   by width 1 (0 to 255), 2 (sign/magnitude) and 4 (custom float, shown with
//            at most 6 characters after truncation to 5 decimals).
// A value none of the 4 hex digits can hold (|v| >= 65536) is refused.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "protocol/codings.h"

namespace {

using protocol::CodingStatus;

[[noreturn]] void Fail(const char* what, int format, const std::string& value, const std::string& result) {
  std::fprintf(stderr, "format %d, value %s: %s (%s)\n", format, value.c_str(), what, result.c_str());
  std::abort();
}

double Read(const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  return end == text.c_str() ? NAN : v;
}

// What a shown value may lose: the truncation to `decimals` places and the
// cut to `characters` characters (sign and point included) of a value whose
// integer part the cut keeps whole.
double ShownLoss(double v, int characters, int decimals) {
  const double a = std::fabs(v);
  const int integerDigits = a < 1 ? 1 : static_cast<int>(std::floor(std::log10(a))) + 1;
  const int kept = characters - integerDigits - (v < 0 ? 1 : 0) - 1;
  return std::pow(10.0, -std::max(0, std::min(kept, decimals))) + 1e-12;
}

struct Trip {
  CodingStatus status;
  std::string code;
  std::string back;
};

Trip ByFormat(const std::string& value, int format) {
  Trip t{CodingStatus::Unchanged, value, {}};
  t.status = protocol::ConvertValueToCode(t.code, format);
  t.back = t.code;
  if (t.status == CodingStatus::Done) protocol::ConvertCodeToValue(t.back, format);
  return t;
}

Trip ByWidth(const std::string& value, int width) {
  Trip t{CodingStatus::Unchanged, value, {}};
  t.status = protocol::ConvertByWidth(t.code, 0, width);
  t.back = t.code;
  if (t.status == CodingStatus::Done) protocol::ConvertByWidth(t.back, -1, width);
  return t;
}

// The round trip must give `expected` within `tolerance` wherever `holds`.
void Expect(const Trip& t, int format, const std::string& value, bool holds, double expected, double tolerance) {
  if (!holds) return;
  if (t.status != CodingStatus::Done) Fail("refused a value the coding holds", format, value, t.code);
  const double back = Read(t.back);
  if (!(std::fabs(back - expected) <= tolerance)) Fail("did not come back", format, value, t.code + " -> " + t.back);
}

void RoundTrips(const std::string& value) {
  const double v = Read(value);
  if (!std::isfinite(v)) return;
  const double a = std::fabs(v);
  const double truncated = std::trunc(v);
  const double rounded = std::nearbyint(v);  // halves to even
  const double floor = std::floor(v);

  for (int format : {0, 6}) Expect(ByFormat(value, format), format, value, v > -32767 && v < 32767.5, v < 0 ? truncated : rounded, 0);
  Expect(ByFormat(value, 12), 12, value, v >= 0 && v < 32767.5, rounded, 0);
  Expect(ByFormat(value, 1), 1, value, v >= -32768 && v < 32768, floor, 0);
  Expect(ByFormat(value, 7), 7, value, v >= 0 && v < 256, floor, 0);
  for (int format : {0, 6, 12, 1}) {
    if (a >= 65536 && ByFormat(value, format).status == CodingStatus::Done) Fail("took a value too big", format, value, "");
  }
  // The floats, where their 9 characters keep the value's integer part.
  const bool shown = v == 0 || (a >= 1e-3 && a < 1e7);
  Expect(ByFormat(value, 2), 2, value, shown, v, a * std::ldexp(1.0, -22) + ShownLoss(v, 9, 8));
  Expect(ByFormat(value, 3), 3, value, shown, v, a * 1e-6 + ShownLoss(v, 9, 8));
  // BCD of a fixed-point text that fits.
  const auto point = value.find('.');
  const std::size_t decimals = point == std::string::npos ? 0 : value.size() - point - 1;
  const std::size_t digits = value.size() - (v < 0 || value[0] == '-' ? 1 : 0) - (point == std::string::npos ? 0 : 1);
  const bool fixed = value.find_first_not_of("-.0123456789") == std::string::npos;
  Expect(ByFormat(value, 5), 5, value, fixed && decimals <= 7 && digits <= 8, v, a * 1e-12);

  Expect(ByWidth(value, 1), 101, value, v >= 0 && rounded <= 255, rounded, 0);
  Expect(ByWidth(value, 2), 102, value, std::fabs(rounded) <= 32767 && a < 32767, v, 0.5);
  const bool shownByWidth = v == 0 || (a >= 1e-3 && a < 1e4);
  Expect(ByWidth(value, 4), 104, value, shownByWidth, v, a * std::ldexp(1.0, -22) + ShownLoss(v, 6, 5));
}

// A decimal text: a whole number, or a number in plain or exponent form with
// a few or many digits.
std::string ValueText(FuzzedDataProvider& in) {
  char text[64];
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      std::snprintf(text, sizeof text, "%d", in.ConsumeIntegralInRange(-70000, 70000));
      break;
    case 1:
      std::snprintf(text, sizeof text, "%.*f", in.ConsumeIntegralInRange(0, 8),
                    in.ConsumeFloatingPointInRange(-1e9, 1e9) / std::pow(10.0, in.ConsumeIntegralInRange(0, 9)));
      break;
    case 2:
      std::snprintf(text, sizeof text, "%.*g", in.ConsumeIntegralInRange(1, 17), in.ConsumeFloatingPoint<double>());
      break;
    default:
      std::snprintf(text, sizeof text, "%.*f", in.ConsumeIntegralInRange(0, 3),
                    in.ConsumeFloatingPointInRange(-300.0, 300.0));
      break;
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const int format = in.ConsumeIntegralInRange(-1, 13);
  const int width = in.ConsumeIntegralInRange(-1, 9);
  const int mode = in.ConsumeIntegralInRange(0, 4);
  RoundTrips(ValueText(in));
  const std::string text = in.ConsumeRemainingBytesAsString();

  std::string value = text;
  const auto status = protocol::ConvertValueToCode(value, format);
  if (status != CodingStatus::Done && value != text) Fail("changed a text it gave no code for", format, text, value);
  std::string code = text;
  protocol::ConvertCodeToValue(code, format);
  for (int direction : {-1, 0, 1}) {
    std::string byWidth = text;
    protocol::ConvertByWidth(byWidth, direction, width);
  }
  std::string fitted = text;
  protocol::FitToWidth(fitted, width);
  std::string padded = text;
  protocol::PadToDisplayWidth(padded, width, mode);
  return 0;
}
