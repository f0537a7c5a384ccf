// The codings against the reference copy of their earlier implementation:
// on the same seeded inputs, every format and both directions must give the
// same status and the same text, value for value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "protocol/codings.h"
#include "reference_codings.h"

namespace protocol {
namespace {

constexpr int kValuesPerFormat = 100'000;

std::string Printed(const char* format, double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, v);
  return buffer;
}

// Value texts of every kind a user or a decoder hands over: short decimals,
// doubles printed in full (17 digits, so that the 15-digit rounding has work
// to do), binary fractions (whose halvings reach exact decimal ties), values
// next to powers of two and of ten, exponent forms, extremes and the odd text
// that is no number.
class ValueTexts {
 public:
  explicit ValueTexts(std::uint64_t seed) : random_(seed) {}

  std::string Next() {
    switch (Pick(10)) {
      case 0:
      case 1: {  // a meter value as typed: up to 7 integer digits and 8 decimals
        std::string text = Pick(4) == 0 ? "-" : "";
        text += std::to_string(Pick(10'000'000) / Power(Pick(7)));
        const int decimals = Pick(9);
        if (decimals > 0) {
          text += ".";
          for (int i = 0; i < decimals; ++i) text += static_cast<char>('0' + Pick(10));
        }
        return text;
      }
      case 2:
      case 3:  // any double of a wide range, all 17 digits
        return Printed("%.17g", Signed(std::ldexp(Unit(), Pick(170) - 85)));
      case 4: {  // a binary fraction (a whole number over a power of two), or its neighbour
        double v = std::ldexp(static_cast<double>(random_() >> Pick(64)), -Pick(80));
        if (Pick(3) == 0) v = std::nextafter(v, Pick(2) ? 0.0 : 1e300);
        return Printed("%.17g", Signed(v));
      }
      case 5: {  // a hair beside a power of two
        const double p = std::ldexp(1.0, Pick(140) - 70);
        return Printed("%.17g", Signed(p * (1 + (Pick(2) ? 1 : -1) * std::ldexp(Unit(), -40 - Pick(13)))));
      }
      case 6:  // a whole number of the integer codings' range and around it
        return std::to_string(static_cast<long>(Pick(200'000)) - 100'000);
      case 7:  // exponent forms
        return Printed(Pick(2) ? "%.6E" : "%.15E", Signed(std::ldexp(Unit(), Pick(260) - 130)));
      case 8:  // few digits at a scale of its own
        return std::to_string(Pick(1000)) + "E" + std::to_string(Pick(60) - 30);
      default: {
        static const char* const kOdd[] = {"0",       "-0",    "",       "abc",    " 12.5 ", "1E400",
                                           "-1E-400", ".5",    "5.",     "1e5",    "0.000",  "65535.5",
                                           "-32767.9", "255.5", "32767.5", "1.7E308", "9.22337203685478E+18"};
        return kOdd[Pick(sizeof kOdd / sizeof kOdd[0])];
      }
    }
  }

 private:
  int Pick(int n) { return static_cast<int>(random_() % static_cast<std::uint64_t>(n)); }
  double Unit() { return std::uniform_real_distribution<double>(0.5, 1.0)(random_); }
  double Signed(double v) { return Pick(3) == 0 ? -v : v; }
  static long Power(int k) {
    long p = 1;
    while (k-- > 0) p *= 10;
    return p;
  }
  std::mt19937_64 random_;
};

// Code texts: random hex of the lengths a meter sends (and some it should
// not), with extreme bytes more often than chance gives them.
class CodeTexts {
 public:
  explicit CodeTexts(std::uint64_t seed) : random_(seed) {}

  std::string Next(const std::vector<int>& lengths) {
    const int length = lengths[random_() % lengths.size()];
    std::string code;
    for (int i = 0; i < length; i += 2) {
      int byte = static_cast<int>(random_() % 256);
      if (random_() % 8 == 0) byte = (random_() % 2) ? 0x00 : 0xFF;
      static const char kDigits[] = "0123456789ABCDEF";
      code += kDigits[byte >> 4];
      if (i + 1 < length) code += kDigits[byte & 15];
    }
    if (random_() % 500 == 0) code[random_() % code.size()] = 'G';  // a character that is no hex
    return code;
  }

 private:
  std::mt19937_64 random_;
};

using Coding = std::function<CodingStatus(std::string&)>;

// Runs both codings over the inputs; the first differences are shown.
void ExpectSameResults(const std::function<std::string()>& next, const Coding& now, const Coding& before) {
  int differences = 0;
  for (int i = 0; i < kValuesPerFormat; ++i) {
    const std::string input = next();
    std::string ours = input;
    std::string theirs = input;
    const CodingStatus ourStatus = now(ours);
    const CodingStatus theirStatus = before(theirs);
    if (ourStatus != theirStatus || ours != theirs) {
      if (++differences <= 5)
        ADD_FAILURE() << "input \"" << input << "\": now \"" << ours << "\" (" << static_cast<int>(ourStatus)
                      << "), before \"" << theirs << "\" (" << static_cast<int>(theirStatus) << ")";
    }
  }
  EXPECT_EQ(differences, 0);
}

class EncodingAsBefore : public testing::TestWithParam<int> {};

TEST_P(EncodingAsBefore, SameCodesForTheSameValues) {
  const int format = GetParam();
  ValueTexts values(0x5EED0000u + static_cast<std::uint64_t>(format));
  ExpectSameResults([&] { return values.Next(); },
                    [&](std::string& t) { return ConvertValueToCode(t, format); },
                    [&](std::string& t) { return reference_codings::ConvertValueToCode(t, format); });
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, EncodingAsBefore, testing::Values(0, 1, 2, 3, 5, 6, 7, 12));

struct DecodeCase {
  int format;
  std::vector<int> lengths;
};

class DecodingAsBefore : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodingAsBefore, SameValuesForTheSameCodes) {
  const DecodeCase& c = GetParam();
  CodeTexts codes(0xC0DE0000u + static_cast<std::uint64_t>(c.format));
  ExpectSameResults([&] { return codes.Next(c.lengths); },
                    [&](std::string& t) { return ConvertCodeToValue(t, c.format); },
                    [&](std::string& t) { return reference_codings::ConvertCodeToValue(t, c.format); });
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, DecodingAsBefore,
                         testing::Values(DecodeCase{0, {2, 4, 8}}, DecodeCase{1, {4, 8, 10}},
                                         DecodeCase{2, {8, 6, 10}}, DecodeCase{3, {8}},
                                         DecodeCase{5, {10, 9}}, DecodeCase{6, {4}},
                                         DecodeCase{7, {2, 4}}, DecodeCase{8, {16, 8, 12}},
                                         DecodeCase{9, {4, 8}}, DecodeCase{11, {8}},
                                         DecodeCase{12, {4}}));

class ByWidthAsBefore : public testing::TestWithParam<int> {};

TEST_P(ByWidthAsBefore, SameCodesForTheSameValues) {
  const int width = GetParam();
  ValueTexts values(0x31D70000u + static_cast<std::uint64_t>(width));
  ExpectSameResults([&] { return values.Next(); },
                    [&](std::string& t) { return ConvertByWidth(t, 0, width); },
                    [&](std::string& t) { return reference_codings::ConvertByWidth(t, 0, width); });
}

INSTANTIATE_TEST_SUITE_P(EveryWidth, ByWidthAsBefore, testing::Values(1, 2, 4));

TEST(ByWidthAsBefore, SameValuesForTheSameCodes) {
  CodeTexts codes(0x31D7FFFFu);
  ExpectSameResults([&] { return codes.Next({1, 2, 3, 4, 5, 6, 7, 8}); },
                    [&](std::string& t) { return ConvertByWidth(t, -1, 0); },
                    [&](std::string& t) { return reference_codings::ConvertByWidth(t, -1, 0); });
}

}  // namespace
}  // namespace protocol
