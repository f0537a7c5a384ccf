/*
 * Tests the protocol's number text helpers by table cases. NumberText writes a value to a given
 * number of significant digits: 15 by default, 7 for singles. It switches to exponent form once
 * the decimal exponent drops below -4 or reaches that digit count. ParseDecimal accepts only
 * signed decimal texts with an optional exponent, and out-of-range values keep their sign.
 * SplitDecimal gives the sign, the significant digits and a decimal count. The hex helpers read
 * and write 16- and 32-bit two's complement values.
 */
#include "protocol/numbertext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace protocol {
namespace {

TEST(NumberText, FifteenSignificantDigits) {
  struct {
    double value;
    const char* text;
  } cases[] = {
      {12.5, "12.5"},
      {-3, "-3"},
      {-0.0, "0"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {0.1 + 0.2, "0.3"},  // binary noise beyond 15 digits is gone
      {0.0001, "0.0001"},  // exponent -4: still plain
      {0.00001, "1E-05"},
      {-0.000012345, "-1.2345E-05"},
      {1e14, "100000000000000"},  // 15 digits: still plain
      {1.5e15, "1.5E+15"},
      {999999999999999.9, "1E+15"},  // the rounding carries into the exponent
      {123456789012345678.0, "1.23456789012346E+17"},
      {1e100, "1E+100"},
      {2.5e-300, "2.5E-300"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // 999999999999999.9 rounds at 15 digits to 1000000000000000, which has 16 digits, so its
    // exponent 15 reaches the limit and it is written 1E+15.
    EXPECT_EQ(NumberText(c.value), c.text);
  }
}

TEST(NumberText, SevenSignificantDigitsForSingles) {
  struct {
    float value;
    const char* text;
  } cases[] = {
      {0.1f, "0.1"},
      {3.14159265f, "3.141593"},
      {1234567.0f, "1234567"},
      {12345678.0f, "1.234568E+07"},
      {16777216.0f, "1.677722E+07"},
      {1e-5f, "1E-05"},
      {-49.5f, "-49.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // 16777216 has eight digits; rounded to seven it gives 1.677722 with exponent 7.
    EXPECT_EQ(NumberText(c.value, 7), c.text);
  }
}

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
  struct {
    double value, rounded;
  } cases[] = {
      {0.5, 0},   {1.5, 2},   {2.5, 2},     {3.5, 4},     {-0.5, 0},  {-1.5, -2},
      {-2.5, -2}, {2.49, 2},  {2.51, 3},    {-2.6, -3},   {65535.5, 65536},
      {1e20, 1e20}, {4503599627370497.0, 4503599627370497.0},  // 2^52 + 1, already whole
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The 2^52 + 1 case is odd and whole where doubles lie one apart, so adding 0.5 and truncating
    // would land on a neighbour; it must come back unchanged.
    EXPECT_EQ(RoundHalfEven(c.value), c.rounded);
  }
}

TEST(ParseDecimal, ReadsDecimalTexts) {
  struct {
    const char* text;
    double value;
  } cases[] = {
      {"12.5", 12.5}, {".5", 0.5},     {"5.", 5},         {"-3", -3},        {"+3", 3},
      {" 12 ", 12},   {"1E-05", 1e-5}, {"1e5", 1e5},      {"-1.5E+15", -1.5e15},
      {"007", 7},     {"0E400", 0},    {"-0", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto value = ParseDecimal(c.text);
    ASSERT_TRUE(value.has_value());
    // Equality is exact; "0E400" is 0 because its digits are zero, whatever the exponent.
    EXPECT_EQ(*value, c.value);
  }
}

TEST(ParseDecimal, RejectsEverythingElse) {
  for (const char* text : {"", " ", "abc", "1,5", "12abc", "1E", "1E+", ".", "-", "+-1", "1.2.3",
                           "0x10", "inf", "nan", "1 2", "1.5E2.5", "E5"}) {
    EXPECT_FALSE(ParseDecimal(text).has_value()) << '"' << text << '"';
  }
}

// A value beyond the double's range must not read as 0, or a coding would
// send 0 for it.
TEST(ParseDecimal, NumbersBeyondTheDoubleKeepTheirDirection) {
  EXPECT_EQ(*ParseDecimal("1E400"), HUGE_VAL);
  EXPECT_EQ(*ParseDecimal("-123.4E+999"), -HUGE_VAL);
  // Magnitudes below the smallest subnormal read as denorm_min with their sign, not as 0.
  EXPECT_EQ(*ParseDecimal("1E-400"), std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(*ParseDecimal("-0.001E-399"), -std::numeric_limits<double>::denorm_min());
}

TEST(SplitDecimal, DigitsAndDecimalsAsWritten) {
  struct {
    const char* text;
    bool negative;
    const char* digits;
    // decimals is the digit count after the point less the exponent: "1.5E+2" gives 1 - 2 = -1,
    // "1E-05" gives 0 + 5 = 5. Leading zeros are dropped, and a huge exponent is held at -100000.
    long decimals;
  } cases[] = {
      {"12.50", false, "1250", 2}, {"-0.5", true, "5", 1},   {"1.5E+2", false, "15", -1},
      {"007", false, "7", 0},      {"0.00", false, "", 2},   {"1E-05", false, "1", 5},
      {" +.25 ", false, "25", 2},  {"-1E99999999", true, "1", -100000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parts = SplitDecimal(c.text);
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->negative, c.negative);
    EXPECT_EQ(parts->digits, c.digits);
    EXPECT_EQ(parts->decimals, c.decimals);
  }
  EXPECT_FALSE(SplitDecimal("12a").has_value());
}

TEST(HexReading, SixteenAndThirtyTwoBitClasses) {
  struct {
    const char* text;
    std::int64_t value;
  } cases[] = {
      {"FFFF", -1},          {"8000", -32768},    {"7FFF", 32767},     {"FF", 255},
      {"0000FFFF", -1},      {"FFFFFFFF", -1},    {"0001869F", 99999}, {"00010000", 65536},
      {"80000000", -2147483648LL},               {"ffff", -1},        {"", 0},
      {"G1", 0},             {"1G", 1},           {" 12", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Values up to FFFF read as 16-bit signed ("0000FFFF" is -1), larger ones as 32-bit
    // ("00010000" is 65536). Reading stops at the first non-hex character, so "1G" is 1 and " 12"
    // is 0.
    EXPECT_EQ(ReadHexSigned(c.text), c.value);
  }
  EXPECT_EQ(ReadHexUnsigned("FFFF"), 0xFFFFu);
  EXPECT_EQ(ReadHexUnsigned("123456789"), 0xFFFFFFFFu) << "saturates";
  EXPECT_TRUE(LeadingHexFitsIn32Bits("FFFFFFFF"));
  // Leading zeros do not count against the 32 bits, and digits after a non-hex character are not
  // read.
  EXPECT_TRUE(LeadingHexFitsIn32Bits("0000000000FF"));
  EXPECT_TRUE(LeadingHexFitsIn32Bits("12345678Z9"));
  EXPECT_FALSE(LeadingHexFitsIn32Bits("100000000"));
  EXPECT_TRUE(StartsWithHexDigit("a"));
  EXPECT_FALSE(StartsWithHexDigit(" 1"));
}

TEST(HexText, UpperCaseTwosComplementAndWidth) {
  EXPECT_EQ(HexText(255), "FF");
  EXPECT_EQ(HexText(0), "0");
  // Negative values are written as 32-bit two's complement. A width keeps the low digits ("2345")
  // or pads with zeros ("05"), and 0 means no width.
  EXPECT_EQ(HexText(-1), "FFFFFFFF");
  EXPECT_EQ(HexText(-1, 4), "FFFF");
  EXPECT_EQ(HexText(0x12345, 4), "2345");
  EXPECT_EQ(HexText(5, 2), "05");
  EXPECT_EQ(HexText(0xABC, 0), "ABC");
}

}  // namespace
}  // namespace protocol
