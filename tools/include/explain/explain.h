// Step-by-step explanation texts of the meters' number codings, one routine
// per data format, and the number forms they print. No Qt here.
//
// Every routine takes a code (or value) text and an explanation text, both by
// reference, and returns nothing. The explanation is replaced, never appended
// to; lines end with CR LF. The code text stays as it was unless the routine
// says otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace explain {

// --- number forms -----------------------------------------------------------

// A number as the explanations print it: at most 15 significant digits, no
// trailing zeros, no point for a whole number, no zero in front of the point
// (0.5 is ".5", -0.25 is "-.25"), exponent form with a signed exponent of at
// least two digits below 1E-04 and from 1E+15 ("1.5E-05").
std::string NumberText(double value);

// The leading hex digits of a text as an unsigned number (0 when there are
// none); digits beyond the sixteenth are not read.
std::uint64_t HexValue(std::string_view text);

// The low eight bits of n, most significant first ("00000101" for 5).
std::string ConvertByteToBinary(int n);
// The rightmost eight characters (zeros in front of a shorter text) weighted
// 128 down to 1; a decimal digit counts its value, any other character 0.
int ConvertBinaryToByte(std::string_view binary);

// --- integer and BCD codings ------------------------------------------------

// Two-byte sign/magnitude code, low byte first. Eight characters are handed
// to ExplainCustomFloatToValue (the code text becomes the value text),
// sixteen to ExplainAccumulated.
void ExplainTwoByteSwapped(std::string& code, std::string& explanation);
// The same with the high byte first.
void ExplainTwoByte(std::string& code, std::string& explanation);
// Two-byte two's complement code.
void ExplainTwosComplement(std::string& code, std::string& explanation);
// Sixteen digits: two custom floats, first * 100 + second.
void ExplainAccumulated(std::string& code, std::string& explanation);
// Plain hex value of any length, read unsigned.
void ExplainMeterDisplayData(std::string& code, std::string& explanation);
// Ten-digit BCD; the code text is brought to ten characters.
void ExplainBcd(std::string& code, std::string& explanation);
// The flow meter's customised BCD, in words.
void ExplainCustomBcd(std::string& code, std::string& explanation);
// QM flow-meter data: title and a note only.
void ExplainFlowMeterData(std::string& code, std::string& explanation);

// --- custom float and IEEE-754 single ---------------------------------------

// Forms of the custom-float texts: the tools window's, or the older tools
// window's (no title line, single line ends, a shorter third step and last
// line when decoding; the steps themselves are the same).
enum class TextForm { Current, Older };

// Eight hex digits to the value; the code text becomes the value text.
void ExplainCustomFloatToValue(std::string& code, std::string& explanation);
void ExplainCustomFloatToValue(std::string& code, std::string& explanation, TextForm form);
// A decimal value to the eight-digit custom float: the steps and the code of
// the value coding (format 2) put into words; the value text becomes the
// code. A text that is no number, or a value the coding cannot hold (about
// 2^-64 <= |v| < 2^63 besides 0), leaves both texts unchanged.
void ExplainValueToCustomFloat(std::string& value, std::string& explanation);
void ExplainValueToCustomFloat(std::string& value, std::string& explanation, TextForm form);
// The 32 bits of an IEEE single split into sign, exponent and fraction; the
// code text is unchanged and no value is computed.
void ExplainIeeeToValue(std::string& code, std::string& explanation);
// Carries the IEEE title but explains the custom-float steps with single
// line ends; the value text becomes the custom-float code.
void ExplainValueToIeee(std::string& value, std::string& explanation);

}  // namespace explain
