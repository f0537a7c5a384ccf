#include "devicelibrary_text.h"

#include <algorithm>

#include "protocol/codepage.h"

namespace catalogue::text {
namespace {

bool IsWordChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool ContainsWord(std::string_view text, std::string_view word) {
  for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const bool startsWord = at == 0 || !IsWordChar(text[at - 1]);
    const auto after = at + word.size();
    const bool endsWord = after == text.size() || !IsWordChar(text[after]);
    if (startsWord && endsWord) return true;
  }
  return false;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

bool IsHexText(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsHexDigit);
}

std::size_t CharCount(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return !IsContinuation(c); }));
}

std::size_t CharOffset(std::string_view text, std::size_t index) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < index && at < text.size(); ++n) {
    ++at;
    while (at < text.size() && IsContinuation(text[at])) ++at;
  }
  return at;
}

std::string_view CharSubstr(std::string_view text, std::size_t first, std::size_t count) {
  const auto begin = CharOffset(text, first);
  const auto rest = text.substr(begin);
  return rest.substr(0, count == std::string_view::npos ? rest.size() : CharOffset(rest, count));
}

std::size_t FindAddressField(std::string_view line) {
  // Every byte of a hex digit is a whole character, so a window of four hex
  // bytes is four hex characters; any other byte (a blank, "%", part of a
  // Chinese character) disqualifies the window.
  for (std::size_t at = 0; at < line.size(); ++at) {
    const auto window = line.substr(at, 4);
    if (std::all_of(window.begin(), window.end(), IsHexDigit)) return at;
  }
  return std::string_view::npos;
}

std::vector<std::string> DecodeLines(std::string_view cp936Bytes) {
  // CR and LF never occur as the second byte of a double-byte character
  // (those run from 0x40 up), so the decoded text splits at the same places.
  const std::string utf8 = protocol::codepage::ToUtf8(cp936Bytes);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < utf8.size()) {
    auto end = utf8.find('\n', start);
    if (end == std::string::npos) end = utf8.size();
    auto line = std::string_view(utf8).substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

void AppendLine(std::string& out, std::string_view utf8Line) {
  if (IsAscii(utf8Line))
    out += utf8Line;
  else
    out += protocol::codepage::FromUtf8(utf8Line);
  out += "\r\n";
}

}  // namespace catalogue::text
