// The byte-level rules of the reader against plain readings of them, on
// named lines and on many random ones.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "devicelibrary_text.h"

namespace catalogue::text {
namespace {

// The characters of a UTF-8 text with the byte offset of each.
std::vector<std::pair<std::size_t, std::string_view>> Characters(std::string_view text) {
  std::vector<std::pair<std::size_t, std::string_view>> characters;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = 1;
    while (at + length < text.size() && (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80) ++length;
    characters.emplace_back(at, text.substr(at, length));
    at += length;
  }
  return characters;
}

// The address rule as it is worded: the first character j from which the
// next four characters (fewer at the end of the line) are all hexadecimal
// digits 0-9, A-F.
std::size_t AddressByTheRule(std::string_view line) {
  const auto characters = Characters(line);
  auto hex = [](std::string_view c) {
    return c.size() == 1 && ((c[0] >= '0' && c[0] <= '9') || (c[0] >= 'A' && c[0] <= 'F'));
  };
  for (std::size_t j = 0; j < characters.size(); ++j) {
    bool all = true;
    for (std::size_t k = j; k < j + 4 && k < characters.size(); ++k) all = all && hex(characters[k].second);
    if (all) return characters[j].first;
  }
  return std::string_view::npos;
}

TEST(FindAddressField, NamedLines) {
  const struct {
    const char* line;
    std::size_t at;
  } cases[] = {
      {"PV 2A01 1 R", 3},
      {"温度ABCD1 0A01", 6},  // the group inside the name
      {"BEEF温度 0A01", 0},
      {"AB 12", 3},           // a shorter window that ends the line
      {"X 1%23", 4},
      {"PV                                      2A01    1     R", 40},
      {"温度 2A0", 7},
      {"", std::string_view::npos},
      {"    ", std::string_view::npos},
      {"PV RW", std::string_view::npos},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(AddressByTheRule(c.line), c.at) << "the reading of the rule";
    EXPECT_EQ(FindAddressField(c.line), c.at);
  }
}

// Random lines of hex digits, other letters, blanks, "%", tabs and Chinese.
TEST(FindAddressField, RandomLinesFollowTheRule) {
  const std::vector<std::string> pieces = {"0", "7", "A", "F", "G", "Z", "P", " ", " ", "  ", "%", "\t", "温", "度", "：", "e"};
  std::mt19937 random(46);
  for (int n = 0; n < 20000; ++n) {
    std::string line;
    const int length = std::uniform_int_distribution<int>(0, 24)(random);
    for (int k = 0; k < length; ++k)
      line += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
    ASSERT_EQ(FindAddressField(line), AddressByTheRule(line)) << line;
  }
}

// Every byte value, at every place of an eight-byte word and beyond.
TEST(UpperAscii, OnlyAsciiLettersChange) {
  std::mt19937 random(46);
  for (int n = 0; n < 5000; ++n) {
    std::string text(std::uniform_int_distribution<std::size_t>(0, 40)(random), '\0');
    for (char& c : text) c = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
    std::string expected = text;
    for (char& c : expected)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    ASSERT_EQ(UpperAscii(text), expected);
  }
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  const auto upper = UpperAscii(all);
  for (int c = 0; c < 256; ++c)
    EXPECT_EQ(static_cast<unsigned char>(upper[c]), c >= 'a' && c <= 'z' ? c - 32 : c) << c;
}

TEST(HoldsControl, AnyControlCharacterButTheTab) {
  auto control = [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; };
  for (int c = 0; c < 256; ++c) {
    for (std::size_t at : {0u, 5u, 8u, 13u}) {
      std::string text(17, 'x');
      text[at] = static_cast<char>(c);
      EXPECT_EQ(HoldsControl(text), control(static_cast<unsigned char>(c))) << c << " at " << at;
    }
  }
  EXPECT_FALSE(HoldsControl("温度\t(°C) 　PV"));
  EXPECT_FALSE(HoldsControl(""));
}

}  // namespace
}  // namespace catalogue::text
