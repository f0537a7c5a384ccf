/*
 * Checks the conversion of UTF-8 text to code page 936 against named cases and against the
 * system's iconv converter for every character of the basic plane; a character without a code
 * becomes "?". DisplayWidth must equal the converted byte count, and AppendFromUtf8 must add the
 * same bytes after text already present.
 */
#include "protocol/codepage.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <string_view>

namespace protocol::codepage {
namespace {

// The UTF-8 form of one character.
std::string Utf8(char32_t c) {
  // Chooses 1 to 4 bytes by range: U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// The system converter's code-page-936 bytes of one character, "?" where it
// has none: what a character of the window's text is written as.
class SystemConverter {
 public:
  SystemConverter() : cd_(iconv_open("CP936", "UTF-8")) {}
  ~SystemConverter() { iconv_close(cd_); }
  // Copying is deleted because the destructor closes the descriptor.
  SystemConverter(const SystemConverter&) = delete;
  SystemConverter& operator=(const SystemConverter&) = delete;
  std::string Character(char32_t c) {
    std::string in = Utf8(c);
    char out[16];
    char* src = in.data();
    char* dst = out;
    std::size_t inLeft = in.size(), outLeft = sizeof out;
    // Resets the conversion state so that an earlier failed character does not affect this one.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    // No mapping, or no output at all, gives "?" as FromUtf8 writes it.
    if (iconv(cd_, &src, &inLeft, &dst, &outLeft) == static_cast<std::size_t>(-1) || dst == out) return "?";
    return std::string(out, dst);
  }

 private:
  iconv_t cd_;
};

TEST(FromUtf8, NamedCharacters) {
  const struct {
    const char* name;
    std::string_view utf8;
    std::string_view cp936;
  } cases[] = {
      {"ASCII as it stands", "PV 2A01\r\n", "PV 2A01\r\n"},
      {"GB2312 Chinese", "中文温度", "\xD6\xD0\xCE\xC4\xCE\xC2\xB6\xC8"},
      {"GB2312 symbols", "℃Ω", "\xA1\xE6\xA6\xB8"},
      {"mixed with ASCII", "P温1", "P\xCE\xC2" "1"},
      {"Hangul is not in the code page", "한", "?"},
      {"a pictograph of the fourth plane is not either", "\xF0\x9F\x98\x80", "?"},
      {"the empty text", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FromUtf8(c.utf8), c.cp936);
    EXPECT_EQ(DisplayWidth(c.utf8), static_cast<int>(c.cp936.size()));
  }
}

// Every character of the basic plane, alone and between ASCII, comes out
// as the system converter writes it.
TEST(FromUtf8, EveryCharacterAsTheSystemConverterWritesIt) {
  SystemConverter converter;
  std::string all, expected;
  int differing = 0;
  for (char32_t c = 0x80; c < 0x10000; ++c) {
    // Surrogates are skipped: they are no characters, and Utf8 would still encode them.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const auto bytes = converter.Character(c);
    const auto utf8 = Utf8(c);
    // Only the first five differing characters are reported.
    if (FromUtf8(utf8) != bytes && ++differing <= 5) ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c);
    // Each character follows an "a", so a multi-byte sequence that swallowed its ASCII neighbour
    // would show in the joined text.
    all += "a" + utf8;
    expected += "a" + bytes;
  }
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(FromUtf8(all), expected);
  EXPECT_EQ(DisplayWidth(all), static_cast<int>(expected.size()));
  std::string appended = "x";
  AppendFromUtf8(appended, all);
  EXPECT_EQ(appended, "x" + expected);
}

}  // namespace
}  // namespace protocol::codepage
