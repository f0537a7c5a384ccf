/*
 * Checks ReadDeviceLibrary, which parses a text device list into meter templates. Each template is
 * a DEVICE line, a TYPE line and value lines, closed by END. The tests cover case-insensitive
 * keywords, upper-cased names, flag words mapped to value flags, joined multi-word names, and the
 * DEVICE END line that stops reading. They also cover which endings and errors keep or drop
 * devices, and the TypeUnreadable mark.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "devicelibrary.h"

using namespace trellan;

namespace {

// "温度" and "出口" in code page 936; "阿" (B0 A2) has a trail byte that is
// no letter, "癬" (B0 61) one that looks like "a".
const std::string kWenDu = "\xCE\xC2\xB6\xC8";
const std::string kChuKou = "\xB3\xF6\xBF\xDA";

// Feeds the text through a string stream, as a file would be read.
DeviceLibrary Read(const std::string& text) {
  std::istringstream in(text);
  return ReadDeviceLibrary(in);
}

}  // namespace

TEST(DeviceList, DevicesValuesAndTheirFlags) {
  // The keywords vary in case, and "DEVICE   END" stops reading, so the last device never appears.
  // Value lines may start with spaces; lines that do not parse as values, and lines before the
  // first device, are skipped.
  const auto library = Read(
      "lines before the first device are ignored\r\n"
      "Device  abc\r\n"
      "TYPE 302\r\n"
      "1 " + kWenDu + " 4016 0 RW 0 100\r\n"
      "  2 " + kChuKou + " " + kWenDu + " 2010 2001 D 0 0\r\n"
      "3 k 1003 0 r\r\n"
      "4 s 1004 0 S 1\r\n"
      "not a value line\r\n"
      "END\r\n"
      "DEVICE X\xB0\x61\r\n"
      "TYPE 0\r\n"
      "1 a 2001 0 rw\r\n"
      "END\r\n"
      "DEVICE   END\r\n"
      "DEVICE never read\r\nTYPE 1\r\nEND\r\n");
  ASSERT_EQ(library.Templates.size(), 2u);
  EXPECT_FALSE(library.TypeUnreadable);
  const CMeter& first = *library.Templates[0];
  EXPECT_EQ(first.Name, "ABC");
  EXPECT_EQ(first.DeviceType, 302);
  ASSERT_EQ(first.Values.size(), 4u);
  struct Expected {
    std::string name;
    std::int32_t code, decimals, flags;
    double low, high;
  } expected[] = {
      {kWenDu, 0x4016, 0, 0x41, 0, 100},
      {kChuKou + kWenDu, 0x2010, 0x2001, 0x42, 0, 0},
      {"k", 0x1003, 0, 0xB0, 0, 0},
      {"s", 0x1004, 0, 0xB0, 1, 0},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const CMeterValue& v = *first.Values[i];
    EXPECT_EQ(v.Name, expected[i].name);
    EXPECT_EQ(v.RegisterCode, expected[i].code);
    EXPECT_EQ(v.DecimalsRegister, expected[i].decimals);
    EXPECT_EQ(v.ValueFlags, expected[i].flags);
    EXPECT_EQ(v.LowLimit, expected[i].low);
    EXPECT_EQ(v.HighLimit, expected[i].high);
    EXPECT_EQ(v.ParentMeter, &first);
  }
  EXPECT_EQ(library.Templates[1]->Name, "X\xB0\x61");  // a trail byte is not upper-cased
  EXPECT_EQ(library.Templates[1]->Values[0]->ValueFlags, 0x41);
}

TEST(DeviceList, EndingsAndErrors) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t templates;
    bool typeUnreadable;
  } cases[] = {
      {"empty", "", 0, false},
      {"device without TYPE line", "DEVICE A\r\n1 a 2001 0 RW\r\n", 0, false},
      {"TYPE without number keeps earlier devices", "DEVICE A\nTYPE 1\nEND\nDEVICE B\nTYPE x\nEND\n", 1, true},
      {"file ends inside a device", "DEVICE A\nTYPE 1\n1 a 2001 0 RW", 1, false},
      {"an overlong word is cut, not overrun", "DEVICE A\nTYPE 1\n1 " + std::string(5000, 'n') + " 2001 0 RW\nEND\n", 1,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The 5000-character name word must be shortened while the rest of its line is still read.
    const auto library = Read(c.text);
    EXPECT_EQ(library.Templates.size(), c.templates);
    EXPECT_EQ(library.TypeUnreadable, c.typeUnreadable);
  }
}
