/*
 * Checks the routines for frame text, which is a leading blank and then blank-separated two-digit
 * hex groups, one per byte. ConvertHexToBytes reads such text into a byte list. SwitchDateCodeMode
 * converts in place between frame text and shown characters. HexByteText and FrameByteAt write the
 * whole form and read single groups. The tests pin down side effects that callers can see: the
 * blank added to the caller's text, the bytes left by a failed conversion, and texts that pass
 * through unchanged.
 */
#include "protocol/hexframe.h"

#include <gtest/gtest.h>

#include <string>

#include "inplacecases.h"

namespace protocol {
namespace {

using testsupport::ExpectInPlace;

TEST(ConvertHexToBytes, ConvertsWithAndWithoutLeadingBlank) {
  const Bytes expected{0x40, 0x30, 0x31, 0x52, 0x44, 0x35, 0x41, 0x0D};
  std::string text = " 40 30 31 52 44 35 41 0D";
  Bytes bytes;
  EXPECT_EQ(ConvertHexToBytes(text, bytes), HexConvertStatus::Converted);
  EXPECT_EQ(bytes, expected);

  // Reusing `bytes` shows that the list is replaced, not appended to, since it still holds exactly
  // the eight bytes.
  text = "40 30 31 52 44 35 41 0D";
  EXPECT_EQ(ConvertHexToBytes(text, bytes), HexConvertStatus::Converted);
  EXPECT_EQ(text, " 40 30 31 52 44 35 41 0D") << "the caller's text gets the blank";
  EXPECT_EQ(bytes, expected);
}

TEST(ConvertHexToBytes, ReadsLowerCaseAndSkips) {
  std::string text = " 0d";
  Bytes bytes;
  EXPECT_EQ(ConvertHexToBytes(text, bytes), HexConvertStatus::Converted);
  EXPECT_EQ(bytes, Bytes{0x0D});

  bytes = {1, 2};
  // With a third argument of 1 the call reports Skipped and leaves the list with its two earlier
  // entries.
  EXPECT_EQ(ConvertHexToBytes(text, bytes, 1), HexConvertStatus::Skipped);
  EXPECT_EQ(bytes, (Bytes{1, 2}));
}

// In the first and third cases a bad group gives zeros for itself and for every later group. With
// a trailing blank the two groups read before the empty one are all that remain.
TEST(ConvertHexToBytes, IllegalGroupIsReportedNotHidden) {
  struct Case {
    const char* text;
    Bytes bytesLeft;
  } cases[] = {
      {" 40 3G 31", {0x40, 0x00, 0x00}},
      {" 40 30 ", {0x40, 0x30}},  // the empty last group
      {" 4X", {0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    Bytes bytes;
    EXPECT_EQ(ConvertHexToBytes(text, bytes), HexConvertStatus::IllegalGroup);
    EXPECT_EQ(bytes, c.bytesLeft);
  }
}

// Both texts leave the list empty even though it held a byte before. The status is not checked
// here.
TEST(ConvertHexToBytes, ShortTextsGiveNoBytes) {
  for (const char* t : {"", " "}) {
    std::string text = t;
    Bytes bytes{9};
    ConvertHexToBytes(text, bytes);
    EXPECT_TRUE(bytes.empty()) << '"' << t << '"';
  }
}

// The last byte of the text, when it is CR or LF, stays a control character, while an earlier CR
// or LF is shown as a backslash and two hex digits.
TEST(SwitchDateCodeMode, FrameTextToCharacters) {
  ExpectInPlace([](std::string& text) { SwitchDateCodeMode(text, 0); },
                {
                    {" 40 30 31 52 44 35 41 0D", "@01RD5A\\0D"},
                    {"40 30 31 52 44 35 41 0D", "@01RD5A\\0D"},
                    {" 41 0A 42 0A", "A\\0AB\n"},
                    {" 52 5X 44", "RD"},  // a group that is not hex is skipped
                    {" 0D 0A 0D", "\\0D\\0A\r"},
                    {"", ""},
                });
}

// Each high byte comes out as its own sequence and is not paired with the byte after it.
TEST(SwitchDateCodeMode, HighBytesShowAloneAndConversionGoesOn) {
  std::string text = " B2 41 80";
  SwitchDateCodeMode(text, 0);
  EXPECT_EQ(text, "\xEF\xBF\xBD" "A" "\xE2\x82\xAC");
}

// Modes 1 and 2 give the same result. A character with no code in the code page still yields one
// group, so the output keeps one group per character.
TEST(SwitchDateCodeMode, CharactersToFrameText) {
  for (int mode : {1, 2}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    ExpectInPlace([mode](std::string& text) { SwitchDateCodeMode(text, mode); },
                  {
                      {"RE0", " 52 45 30"},
                      {"\t", " 09"},
                      {"", ""},
                      {"参", " B2CE"},              // one group of four digits for a double-byte character
                      {"A\xED\x95\x9C", " 41 3F"},  // a Hangul syllable has no code in code page 936
                  });
  }
}

TEST(SwitchDateCodeMode, OtherModesLeaveTextAlone) {
  std::string text = " 40 41";
  SwitchDateCodeMode(text, 3);
  EXPECT_EQ(text, " 40 41");
}

// FrameByteAt counts groups from 0 and returns -1 both past the last group and for a group that is
// not hex.
TEST(FrameBytes, GroupAccess) {
  EXPECT_EQ(HexByteText(Bytes{0x01, 0xAB}), " 01 AB");
  EXPECT_EQ(FrameByteAt(" 01 AB", 1), 0xAB);
  EXPECT_EQ(FrameByteAt(" 01 AB", 2), -1);
  EXPECT_EQ(FrameByteAt(" 01 XB", 1), -1);
}

}  // namespace
}  // namespace protocol
