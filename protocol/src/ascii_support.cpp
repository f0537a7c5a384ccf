/*
 * Helpers shared by the ASCII-style codes: reading the number a text starts with, turning typed
 * characters into blank-led hex-group frame text and back, drawing a bounded random number from
 * the connection's generator, formatting fixed-point text with optional thousands commas, and
 * refusing a write. Only RandomBelow and RefuseWrite touch the connection.
 */
#include "protocol/ascii_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "protocol/hexframe.h"
#include "protocol/numbertext.h"

namespace protocol::ascii {

double LeadingNumber(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  std::size_t end = 0;
  if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
  bool digits = false;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end, digits = true;
  if (end < text.size() && text[end] == '.') {
    ++end;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end, digits = true;
  }
  if (!digits) return 0;
  return ParseDecimal(text.substr(0, end)).value_or(0);
}

std::string FrameTextOf(std::string_view characters) {
  std::string text(characters);
  SwitchDateCodeMode(text, 1);
  return text;
}

std::string CharactersOf(std::string_view frameText) {
  std::string text;
  // A leading blank puts group k's digits at 3k+1 and 3k+2, which FrameByteAt reads; groups it
  // rejects are dropped from the result.
  if (frameText.empty() || frameText.front() != ' ') text = " ";
  text.append(frameText);
  std::string raw;
  raw.reserve(text.size() / 3);
  for (std::size_t k = 0; 3 * k + 1 < text.size(); ++k) {
    const int byte = FrameByteAt(text, k);
    if (byte >= 0) raw += static_cast<char>(byte);
  }
  return raw;
}

int RandomBelow(CommConnect& w, int limit) {
  if (limit <= 0) return 0;
  // The generator's uniform number from 0 up to but not including 1, times
  // the limit, integer part.
  const double unit = std::generate_canonical<double, 53>(w.Random);
  // The min keeps the result at most limit - 1 whatever the product rounds to.
  return std::min(static_cast<int>(std::floor(unit * limit)), limit - 1);
}

std::string FixedText(double value, int decimals, bool grouping) {
  if (decimals < 0) decimals = 0;
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string text(buffer);
  if (!grouping) return text;
  const std::size_t digitsStart = text[0] == '-' ? 1 : 0;
  std::size_t point = text.find('.');
  if (point == std::string::npos) point = text.size();
  // Commas go in from the point leftwards: "-1234567.89" has digits from 1 and point 8, so commas
  // land at 5 and then 2, giving "-1,234,567.89".
  for (std::size_t at = point; at > digitsStart + 3; at -= 3) text.insert(at - 3, ",");
  return text;
}

void RefuseWrite(CommConnect& w, CodingStatus status) {
  // An empty RequestText means no frame goes out; a status without a message shows nothing.
  w.RequestText.clear();
  const auto message = CodingErrorMessage(status);
  if (!message.empty()) w.Window().ShowMessage(message);
}

}  // namespace protocol::ascii
