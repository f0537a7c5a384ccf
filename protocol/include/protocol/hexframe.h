// Frame text: every request and reply is held as text with one blank and two
// upper-case hex digits per byte (" 40 30 31" for the bytes 40 30 31).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace protocol {

using Bytes = std::vector<std::uint8_t>;

// Shown by the caller when a frame text holds a group that is not hex.
inline constexpr std::string_view kIllegalFrameCharacterMessage =
    "对不起，数据串中含有非法字符,无法完成数据转换！";

enum class HexConvertStatus { Converted, Skipped, IllegalGroup };

// Fills `bytes` from the frame text. A text that starts with a hex digit gets a
// blank put in front (the caller's text changes). With a non-zero `skip`
// nothing happens. On an illegal group the bytes before it are kept, the rest
// are 0, and the status says so: the caller must then send nothing.
HexConvertStatus ConvertHexToBytes(std::string& text, Bytes& bytes, int skip = 0);

// Mode 0: frame text to characters for display (each byte alone; the first
// LF and the first CR become the visible texts "\0A" and "\0D").
// Modes 1 and 2: characters to frame text, one group per code-page-936
// character (a double-byte character gives one four-digit group).
// Any other mode leaves the text unchanged.
void SwitchDateCodeMode(std::string& text, int mode);
// Appends the characters of a frame text to `out`, as mode 0 turns the text
// into them, without touching the text.
void AppendAsCharacters(std::string& out, std::string_view frameText);

// Frame text of raw bytes, and raw bytes of a frame text that is known good.
std::string HexByteText(const Bytes& bytes);
std::string HexByteText(std::string_view rawBytes);
// One group for one byte value.
std::string HexGroup(std::uint8_t byte);
// Appends the group of one byte value to `text`.
void AppendHexGroup(std::string& text, std::uint8_t byte);
// Appends the groups of `count` byte values, the text grown once.
void AppendHexGroups(std::string& text, const std::uint8_t* bytes, std::size_t count);

// Value of one hex digit, -1 for any other character. A table, as every
// byte of every frame passes through it.
inline constexpr std::array<std::int8_t, 256> kHexDigitValues = [] {
  std::array<std::int8_t, 256> values{};
  for (auto& v : values) v = -1;
  for (int c = '0'; c <= '9'; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'a' + 10);
  return values;
}();
inline int HexDigitValue(char c) { return kHexDigitValues[static_cast<unsigned char>(c)]; }

// Number of bytes held by a frame text (its length divided by 3).
inline std::size_t FrameByteCount(std::string_view text) { return text.size() / 3; }

// Byte k (from 0) of a frame text with its leading blank, or -1 when the text
// has no such group or its digits are not hex (a text that ends after the
// group's first digit reads that digit alone).
inline int FrameByteAt(std::string_view text, std::size_t k) {
  const std::size_t pos = 3 * k + 1;
  if (pos >= text.size()) return -1;
  const int hi = HexDigitValue(text[pos]);
  if (hi < 0) return -1;
  if (pos + 1 >= text.size()) return hi;
  const int lo = HexDigitValue(text[pos + 1]);
  return lo < 0 ? -1 : hi * 16 + lo;
}

}  // namespace protocol
