// The number texts, and the custom float's steps that keep every
// intermediate value to 15 significant digits, against the C library's own
// decimal rounding (printf's "%.*E": the exact binary value, halves to even)
// on seeded values of every kind. The quick arithmetic behind both must
// round exactly as that does.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "protocol/codings.h"
#include "protocol/numbertext.h"

namespace protocol {
namespace {

// The general number form built from printf's rounding to `digits`
// significant digits: trailing zeros dropped, exponent form ("1E-05",
// "1.5E+15") when the decimal exponent is below -4 or at least `digits`.
std::string PrintfText(double value, int digits) {
  if (value == 0) return "0";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*E", digits - 1, std::abs(value));
  const std::string text = buffer;  // d.dddE+xx
  const auto e = text.find('E');
  const int exponent = std::atoi(text.c_str() + e + 1);
  std::string mantissa = text.substr(0, 1) + (e > 2 ? text.substr(2, e - 2) : "");
  while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back();

  std::string out = value < 0 ? "-" : "";
  if (exponent < -4 || exponent >= digits) {
    out += mantissa.substr(0, 1);
    if (mantissa.size() > 1) out += "." + mantissa.substr(1);
    char power[16];
    std::snprintf(power, sizeof power, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return out + power;
  }
  if (exponent < 0) return out + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + mantissa;
  const auto whole = static_cast<std::size_t>(exponent) + 1;
  if (mantissa.size() <= whole) return out + mantissa + std::string(whole - mantissa.size(), '0');
  return out + mantissa.substr(0, whole) + "." + mantissa.substr(whole);
}

// x rounded to 15 significant digits by printf and read back.
double Keep15(double x) { return std::strtod(PrintfText(x, 15).c_str(), nullptr); }

// Doubles of the kinds that make rounding work: any bit pattern (subnormals
// included), values typed with a few decimals, binary fractions (whose
// halvings reach exact decimal ties), and the neighbours of powers of ten
// (where rounding carries into the exponent).
class Doubles {
 public:
  explicit Doubles(std::uint64_t seed) : random_(seed) {}

  double Next() {
    switch (random_() % 4) {
      case 0: {
        double v;
        do v = std::bit_cast<double>(random_());
        while (!std::isfinite(v) || v == 0);
        return v;
      }
      case 1:
        return Signed(static_cast<double>(random_() % 100'000'000) / std::pow(10.0, random_() % 12));
      case 2:
        return Signed(std::ldexp(static_cast<double>(random_() >> (random_() % 64)), -static_cast<int>(random_() % 80)));
      default: {
        const double power = std::pow(10.0, static_cast<int>(random_() % 40) - 20);
        return Signed(random_() % 2 ? std::nextafter(power, 0.0) : std::nextafter(power, 1e300));
      }
    }
  }
  int Pick(int n) { return static_cast<int>(random_() % static_cast<std::uint64_t>(n)); }

 private:
  double Signed(double v) { return random_() % 3 == 0 ? -v : v; }
  std::mt19937_64 random_;
};

constexpr int kValues = 200'000;

TEST(NumberTextLikePrintf, FifteenDigitsForEveryKindOfDouble) {
  Doubles values(0x5EED0015u);
  int differences = 0;
  for (int i = 0; i < kValues; ++i) {
    const double v = values.Next();
    const std::string expected = PrintfText(v, 15);
    if (NumberText(v) != expected && ++differences <= 5)
      ADD_FAILURE() << std::hexfloat << v << ": " << NumberText(v) << ", printf " << expected;
  }
  EXPECT_EQ(differences, 0);
}

TEST(NumberTextLikePrintf, SevenDigitsForEverySingle) {
  std::mt19937 random(0x5EED0007u);
  int differences = 0;
  for (int i = 0; i < kValues; ++i) {
    const float f = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    if (!std::isfinite(f) || f == 0) continue;
    const std::string expected = PrintfText(f, 7);
    if (NumberText(f, 7) != expected && ++differences <= 5)
      ADD_FAILURE() << std::hexfloat << f << ": " << NumberText(f, 7) << ", printf " << expected;
  }
  EXPECT_EQ(differences, 0);
}

TEST(NumberTextLikePrintf, AnyNumberOfDigits) {
  Doubles values(0x5EED00FFu);
  int differences = 0;
  for (int i = 0; i < kValues; ++i) {
    const double v = values.Next();
    const int digits = 1 + values.Pick(17);
    const std::string expected = PrintfText(v, digits);
    if (NumberText(v, digits) != expected && ++differences <= 5)
      ADD_FAILURE() << std::hexfloat << v << " to " << digits << ": " << NumberText(v, digits) << ", printf "
                    << expected;
  }
  EXPECT_EQ(differences, 0);
}

// The custom float of a value by the coding's steps, each intermediate value
// kept to 15 digits: halve (or double) into 0.5 <= x < 1, counting the steps
// into the first byte; then three times x = 256x, the next byte Int(x) (a
// byte holds 255 at most), x = x - Int(x). Nothing where the count does not
// fit its 6 bits.
std::optional<std::string> StepwiseCustomFloat(double v) {
  if (v == 0) return "00000000";
  int head = v < 0 ? 0x80 : 0;
  double x = Keep15(std::abs(v));
  int steps = 0;
  for (; x >= 1 && steps < 64; ++steps) x = Keep15(x / 2);
  if (x < 0.5) {
    head |= 0x40;
    for (; x < 0.5 && steps < 64; ++steps) x = Keep15(x * 2);
  }
  if (steps > 63 || x < 0.5 || x >= 1) return std::nullopt;
  char code[9];
  int bytes[3];
  for (int& byte : bytes) {
    x = Keep15(x * 256);
    byte = static_cast<int>(std::min(std::floor(x), 255.0));
    x = Keep15(x - byte);
  }
  std::snprintf(code, sizeof code, "%02X%02X%02X%02X", head + steps, bytes[0], bytes[1], bytes[2]);
  return code;
}

// Value texts as a user types them or a decoder hands them over, and doubles
// printed in full (17 digits, so that the 15-digit keeping has work to do).
std::string ValueText(Doubles& values) {
  char text[64];
  const double v = values.Next();
  switch (values.Pick(3)) {
    case 0:
      std::snprintf(text, sizeof text, "%.17g", v);
      break;
    case 1:
      std::snprintf(text, sizeof text, "%.*f", values.Pick(9), std::fmod(v, 1e7));
      break;
    default:
      std::snprintf(text, sizeof text, "%.*E", values.Pick(16), v);
      break;
  }
  return text;
}

TEST(CustomFloatLikeItsSteps, EveryValueGivesTheStepsCode) {
  Doubles values(0xC0DE0002u);
  int differences = 0;
  int encoded = 0;
  for (int i = 0; i < kValues / 10; ++i) {
    const std::string input = ValueText(values);
    const auto expected = StepwiseCustomFloat(std::strtod(input.c_str(), nullptr));
    if (expected) ++encoded;
    for (const bool byWidth : {false, true}) {
      std::string text = input;
      const CodingStatus status = byWidth ? ConvertByWidth(text, 0, 4) : ConvertValueToCode(text, 2);
      const bool same = expected ? status == CodingStatus::Done && text == *expected
                                 : status == CodingStatus::OutOfRange && text == input;
      if (!same && ++differences <= 5)
        ADD_FAILURE() << input << (byWidth ? " by width" : "") << ": " << text << ", by the steps "
                      << expected.value_or("out of range");
    }
  }
  EXPECT_EQ(differences, 0);
  EXPECT_GT(encoded, kValues / 20) << "most values lie in the coding's range";
}

}  // namespace
}  // namespace protocol
