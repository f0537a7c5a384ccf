/*
 * Checks the value and code conversions case by case: ConvertValueToCode turns a decimal text into
 * the hex code of a data format, ConvertCodeToValue reads such a code back, and ConvertByWidth
 * does either by byte width. Each returns a CodingStatus, and the cases expect the text to be
 * rewritten only on Done and kept as given on every other status. Round trips then walk whole
 * ranges and random values, and the last tests cover FitToWidth, PadToDisplayWidth and the message
 * for a failed conversion.
 */
#include "protocol/codings.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "protocol/numbertext.h"

namespace protocol {
namespace {

using S = CodingStatus;

struct Case {
  const char* name;
  int format;  // data-format code, or the width for ConvertByWidth
  const char* in;
  const char* out;  // the text afterwards (the input itself when kept)
  CodingStatus status;
};

// Lets gtest print a failing case by its name instead of its raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
// Names each instantiated case after its name field, so names must be unique within a suite and
// valid as test names.
std::string CaseName(const testing::TestParamInfo<Case>& info) { return info.param.name; }

// ---------------------------------------------------------------- encoding

class ValueToCode : public testing::TestWithParam<Case> {};

TEST_P(ValueToCode, GivesTheCodeOrKeepsTheText) {
  const Case& c = GetParam();
  std::string text = c.in;
  EXPECT_EQ(ConvertValueToCode(text, c.format), c.status);
  EXPECT_EQ(text, c.out);
}

// Formats 0, 6 and 12 write a sign bit over a 15-bit magnitude: -1 is 0x8001, which format 0
// writes low byte first as 0180 and format 6 as 8001. Positive values round half to even and
// negative ones are truncated; -32768 is refused because its magnitude needs bit 15, yet 40000 to
// 65535 are written as the bare number, so 0x9C40 carries no sign.
INSTANTIATE_TEST_SUITE_P(
    SignMagnitude, ValueToCode,
    testing::Values(
        Case{"f0_minus1_low_byte_first", 0, "-1", "0180", S::Done},
        Case{"f0_1234", 0, "1234", "D204", S::Done},
        Case{"f0_300", 0, "300", "2C01", S::Done},
        Case{"f0_half_rounds_to_even_down", 0, "2.5", "0200", S::Done},
        Case{"f0_half_rounds_to_even_up", 0, "3.5", "0400", S::Done},
        Case{"f0_negative_is_truncated", 0, "-2.7", "0280", S::Done},
        Case{"f0_small_negative_is_minus_zero", 0, "-0.5", "0080", S::Done},
        Case{"f0_minus32767_lowest", 0, "-32767", "FFFF", S::Done},
        Case{"f0_minus32767_9_truncates_into_range", 0, "-32767.9", "FFFF", S::Done},
        Case{"f0_40000_written_as_it_stands", 0, "40000", "409C", S::Done},
        Case{"f0_65535_highest", 0, "65535", "FFFF", S::Done},
        Case{"f0_70000_no_wrapped_code", 0, "70000", "70000", S::OutOfRange},
        Case{"f0_minus32768_no_wrapped_code", 0, "-32768", "-32768", S::OutOfRange},
        Case{"f0_minus32769_out", 0, "-32769", "-32769", S::OutOfRange},
        Case{"f0_65535_5_rounds_to_65536", 0, "65535.5", "65535.5", S::OutOfRange},
        Case{"f0_65535_4_rounds_into_range", 0, "65535.4", "FFFF", S::Done},
        Case{"f6_minus1_high_byte_first", 6, "-1", "8001", S::Done},
        Case{"f6_1234", 6, "1234", "04D2", S::Done},
        Case{"f6_32768_as_it_stands", 6, "32768", "8000", S::Done},
        Case{"f6_65535", 6, "65535", "FFFF", S::Done},
        Case{"f6_65536_out", 6, "65536", "65536", S::OutOfRange},
        Case{"f12_minus1", 12, "-1", "8001", S::Done},
        Case{"f12_minus32768_out", 12, "-32768", "-32768", S::OutOfRange}),
    CaseName);

// Formats 1 and 7 write two's complement, 16 and 8 bits wide; the value is taken with Int, which
// floors, so -2.7 becomes -3, 0xFFFD, while 3.5 becomes 3. Format 1 takes -32768 to 65535, format
// 7 takes -128 to 255, and 1.5E+2 is read as 150, 0x96.
INSTANTIATE_TEST_SUITE_P(
    TwosComplement, ValueToCode,
    testing::Values(
        Case{"f1_minus1", 1, "-1", "FFFF", S::Done},
        Case{"f1_int_is_floor", 1, "-2.7", "FFFD", S::Done},
        Case{"f1_positive_truncates", 1, "3.5", "0003", S::Done},
        Case{"f1_minus32768", 1, "-32768", "8000", S::Done},
        Case{"f1_65535_9", 1, "65535.9", "FFFF", S::Done},
        Case{"f1_70000_no_wrapped_code", 1, "70000", "70000", S::OutOfRange},
        Case{"f1_minus32768_5_floors_out", 1, "-32768.5", "-32768.5", S::OutOfRange},
        Case{"f1_exponent_text", 1, "1.5E+2", "0096", S::Done},
        Case{"f7_minus1", 7, "-1", "FF", S::Done},
        Case{"f7_255", 7, "255", "FF", S::Done},
        Case{"f7_minus128", 7, "-128", "80", S::Done},
        Case{"f7_300_no_wrapped_code", 7, "300", "300", S::OutOfRange},
        Case{"f7_minus129_out", 7, "-129", "-129", S::OutOfRange},
        Case{"f7_256_out", 7, "256", "256", S::OutOfRange}),
    CaseName);

// Format 2 writes an exponent byte and a 24-bit fraction f of at least one half, the value being f
// * 2^e: 1 is 0.5 * 2^1, bytes 01 800000, and 49.5 is 0.7734375 * 2^6, bytes 06 C60000. In the
// exponent byte 0x80 marks a negative value and 0x40 a negative exponent, so -0.25 = -0.5 * 2^-1
// is C1. The fraction is truncated, so 0.1 = 0.8 * 2^-3 gives CCCCCC, and an exponent beyond 63
// either way is out of range.
INSTANTIATE_TEST_SUITE_P(
    CustomFloat, ValueToCode,
    testing::Values(
        Case{"one", 2, "1", "01800000", S::Done},
        Case{"minus_one", 2, "-1", "81800000", S::Done},
        Case{"three_quarters_no_step", 2, "0.75", "00C00000", S::Done},
        Case{"quarter_one_doubling", 2, "0.25", "41800000", S::Done},
        Case{"minus_quarter", 2, "-0.25", "C1800000", S::Done},
        Case{"f49_5", 2, "49.5", "06C60000", S::Done},
        Case{"f50", 2, "50", "06C80000", S::Done},
        Case{"f100", 2, "100", "07C80000", S::Done},
        Case{"tenth_fraction_truncated", 2, "0.1", "43CCCCCC", S::Done},
        Case{"minus_0_3", 2, "-0.3", "C1999999", S::Done},
        Case{"million", 2, "1000000", "14F42400", S::Done},
        Case{"zero", 2, "0", "00000000", S::Done},
        Case{"two_pow_62_largest_exponent", 2, "4611686018427387904", "3F800000", S::Done},
        // 6E-20 * 2^63 = 0.5534023222...: 63 doublings, bytes 8D AB C6.
        Case{"smallest_exponent", 2, "6E-20", "7F8DABC6", S::Done},
        // Sixteen nines read back as 1 from their 15-digit text.
        Case{"intermediate_kept_to_15_digits", 2, "0.9999999999999999", "01800000", S::Done},
        // 0.999999999999999 * 256 is 256 at 15 digits: the byte stays FF.
        Case{"fraction_byte_never_256", 2, "0.999999999999999", "00FFFFFF", S::Done},
        Case{"two_pow_63_exponent_overflows", 2, "9223372036854775808", "9223372036854775808",
             S::OutOfRange},
        Case{"1e19_out", 2, "1E19", "1E19", S::OutOfRange},
        Case{"1e_minus_20_out", 2, "1E-20", "1E-20", S::OutOfRange},
        Case{"too_small_for_a_double_out", 2, "1E-400", "1E-400", S::OutOfRange}),
    CaseName);

// Format 3 writes IEEE single precision rounded to nearest, so 0.1 becomes 3DCCCCCD where format 2
// truncates to CCCCCC; a value that rounds to infinity is out of range, and -0 is written as plain
// zero.
INSTANTIATE_TEST_SUITE_P(
    IeeeSingle, ValueToCode,
    testing::Values(
        Case{"f49_5", 3, "49.5", "42460000", S::Done},
        Case{"minus49_5", 3, "-49.5", "C2460000", S::Done},
        Case{"tenth_rounded_up", 3, "0.1", "3DCCCCCD", S::Done},
        Case{"f50", 3, "50", "42480000", S::Done},
        Case{"one", 3, "1", "3F800000", S::Done},
        Case{"zero", 3, "0", "00000000", S::Done},
        Case{"minus_zero_is_plain_zero", 3, "-0", "00000000", S::Done},
        Case{"largest_single", 3, "3.4028234663852886E38", "7F7FFFFF", S::Done},
        Case{"rounds_to_infinity_out", 3, "3.4028236E38", "3.4028236E38", S::OutOfRange},
        Case{"beyond_double_out", 3, "1E400", "1E400", S::OutOfRange}),
    CaseName);

// Format 5 writes a flag byte and eight decimal digits: the low three bits count the decimals and
// 0x08 marks a negative value, so -12.34 is 0A 00001234. Decimals are kept as written, up to
// seven; trailing zeros are dropped to make room, exponent forms are expanded first, and a zero
// value carries no sign.
INSTANTIATE_TEST_SUITE_P(
    Bcd, ValueToCode,
    testing::Values(
        Case{"decimals_as_written", 5, "12.50", "0200001250", S::Done},
        Case{"minus3_5", 5, "-3.5", "0900000035", S::Done},
        Case{"minus0_5", 5, "-0.5", "0900000005", S::Done},
        Case{"integer", 5, "123", "0000000123", S::Done},
        Case{"minus12_34", 5, "-12.34", "0A00001234", S::Done},
        Case{"half_keeps_its_value", 5, "0.5", "0100000005", S::Done},
        Case{"zero", 5, "0", "0000000000", S::Done},
        Case{"minus_zero_has_no_sign", 5, "-0.0", "0100000000", S::Done},
        Case{"eight_digits", 5, "12345678", "0012345678", S::Done},
        Case{"seven_decimals", 5, "0.1234567", "0701234567", S::Done},
        Case{"trailing_zero_dropped_to_fit", 5, "1.00000000", "0710000000", S::Done},
        Case{"exponent_below", 5, "1E-05", "0500000001", S::Done},
        Case{"exponent_above", 5, "1.5E+2", "0000000150", S::Done},
        Case{"blanks_and_plus", 5, " +2.5 ", "0100000025", S::Done},
        Case{"nine_digits_out", 5, "123456789", "123456789", S::OutOfRange},
        Case{"eight_decimals_out", 5, "0.12345678", "0.12345678", S::OutOfRange},
        Case{"tiny_out", 5, "-1E-400", "-1E-400", S::OutOfRange}),
    CaseName);

// Formats 4 and 10 and unknown codes have no encoding, and 8, 9 and 11 are read-only; all return
// Unchanged, even for a text that is no number.
INSTANTIATE_TEST_SUITE_P(
    NoCode, ValueToCode,
    testing::Values(Case{"f4", 4, "12", "12", S::Unchanged},
                    Case{"f8_read_only", 8, "12", "12", S::Unchanged},
                    Case{"f9_read_only", 9, "12", "12", S::Unchanged},
                    Case{"f10", 10, "12", "12", S::Unchanged},
                    Case{"f11_read_only", 11, "12", "12", S::Unchanged},
                    Case{"f13_unknown", 13, "12", "12", S::Unchanged},
                    Case{"minus1_unknown", -1, "12", "12", S::Unchanged},
                    Case{"f8_ignores_non_number", 8, "abc", "abc", S::Unchanged}),
    CaseName);

TEST(ValueToCode, TextThatIsNoNumberGivesNoCode) {
  // Blanks alone, a comma, a second point or sign, a hex prefix and a bare exponent each make
  // NotANumber for every encoding format.
  for (int format : {0, 1, 2, 3, 5, 6, 7, 12}) {
    for (const char* in : {"", " ", "abc", "12abc", "1,5", "1.2.3", "0x10", "--1", "1E"}) {
      SCOPED_TRACE(testing::Message() << "format " << format << " text \"" << in << '"');
      std::string text = in;
      EXPECT_EQ(ConvertValueToCode(text, format), S::NotANumber);
      EXPECT_EQ(text, in);
    }
  }
}

// ---------------------------------------------------------------- decoding

class CodeToValue : public testing::TestWithParam<Case> {};

TEST_P(CodeToValue, GivesTheValueOrKeepsTheCode) {
  const Case& c = GetParam();
  std::string text = c.in;
  EXPECT_EQ(ConvertCodeToValue(text, c.format), c.status);
  EXPECT_EQ(text, c.out);
}

// Format 0 reads two digits as a plain byte, four as sign and magnitude low byte first, so 0080 is
// -0, and eight as a format 2 float; other lengths are kept. Format 1 reads two's complement at 16
// bits when the value fits in 16 bits and at 32 otherwise, so 00008000 is -32768 but 00010000 is
// 65536; it stops at the first non-hex character, reads no digits as 0 and refuses more than 32
// bits.
INSTANTIATE_TEST_SUITE_P(
    TwoBytes, CodeToValue,
    testing::Values(
        Case{"f0_two_digits_plain", 0, "FF", "255", S::Done},
        Case{"f0_low_byte_first", 0, "0180", "-1", S::Done},
        Case{"f0_1234", 0, "D204", "1234", S::Done},
        Case{"f0_sign_bit_alone_is_minus_zero", 0, "0080", "-0", S::Done},
        Case{"f0_eight_digits_custom_float", 0, "06C80000", "50", S::Done},
        Case{"f0_eight_digits_negative", 0, "81C00000", "-1.5", S::Done},
        Case{"f0_other_length_kept", 0, "123", "123", S::Unchanged},
        Case{"f6_high_byte_first", 6, "8001", "-1", S::Done},
        Case{"f6_1234", 6, "04D2", "1234", S::Done},
        Case{"f6_40000_reads_negative", 6, "9C40", "-7232", S::Done},
        Case{"f6_any_length", 6, "80", "-0", S::Done},
        Case{"f1_minus1", 1, "FFFF", "-1", S::Done},
        Case{"f1_32767", 1, "7FFF", "32767", S::Done},
        Case{"f1_8000", 1, "8000", "-32768", S::Done},
        Case{"f1_leading_zeros_keep_the_class", 1, "00008000", "-32768", S::Done},
        Case{"f1_65536", 1, "00010000", "65536", S::Done},
        Case{"f1_32_bit", 1, "FFFFFFFF", "-1", S::Done},
        Case{"f1_99999", 1, "0001869F", "99999", S::Done},
        Case{"f1_stops_at_non_hex", 1, "12G4", "18", S::Done},
        Case{"f1_no_digit_reads_0", 1, "", "0", S::Done},
        Case{"f1_many_leading_zeros", 1, "0000000000FF", "255", S::Done},
        Case{"f1_more_than_32_bits_out", 1, "123456789", "123456789", S::OutOfRange},
        Case{"f7_two_digits", 7, "FF", "255", S::Done},
        Case{"f9_reads", 9, "FFFF", "-1", S::Done},
        Case{"f12_reads_twos_complement", 12, "8001", "-32767", S::Done}),
    CaseName);

// Decoding format 2 keeps at most nine characters, a minus sign among them, unless the integer
// part is longer or the value prints in exponent form. Format 8 reads two eight-digit floats and
// counts the first a hundred times: 03C80000 is 0.78125 * 2^3 = 6.25, giving 625, and 01800000
// adds 1 for 626.
INSTANTIATE_TEST_SUITE_P(
    CustomFloat, CodeToValue,
    testing::Values(
        Case{"one", 2, "01800000", "1", S::Done},
        Case{"f49_5", 2, "06C60000", "49.5", S::Done},
        Case{"minus_quarter", 2, "C1800000", "-0.25", S::Done},
        Case{"two_thirds_cut_to_9_characters", 2, "00AAAAAA", "0.6666666", S::Done},
        // -0.666666626930237 floors to -0.66666663 at 8 decimals.
        Case{"minus_two_thirds_cut_to_9_characters", 2, "C0AAAAAA", "-0.666666", S::Done},
        Case{"tenth_truncated_fraction", 2, "43CCCCCC", "0.0999999", S::Done},
        // Int is the floor: the negative value rounds away from zero.
        Case{"minus_tenth_floor", 2, "C3CCCCCC", "-0.1", S::Done},
        Case{"eight_integer_digits_no_trailing_point", 2, "18FFFFFF", "16777215", S::Done},
        Case{"decimals_cut_after_integer_digits", 2, "16800001", "2097152.2", S::Done},
        Case{"ten_integer_digits_kept_whole", 2, "20800000", "2147483648", S::Done},
        Case{"exponent_form_kept_whole", 2, "3F800000", "4.61168601842739E+18", S::Done},
        Case{"small_negative_exponent_form_kept_whole", 2, "CD800000", "-6.104E-05", S::Done},
        // b2 is the single "8" read alone: 8/256 * 2.
        Case{"left_over_character_read_alone", 2, "018", "0.0625", S::Done},
        Case{"zero", 2, "00000000", "0", S::Done},
        Case{"two_floats_accumulated", 8, "03C8000001800000", "626", S::Done},
        Case{"accumulated_first_half_only", 8, "03C80000", "625", S::Done},
        Case{"accumulated_fractions", 8, "00C0000000800000", "75.5", S::Done}),
    CaseName);

// Formats 3 and 11 show at most seven significant digits within nine characters, so a large value
// ends in zeros and -1/3 loses a digit to the sign; infinities are out of range and NaN is
// NotANumber.
INSTANTIATE_TEST_SUITE_P(
    IeeeSingle, CodeToValue,
    testing::Values(
        Case{"f49_5", 3, "42460000", "49.5", S::Done},
        Case{"minus49_5", 3, "C2460000", "-49.5", S::Done},
        Case{"tenth_7_digits", 3, "3DCCCCCD", "0.1", S::Done},
        Case{"pi_7_digits", 3, "40490FDB", "3.141593", S::Done},
        // 0.3333333432674408 shows 7 digits; the minus sign leaves room for 6.
        Case{"third_7_digits", 3, "3EAAAAAB", "0.3333333", S::Done},
        Case{"minus_third_cut_to_9_characters", 3, "BEAAAAAB", "-0.333333", S::Done},
        Case{"f50", 3, "42480000", "50", S::Done},
        Case{"f11_reads_ieee", 11, "42460000", "49.5", S::Done},
        Case{"large_value_not_cut", 3, "4E932C06", "1234568000", S::Done},
        // 35.32742 * 10^8 is 3532741999.9999995 in binary; the cut must not
        // turn that into 35.327419.
        Case{"cut_free_of_binary_noise", 3, "420D4F47", "35.32742", S::Done},
        Case{"minus_zero", 3, "80000000", "0", S::Done},
        Case{"missing_pairs_read_0", 3, "3F8", "0.53125", S::Done},  // 3F080000
        Case{"infinity_out", 3, "7F800000", "7F800000", S::OutOfRange},
        Case{"minus_infinity_out", 3, "FF800000", "FF800000", S::OutOfRange},
        Case{"nan_no_number", 3, "7FC00000", "7FC00000", S::NotANumber}),
    CaseName);

// Decoding format 5 reverses the encoding: the flag byte gives sign and decimal count, so a flag
// alone such as 02 reads 0.00, and a digit above 9 in the body gives NotANumber.
INSTANTIATE_TEST_SUITE_P(
    Bcd, CodeToValue,
    testing::Values(
        Case{"two_decimals", 5, "0200001250", "12.50", S::Done},
        Case{"minus3_5", 5, "0900000035", "-3.5", S::Done},
        Case{"minus12_34", 5, "0A00001234", "-12.34", S::Done},
        Case{"integer", 5, "0000000123", "123", S::Done},
        Case{"half_leading_zero", 5, "0100000005", "0.5", S::Done},
        Case{"seven_decimals", 5, "0700000001", "0.0000001", S::Done},
        Case{"zero", 5, "0000000000", "0", S::Done},
        Case{"flag_only", 5, "02", "0.00", S::Done},
        Case{"non_decimal_digit", 5, "02000012A0", "02000012A0", S::NotANumber}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(NoValue, CodeToValue,
                         testing::Values(Case{"f4", 4, "1234", "1234", S::Unchanged},
                                         Case{"f10", 10, "1234", "1234", S::Unchanged},
                                         Case{"f13_unknown", 13, "1234", "1234", S::Unchanged}),
                         CaseName);

// ------------------------------------------------------------ by width

class ByWidth : public testing::TestWithParam<Case> {};

// `format` holds the width; decoding rows use width 0 and direction -1.
TEST_P(ByWidth, ConvertsOrKeepsTheText) {
  const Case& c = GetParam();
  std::string text = c.in;
  const int direction = c.format == 0 ? -1 : 0;
  EXPECT_EQ(ConvertByWidth(text, direction, c.format), c.status);
  EXPECT_EQ(text, c.out);
}

// Decoding by width picks the reading by digit count: one or two digits are a plain number; three
// or four are sign and magnitude low byte first, except that the sign bit alone reads 32768, and
// 018 is bytes 01 and 08, 0x0801 = 2049; five to eight are a format 2 float cut to six characters
// unless the integer part is longer. Empty text and nine digits are kept.
INSTANTIATE_TEST_SUITE_P(
    Decode, ByWidth,
    testing::Values(Case{"one_digit", 0, "F", "15", S::Done},
                    Case{"two_digits", 0, "FF", "255", S::Done},
                    Case{"sign_bit_alone_is_32768", 0, "0080", "32768", S::Done},
                    Case{"minus1", 0, "0180", "-1", S::Done},
                    Case{"f1234", 0, "D204", "1234", S::Done},
                    Case{"three_digits", 0, "018", "2049", S::Done},
                    Case{"float_cut_to_6", 0, "00AAAAAA", "0.6666", S::Done},
                    Case{"negative_float_cut_to_6", 0, "C0AAAAAA", "-0.666", S::Done},
                    Case{"tenth_cut_to_6", 0, "43CCCCCC", "0.0999", S::Done},
                    Case{"ten_integer_digits_kept", 0, "20800000", "2147483648", S::Done},
                    Case{"decimals_cut_after_integer_digits", 0, "16800001", "2097152", S::Done},
                    Case{"five_digits_float", 0, "01800", "1", S::Done},
                    Case{"empty_kept", 0, "", "", S::Unchanged},
                    Case{"nine_digits_kept", 0, "123456789", "123456789", S::Unchanged}),
    CaseName);

// Width 1 writes an unsigned byte rounded half to even; width 2 writes sign and magnitude low byte
// first within 32767 either way, rounding negatives too, so -2.7 gives magnitude 3 with the sign
// bit, 0380, and -0.3 a zero magnitude without sign; width 4 writes a format 2 float, and width 3
// has no coding.
INSTANTIATE_TEST_SUITE_P(
    Encode, ByWidth,
    testing::Values(
        Case{"w1_255", 1, "255", "FF", S::Done},
        Case{"w1_zero_padded", 1, "10", "0A", S::Done},
        Case{"w1_half_to_even", 1, "2.5", "02", S::Done},
        Case{"w1_small_negative_rounds_to_0", 1, "-0.4", "00", S::Done},
        Case{"w1_255_5_rounds_out", 1, "255.5", "255.5", S::OutOfRange},
        Case{"w1_300_no_long_code", 1, "300", "300", S::OutOfRange},
        Case{"w1_negative_out", 1, "-1", "-1", S::OutOfRange},
        Case{"w2_minus1", 2, "-1", "0180", S::Done},
        Case{"w2_1234", 2, "1234", "D204", S::Done},
        Case{"w2_sum_is_rounded", 2, "-2.7", "0380", S::Done},
        Case{"w2_32767", 2, "32767", "FF7F", S::Done},
        Case{"w2_minus32767", 2, "-32767", "FFFF", S::Done},
        Case{"w2_zero_magnitude_has_no_sign", 2, "-0.3", "0000", S::Done},
        Case{"w2_32767_5_rounds_out", 2, "32767.5", "32767.5", S::OutOfRange},
        Case{"w2_minus32767_5_rounds_out", 2, "-32767.5", "-32767.5", S::OutOfRange},
        Case{"w2_32768_out", 2, "32768", "32768", S::OutOfRange},
        Case{"w4_custom_float", 4, "50", "06C80000", S::Done},
        Case{"w4_half", 4, "0.5", "00800000", S::Done},
        Case{"w4_minus_half", 4, "-0.5", "80800000", S::Done},
        Case{"w4_out", 4, "1E19", "1E19", S::OutOfRange},
        Case{"w4_no_number", 4, "x", "x", S::NotANumber},
        Case{"w2_no_number", 2, "", "", S::NotANumber},
        Case{"w3_unchanged", 3, "12", "12", S::Unchanged}),
    CaseName);

TEST(ByWidth, OtherDirectionsLeaveTheText) {
  // Only direction 0, encoding, and -1, decoding, convert; any other returns Unchanged.
  for (int direction : {1, -2}) {
    std::string text = "12";
    EXPECT_EQ(ConvertByWidth(text, direction, 2), S::Unchanged);
    EXPECT_EQ(text, "12");
  }
}

// ------------------------------------------------------------ round trips

// Every integer that a coding accepts reads back as itself (format 7 reads
// two digits as 0 to 255, format 12 reads two's complement).
TEST(RoundTrip, IntegersThroughTheTwoByteCodings) {
  // Format 12 codes are read back through format 1, over 0 to 32767 where both agree; formats 0
  // and 6 stop at 32767 because larger values, written as the bare number, read back negative.
  struct Coding {
    int encode, decode, lowest, highest;
  } codings[] = {{0, 0, -32767, 32767}, {6, 6, -32767, 32767}, {1, 1, -32768, 32767},
                 {7, 7, 0, 255},        {12, 1, 0, 32767}};
  for (const auto& c : codings) {
    for (int v = c.lowest; v <= c.highest; ++v) {
      std::string text = std::to_string(v);
      ASSERT_EQ(ConvertValueToCode(text, c.encode), S::Done) << c.encode << ": " << v;
      ASSERT_EQ(ConvertCodeToValue(text, c.decode), S::Done);
      ASSERT_EQ(text, std::to_string(v)) << "format " << c.encode;
    }
  }
}

TEST(RoundTrip, BcdTextsComeBackAsWritten) {
  std::mt19937 random(7);
  for (int n = 0; n < 2000; ++n) {
    // Builds up to eight digits with 0 to 7 decimals, zero-padded so a digit stands before the
    // point: decimals 3 and digits "5" give "0005", then "0.005".
    const int decimals = static_cast<int>(random() % 8);
    std::string digits = std::to_string(random() % 100000000);
    if (digits.size() <= static_cast<std::size_t>(decimals))
      digits.insert(0, decimals + 1 - digits.size(), '0');
    if (decimals > 0) digits.insert(digits.size() - decimals, ".");
    const std::string value = (random() % 2 ? "-" : "") + digits;
    std::string text = value;
    ASSERT_EQ(ConvertValueToCode(text, 5), S::Done) << value;
    ASSERT_EQ(text.size(), 10u) << value;
    ASSERT_EQ(ConvertCodeToValue(text, 5), S::Done);
    EXPECT_EQ(text, value);
  }
}

// A custom float holds 24 fraction bits, truncated: the value read back lies
// at most one part in 2^23 below the value written, less what the
// 9-character cut drops (7 decimals below 1, one fewer per integer digit).
TEST(RoundTrip, CustomFloatKeepsAboutSevenDigits) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> exponent(-3.0, 7.0);
  for (int n = 0; n < 2000; ++n) {
    const double v = std::pow(10.0, exponent(random));
    std::string text = NumberText(v);
    ASSERT_EQ(ConvertValueToCode(text, 2), S::Done) << v;
    ASSERT_EQ(ConvertCodeToValue(text, 2), S::Done);
    const double back = *ParseDecimal(text);
    // Allowance for the nine-character cut: 1e-7 below 1, otherwise 10^(k-7) where 10^k is the
    // place of the leading digit, so 123.4 allows 1e-5.
    const double cut = v < 1 ? 1e-7 : std::pow(10.0, std::floor(std::log10(v)) - 7);
    // Both truncations only lower the value, so it never reads back above what was written.
    EXPECT_LE(back, v);
    EXPECT_GE(back, v - v * std::ldexp(1.0, -23) - cut) << v << " read " << text;
  }
}

// IEEE codes against the platform's own single-precision bit patterns.
TEST(RoundTrip, IeeeCodesMatchTheMachinesSinglePrecision) {
  std::mt19937 random(3);
  for (int n = 0; n < 2000; ++n) {
    const auto bits = static_cast<std::uint32_t>(random());
    const float f = std::bit_cast<float>(bits);
    // Infinities, NaNs and zeros are skipped; both zeros encode as 00000000, so a -0 bit pattern
    // could not match.
    if (!std::isfinite(f) || f == 0) continue;
    std::string text = NumberText(f, 9);  // 9 digits name a single exactly
    ASSERT_EQ(ConvertValueToCode(text, 3), S::Done) << f;
    EXPECT_EQ(text, HexText(bits, 8));
  }
}

// ------------------------------------------------------------ text widths

TEST(FitToWidth, PadsOrKeepsTheRightmostCharacters) {
  // FitToWidth keeps the rightmost characters or pads with zeros on the left; a width of zero or
  // less empties the text.
  struct {
    const char* in;
    int width;
    const char* out;
  } cases[] = {
      {"12345", 4, "2345"}, {"5", 4, "0005"},     {"", 3, "000"},
      {"1F", 2, "1F"},      {"abc", 0, ""},        {"abc", -1, ""},
      {"中文AB", 3, "文AB"},  // whole characters, not bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in << " to " << c.width);
    std::string text = c.in;
    FitToWidth(text, c.width);
    EXPECT_EQ(text, c.out);
  }
}

// Modes 1 and 2 pad with blanks after and before, mode 3 with zeros before, mode 4 not at all; a
// Chinese character counts two, so "ab中" is already 4 wide, and a longer text is never cut.
TEST(PadToDisplayWidth, ChineseCharactersCountTwo) {
  struct {
    const char* in;
    int width, mode;
    const char* out;
  } cases[] = {
      {"ab中", 6, 1, "ab中  "},  {"ab中", 6, 2, "  ab中"}, {"ab中", 6, 3, "00ab中"},
      {"ab中", 6, 4, "ab中"},    {"ab中", 4, 1, "ab中"},   {"abcdef", 3, 3, "abcdef"},
      {"F", 2, 3, "0F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in << " to " << c.width << " mode " << c.mode);
    std::string text = c.in;
    PadToDisplayWidth(text, c.width, c.mode);
    EXPECT_EQ(text, c.out);
  }
}

// NotANumber and OutOfRange each have a fixed message; Done and Unchanged have none.
TEST(CodingErrorMessage, NamesTheFault) {
  EXPECT_EQ(CodingErrorMessage(S::NotANumber), "输入的数据不是有效的数值,无法完成数据转换！");
  EXPECT_EQ(CodingErrorMessage(S::OutOfRange), "输入的数值超出范围,无法完成数据转换！");
  EXPECT_TRUE(CodingErrorMessage(S::Done).empty());
  EXPECT_TRUE(CodingErrorMessage(S::Unchanged).empty());
}

}  // namespace
}  // namespace protocol
