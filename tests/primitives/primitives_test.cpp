#include <gtest/gtest.h>

#include <string>

#include "primitives/blanks.h"
#include "primitives/crc16.h"
#include "primitives/recode.h"

using primitives::Encoding;

TEST(Crc16Modbus, CatalogueCheckValueAndTheStandardsFrame) {
  // The published check value of CRC-16/MODBUS over "123456789".
  const std::string digits = "123456789";
  EXPECT_EQ(primitives::Crc16Modbus(reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size()), 0x4B37);
  // Read two registers from 0 at address 1: C4 0B on the wire, low byte first.
  const std::uint8_t frame[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x02};
  EXPECT_EQ(primitives::Crc16Modbus(frame, sizeof frame), 0x0BC4);
  EXPECT_EQ(primitives::Crc16Modbus(nullptr, 0), 0xFFFF);
}

TEST(Recode, CodePage936BothWaysAndWhatCannotBeConverted) {
  struct Case {
    const char* name;
    Encoding to;
    Encoding from;
    std::string in;
    std::size_t unit;
    std::string out;
  } cases[] = {
      {"GBK to UTF-8", Encoding::Utf8, Encoding::Gbk, "\xCE\xC2\xB6\xC8", 1, "温度"},
      {"UTF-8 to CP936", Encoding::Cp936, Encoding::Utf8, "站号=7", 1, "\xD5\xBE\xBA\xC5=7"},
      {"a stray lead byte", Encoding::Utf8, Encoding::Gbk, "a\xFF" "b", 1, "a?b"},
      {"a character the code page lacks", Encoding::Gbk, Encoding::Utf8, "a\xF0\x9F\x98\x80", 1, "a????"},
      {"UTF-16LE by two-byte units", Encoding::Gbk, Encoding::Utf16Le, std::string("A\0\x00\xD8", 4), 2, "A?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(primitives::Recode(c.to, c.from, c.in, "?", c.unit), c.out);
  }
  primitives::Recoder recoder(Encoding::Utf8, Encoding::Cp936);
  std::string out;
  EXPECT_FALSE(recoder.ConvertAll("\xD5", out));  // half a character
  EXPECT_TRUE(recoder.ConvertAll("\x80", out));   // the euro sign stands alone in code page 936
  EXPECT_EQ(out, "\xE2\x82\xAC");
}

// Blanks are the space character alone: a tab, a line end or a full-width
// space is part of the text.
TEST(TrimBlanks, TakesTheSpacesAtEitherEndOnly) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"both ends", "  COM1 ", "COM1"},
      {"inner blanks stay", " 9600 N ", "9600 N"},
      {"nothing to take", "Setup", "Setup"},
      {"blanks only", "   ", ""},
      {"empty", "", ""},
      {"a tab stays", "\tRD \t", "\tRD \t"},
      {"a line end stays", " 1\r\n", "1\r\n"},
      {"a full-width space stays", "\xE3\x80\x80\xE6\xB5\x81 ", "\xE3\x80\x80\xE6\xB5\x81"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(primitives::TrimBlanks(c.in), c.out);
  }
}
