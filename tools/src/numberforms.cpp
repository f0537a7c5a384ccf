// The number forms of the explanation texts.
#include <string>

#include "explain/explain.h"
#include "protocol/hexframe.h"
#include "protocol/numbertext.h"
#include "tools/textpieces.h"

namespace explain {

std::string NumberText(double value) {
  // The shared form switches to the exponent form at the same points; the
  // explanations only drop the zero in front of the point.
  std::string text = protocol::NumberText(value, 15);
  if (text.rfind("0.", 0) == 0) {
    text.erase(0, 1);
  } else if (text.rfind("-0.", 0) == 0) {
    text.erase(1, 1);
  }
  return text;
}

std::uint64_t HexValue(std::string_view text) {
  std::uint64_t value = 0;
  int digits = 0;
  for (char c : text) {
    const int digit = protocol::HexDigitValue(c);
    if (digit < 0 || digits == 16) break;
    value = value * 16 + static_cast<unsigned>(digit);
    ++digits;
  }
  return value;
}

std::string ConvertByteToBinary(int n) {
  std::string bits(8, '0');
  const unsigned low = static_cast<unsigned>(n) & 0xFFu;
  for (int i = 0; i < 8; ++i) {
    if (low & (0x80u >> i)) bits[static_cast<std::size_t>(i)] = '1';
  }
  return bits;
}

int ConvertBinaryToByte(std::string_view binary) {
  const std::string t = detail::RightPiece("00000000" + std::string(binary), 8);
  int sum = 0;
  int weight = 128;
  for (char c : t) {
    // A multi-byte character is one of the eight and counts 0; its trailing
    // bytes are skipped.
    if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;
    if (c >= '0' && c <= '9') sum += (c - '0') * weight;
    weight /= 2;
  }
  return sum;
}

}  // namespace explain
