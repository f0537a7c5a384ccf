/*
 * Treats UTF-8 text as characters: each byte that is not a continuation byte (10xxxxxx) starts
 * one, and the continuation bytes after it belong to it. Offset maps a character index to a byte
 * offset, and Piece and RightPiece cut by that map, clamping at the end.
 */
#include "tools/textpieces.h"

namespace explain::detail {
namespace {

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Byte offset of character k (from 0); the text's size when it has fewer.
std::size_t Offset(std::string_view text, std::size_t k) {
  std::size_t offset = 0;
  for (; offset < text.size(); ++offset) {
    if (!IsContinuationByte(text[offset]) && k-- == 0) break;
  }
  return offset;
}

}  // namespace

std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += IsContinuationByte(c) ? 0 : 1;
  return count;
}

std::string Piece(std::string_view text, std::size_t first, std::size_t count) {
  // Positions start at 1: Piece("8005", 3, 2) is "05". A range past the end gives what is there,
  // possibly empty.
  if (first == 0 || count == 0) return {};
  const std::size_t begin = Offset(text, first - 1);
  const std::size_t end = Offset(text, first - 1 + count);
  return std::string(text.substr(begin, end - begin));
}

std::string RightPiece(std::string_view text, std::size_t count) {
  const std::size_t total = CharacterCount(text);
  if (count >= total) return std::string(text);
  return std::string(text.substr(Offset(text, total - count)));
}

std::vector<std::string_view> Characters(std::string_view text) {
  std::vector<std::string_view> characters;
  std::size_t start = 0;
  // Starting at 1 makes the first byte always open a character; an empty text gives no characters.
  for (std::size_t i = 1; i <= text.size(); ++i) {
    if (i == text.size() || !IsContinuationByte(text[i])) {
      characters.push_back(text.substr(start, i - start));
      start = i;
    }
  }
  return characters;
}

}  // namespace explain::detail
