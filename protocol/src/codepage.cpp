#include "protocol/codepage.h"

#include <algorithm>
#include <memory>

#include "primitives/recode.h"

namespace protocol::codepage {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// One converter per conversion direction and call: they are not safe to
// share between threads, and these conversions are not on a hot path.
using primitives::Encoding;
using primitives::Recoder;

// Length of the UTF-8 sequence that starts with `lead`, 1 for a stray byte.
std::size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

}  // namespace

std::string FromUtf8(std::string_view utf8) {
  std::string out;
  Recoder conv(Encoding::Cp936, Encoding::Utf8);
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    std::size_t n = std::min(Utf8Length(c), utf8.size() - i);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      std::string one;
      if (conv.Ok() && conv.ConvertAll(utf8.substr(i, n), one) && !one.empty())
        out += one;
      else
        out.push_back('?');
    }
    i += n;
  }
  return out;
}

std::string ByteAsCharacter(unsigned char byte) {
  if (byte < 0x80) return std::string(1, static_cast<char>(byte));
  // In code page 936 only 0x80 stands alone (the euro sign); 0x81-0xFE lead a
  // double-byte character and 0xFF is unassigned.
  if (byte == 0x80) return "\xE2\x82\xAC";
  return std::string(kReplacement);
}

std::string ToUtf8(std::string_view bytes) {
  std::string out;
  Recoder conv(Encoding::Utf8, Encoding::Cp936);
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    if (c >= 0x81 && c <= 0xFE && i + 1 < bytes.size()) {
      std::string one;
      if (conv.Ok() && conv.ConvertAll(bytes.substr(i, 2), one)) {
        out += one;
        i += 2;
        continue;
      }
    }
    out += ByteAsCharacter(c);
    ++i;
  }
  return out;
}

int DisplayWidth(std::string_view utf8) {
  return static_cast<int>(FromUtf8(utf8).size());
}

}  // namespace protocol::codepage
