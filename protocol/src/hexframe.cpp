#include "protocol/hexframe.h"

#include "protocol/codepage.h"

namespace protocol {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Value of the group whose digits start at `pos`: two hex digits, or one
// digit when the text ends after it; -1 otherwise.
inline int GroupValue(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return -1;
  const int hi = HexDigitValue(text[pos]);
  if (hi < 0) return -1;
  if (pos + 1 >= text.size()) return hi;
  const int lo = HexDigitValue(text[pos + 1]);
  if (lo < 0) return -1;
  return hi * 16 + lo;
}

}  // namespace

std::string HexGroup(std::uint8_t byte) {
  return {' ', kHexDigits[byte >> 4], kHexDigits[byte & 0x0F]};
}

void AppendHexGroup(std::string& text, std::uint8_t byte) {
  const char group[3] = {' ', kHexDigits[byte >> 4], kHexDigits[byte & 0x0F]};
  text.append(group, sizeof group);
}

void AppendHexGroups(std::string& text, const std::uint8_t* bytes, std::size_t count) {
  const std::size_t start = text.size();
  text.resize(start + 3 * count);
  char* out = text.data() + start;
  for (std::size_t k = 0; k < count; ++k) {
    *out++ = ' ';
    *out++ = kHexDigits[bytes[k] >> 4];
    *out++ = kHexDigits[bytes[k] & 0x0F];
  }
}

std::string HexByteText(const Bytes& bytes) {
  std::string text;
  text.reserve(bytes.size() * 3);
  for (auto b : bytes) AppendHexGroup(text, b);
  return text;
}

std::string HexByteText(std::string_view rawBytes) {
  std::string text;
  text.reserve(rawBytes.size() * 3);
  for (char c : rawBytes) AppendHexGroup(text, static_cast<std::uint8_t>(c));
  return text;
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

void AppendAsCharacters(std::string& out, std::string_view frameText) {
  // The groups of the text with a blank in front when it has none: the
  // digits of group k then start at character 3k + 1 of that text, 3k + 1 -
  // shift of this one.
  const std::size_t shift = frameText.empty() || frameText.front() != ' ' ? 1 : 0;
  const std::size_t size = frameText.size() + shift;
  // No group shows as more than three bytes ("\0A", "\0D", a code-page
  // character in UTF-8): the room is made once and written in place.
  constexpr std::size_t kMostPerGroup = 3;
  const std::size_t start = out.size();
  std::size_t used = start;
  out.resize(start + (size / 3 + 1) * kMostPerGroup);
  const auto put = [&](std::string_view shown) {
    if (used + shown.size() > out.size()) out.resize(used + shown.size() + size / 3 * kMostPerGroup);
    std::copy(shown.begin(), shown.end(), out.data() + used);
    used += shown.size();
  };
  bool lineFeedShown = false;
  bool returnShown = false;
  for (std::size_t begin = 0; begin < size; begin += 3) {
    const int value = GroupValue(frameText, begin + 1 - shift);
    if (value < 0) continue;
    if (value == '\n' && !lineFeedShown) {
      put("\\0A");
      lineFeedShown = true;
    } else if (value == '\r' && !returnShown) {
      put("\\0D");
      returnShown = true;
    } else if (value < 0x80) {
      out[used++] = static_cast<char>(value);
    } else {
      put(codepage::ByteAsCharacterView(static_cast<unsigned char>(value)));
    }
  }
  out.resize(used);
}

void SwitchDateCodeMode(std::string& text, int mode) {
  if (mode == 0) {
    std::string result;
    AppendAsCharacters(result, text);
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
