// The edition's three conversions that differ from the main program's.
// Expected values worked out by hand.
#include <gtest/gtest.h>

#include "edition_routines.h"
#include "protocol/codings.h"

namespace {

TEST(EditionFitToWidth, PadsButNeverCuts) {
  struct Case {
    const char* text;
    int n;
    const char* result;
  };
  for (const auto& c : {Case{"1F", 4, "001F"}, Case{"12345", 4, "12345"}, Case{"", 2, "00"},
                        Case{"AB", 2, "AB"}, Case{"7", 0, "7"}}) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    flowedition::FitToWidth(text, c.n);
    EXPECT_EQ(text, c.result);
  }
}

TEST(EditionConvertByWidth, ValuesBelowOneEncodeAsZeroFloat) {
  struct Case {
    const char* value;
    bool sameAsMain;  // else "00000000"
  };
  for (const auto& c : {Case{"0", false}, Case{"0.5", false}, Case{"0.999", false}, Case{"-0.5", true},
                        Case{"1", true}, Case{"1.5", true}, Case{"-3", true}, Case{"50", true}}) {
    SCOPED_TRACE(c.value);
    std::string edition = c.value;
    std::string main = c.value;
    EXPECT_EQ(flowedition::ConvertByWidth(edition, 0, 4), protocol::CodingStatus::Done);
    protocol::ConvertByWidth(main, 0, 4);
    EXPECT_EQ(edition, c.sameAsMain ? main : "00000000");
    EXPECT_EQ(edition.size(), 8u);
  }
  // 1.5 = 0.75 x 2^1: first byte 01, fraction 0.75 = C0 00 00.
  std::string oneAndHalf = "1.5";
  flowedition::ConvertByWidth(oneAndHalf, 0, 4);
  EXPECT_EQ(oneAndHalf, "01C00000");
  // Other widths and the decoding are the main program's.
  std::string word = "-1";
  flowedition::ConvertByWidth(word, 0, 2);
  EXPECT_EQ(word, "0180");
  std::string code = "0180";
  flowedition::ConvertByWidth(code, -1, 0);
  EXPECT_EQ(code, "-1");
}

TEST(EditionLrcOfCharacters, IsThePlainSumOfTheCharacterCodes) {
  struct Case {
    const char* text;
    const char* lrc;
  };
  // abc: 97 + 98 + 99 = 294 = 0x126 -> 26; "01030001": 5 x 0x30 + 2 x 0x31 +
  // 0x33 = 0x185 -> 85. A ":" anywhere drops the first character and stays
  // itself: x:bc sums ":bc" = 0x3A + 0x62 + 0x63 = 0xFF.
  for (const auto& c : {Case{"abc", "26"}, Case{":abc", "26"}, Case{"x:bc", "FF"}, Case{"", "00"},
                        Case{"01030001", "85"}, Case{"\x01", "01"}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(flowedition::MakeLrcOfCharacters(c.text), c.lrc);
  }
}

}  // namespace
