#include "protocol/hexframe.h"

#include "protocol/codepage.h"

namespace protocol {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Value of the group whose digits start at `pos`: two hex digits, or one
// digit when the text ends after it; -1 otherwise.
int GroupValue(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return -1;
  const int hi = HexDigitValue(text[pos]);
  if (hi < 0) return -1;
  if (pos + 1 >= text.size()) return hi;
  const int lo = HexDigitValue(text[pos + 1]);
  if (lo < 0) return -1;
  return hi * 16 + lo;
}

void ReplaceFirst(std::string& text, char c, std::string_view with) {
  const auto at = text.find(c);
  if (at != std::string::npos) text.replace(at, 1, with);
}

}  // namespace

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string HexGroup(std::uint8_t byte) {
  return {' ', kHexDigits[byte >> 4], kHexDigits[byte & 0x0F]};
}

std::string HexByteText(const Bytes& bytes) {
  std::string text;
  text.reserve(bytes.size() * 3);
  for (auto b : bytes) text += HexGroup(b);
  return text;
}

std::string HexByteText(std::string_view rawBytes) {
  std::string text;
  text.reserve(rawBytes.size() * 3);
  for (char c : rawBytes) text += HexGroup(static_cast<std::uint8_t>(c));
  return text;
}

int FrameByteAt(std::string_view text, std::size_t k) {
  return GroupValue(text, 3 * k + 1);
}

HexConvertStatus ConvertHexToBytes(std::string& text, Bytes& bytes, int skip) {
  if (skip != 0) return HexConvertStatus::Skipped;
  if (!text.empty() && HexDigitValue(text.front()) >= 0) text.insert(text.begin(), ' ');

  bytes.assign((text.size() + 1) / 3, 0);
  std::size_t index = 0;
  for (std::size_t start = 0; start < text.size(); start += 3, ++index) {
    const int value = GroupValue(text, start + 1);
    if (value < 0) return HexConvertStatus::IllegalGroup;
    if (index < bytes.size()) bytes[index] = static_cast<std::uint8_t>(value);
  }
  return HexConvertStatus::Converted;
}

void SwitchDateCodeMode(std::string& text, int mode) {
  if (mode == 0) {
    if (text.empty() || text.front() != ' ') text.insert(text.begin(), ' ');
    std::string result;
    for (std::size_t start = 0; start < text.size(); start += 3) {
      const int value = GroupValue(text, start + 1);
      if (value < 0) continue;
      result += codepage::ByteAsCharacter(static_cast<unsigned char>(value));
    }
    ReplaceFirst(result, '\n', "\\0A");
    ReplaceFirst(result, '\r', "\\0D");
    text = std::move(result);
    return;
  }
  if (mode == 1 || mode == 2) {
    std::string result;
    const std::string encoded = codepage::FromUtf8(text);
    for (std::size_t i = 0; i < encoded.size(); ++i) {
      const auto c = static_cast<std::uint8_t>(encoded[i]);
      result += HexGroup(c);
      // A double-byte character stays one group of four digits.
      if (c >= 0x81 && c <= 0xFE && i + 1 < encoded.size()) {
        const auto trail = static_cast<std::uint8_t>(encoded[++i]);
        result += kHexDigits[trail >> 4];
        result += kHexDigits[trail & 0x0F];
      }
    }
    text = std::move(result);
  }
}

}  // namespace protocol
