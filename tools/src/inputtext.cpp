// The typed input of the tools window: frame text, characters and bytes.
#include <string>

#include "primitives/blanks.h"
#include "protocol/codepage.h"
#include "protocol/hexframe.h"
#include "tools/textpieces.h"
#include "tools/datatools_logic.h"
#include "tools/tools_detail.h"

namespace tools {
namespace {

using explain::detail::Characters;

// Characters first to first + 1 (from 0) of a character list, as far as they go.
std::string Pair(const std::vector<std::string_view>& characters, std::size_t first) {
  std::string pair;
  for (std::size_t i = first; i < first + 2 && i < characters.size(); ++i) pair += characters[i];
  return pair;
}

// Frame text to bytes, one group per separator and two digits.
InputConversion FrameTextToBytes(std::string& text, protocol::Bytes& bytes, bool keepBytes) {
  std::string t(primitives::TrimBlanks(text));
  if (detail::IsHexNumber(explain::detail::Piece(t, 1, 2), 2)) t.insert(t.begin(), ' ');
  const auto characters = Characters(t);
  std::string raw;
  for (std::size_t p = 0; p < characters.size(); p += 3) {
    const std::string h = Pair(characters, p + 1);
    if (!detail::IsHexNumber(h, 2)) return InputConversion::IllegalGroup;
    const auto byte = static_cast<std::uint8_t>(detail::HexNumberValue(h));
    if (keepBytes) bytes.push_back(byte);
    raw.push_back(static_cast<char>(byte));
  }
  text = protocol::codepage::ToUtf8(raw);
  return InputConversion::Done;
}

}  // namespace

namespace detail {

bool IsHexNumber(std::string_view text, std::size_t maxCharacters) {
  std::size_t digits = 0;
  while (digits < text.size() && protocol::HexDigitValue(text[digits]) >= 0) ++digits;
  if (digits == 0) return false;
  if (text.find_first_not_of(' ', digits) != std::string_view::npos) return false;
  return explain::detail::CharacterCount(text) <= maxCharacters;
}

unsigned HexNumberValue(std::string_view text) {
  unsigned value = 0;
  for (char c : text) {
    const int digit = protocol::HexDigitValue(c);
    if (digit < 0) break;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return value;
}

}  // namespace detail

InputConversion ConvertInputBytes(std::string& text, protocol::Bytes& bytes, int kind) {
  switch (kind) {
    case 0:
      bytes.clear();
      return FrameTextToBytes(text, bytes, true);
    case 1: {
      const std::string raw = protocol::codepage::FromUtf8(text);
      bytes.assign(raw.begin(), raw.end());
      return InputConversion::Done;
    }
    case 2: {
      std::string frame;
      for (char c : protocol::codepage::FromUtf8(text)) {
        if (!frame.empty()) frame += ' ';
        frame += protocol::HexGroup(static_cast<std::uint8_t>(c)).substr(1);
      }
      text = std::move(frame);
      return InputConversion::Done;
    }
    case 3:
      return FrameTextToBytes(text, bytes, false);
    default:
      return InputConversion::Skipped;
  }
}

std::string TidyInput(std::string_view input) {
  const auto characters = Characters(input);
  std::string tidied;
  for (std::size_t i = 0; i < characters.size();) {
    const std::string_view c = characters[i];
    if (c != " " && c != "\\") {
      tidied += protocol::codepage::FromUtf8(c);
      ++i;
      continue;
    }
    // A separator needs two characters after it: two hex digits, or one and
    // a blank. Anything else ends the walk.
    const std::string h = Pair(characters, i + 1);
    const bool twoFollow = i + 2 < characters.size();
    if (!twoFollow || !detail::IsHexNumber(h, 2)) break;
    tidied.push_back(static_cast<char>(detail::HexNumberValue(h)));
    i += 3;
  }
  return tidied;
}

std::string TidiedView(std::string_view bytes, bool hex) {
  if (hex) return protocol::HexByteText(bytes);
  std::string shown;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b >= 0x20 && b < 0x7F) {
      shown.push_back(static_cast<char>(b));
      continue;
    }
    // A lead byte and its trail byte that form a character of the code page
    // show that character; every other byte shows as "\" and its two digits.
    if (b >= 0x81 && b <= 0xFE && i + 1 < bytes.size()) {
      const std::string character = protocol::codepage::ToUtf8(bytes.substr(i, 2));
      if (character.find("\xEF\xBF\xBD") == std::string::npos && character.size() > 1) {
        shown += character;
        ++i;
        continue;
      }
    }
    shown += "\\" + protocol::HexGroup(b).substr(1);
  }
  return shown;
}

}  // namespace tools
