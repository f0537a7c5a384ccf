#include "protocol/codepage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "primitives/ascii.h"
#include "primitives/recode.h"

namespace protocol::codepage {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// One converter per conversion direction and call: they are not safe to
// share between threads.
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

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

using primitives::AsciiRunEnd;

// The character of a well-formed two- or three-byte sequence (no overlong
// form, no surrogate); nothing for any other sequence.
std::optional<char32_t> BasicPlaneCharacter(std::string_view sequence) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(sequence[i]); };
  if (sequence.size() == 2 && byte(0) >= 0xC2 && byte(0) <= 0xDF && IsContinuation(byte(1)))
    return char32_t(byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
  if (sequence.size() != 3 || byte(0) < 0xE0 || byte(0) > 0xEF || !IsContinuation(byte(1)) ||
      !IsContinuation(byte(2)))
    return std::nullopt;
  if ((byte(0) == 0xE0 && byte(1) < 0xA0) || (byte(0) == 0xED && byte(1) > 0x9F)) return std::nullopt;
  return char32_t(byte(0) & 0x0F) << 12 | char32_t(byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
}

// What the converter makes of one character of the basic plane: its one or
// two code-page bytes, none where the code page has no such character.
struct Encoded {
  char bytes[2];
  unsigned char length;  // 0: none; 3: more than two bytes, ask the converter
};

// Every character of the basic plane through the converter, once per
// process (about 63,000 conversions): a text then converts by table lookup,
// where a converter opened per call and used per character costs some
// thousand instructions a character.
const std::vector<Encoded>& BasicPlaneTable() {
  static const std::vector<Encoded> table = [] {
    std::vector<Encoded> t(0x10000, Encoded{{0, 0}, 0});
    Recoder conv(Encoding::Cp936, Encoding::Utf8);
    if (!conv.Ok()) return t;
    for (char32_t c = 0x80; c < 0x10000; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      const char utf8[3] = {static_cast<char>(c < 0x800 ? 0xC0 | c >> 6 : 0xE0 | c >> 12),
                            static_cast<char>(c < 0x800 ? 0x80 | (c & 0x3F) : 0x80 | (c >> 6 & 0x3F)),
                            static_cast<char>(0x80 | (c & 0x3F))};
      std::string one;
      if (!conv.ConvertAll(std::string_view(utf8, c < 0x800 ? 2 : 3), one) || one.empty()) continue;
      auto& entry = t[c];
      entry.length = static_cast<unsigned char>(std::min<std::size_t>(one.size(), 3));
      if (one.size() <= 2) std::copy(one.begin(), one.end(), entry.bytes);
    }
    return t;
  }();
  return table;
}

// Hands `sink` the code-page bytes of `utf8` piece by piece: ASCII runs as
// they stand, every other character as the converter gives it, "?" where it
// gives nothing.
template <typename Sink>
void Encode(std::string_view utf8, Sink&& sink) {
  const std::vector<Encoded>* table = nullptr;
  std::optional<Recoder> conv;  // for what the table does not hold
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t run = AsciiRunEnd(utf8, i);
    if (run > i) {
      sink(utf8.data() + i, run - i);
      i = run;
      if (i == utf8.size()) break;
    }
    const auto c = static_cast<unsigned char>(utf8[i]);
    const std::size_t n = std::min(Utf8Length(c), utf8.size() - i);
    const auto sequence = utf8.substr(i, n);
    i += n;
    if (const auto character = BasicPlaneCharacter(sequence)) {
      if (!table) table = &BasicPlaneTable();
      const Encoded& entry = (*table)[*character];
      if (entry.length == 0) {
        sink("?", 1);
        continue;
      }
      if (entry.length <= 2) {
        sink(entry.bytes, entry.length);
        continue;
      }
    }
    if (!conv) conv.emplace(Encoding::Cp936, Encoding::Utf8);
    std::string one;
    if (conv->Ok() && conv->ConvertAll(sequence, one) && !one.empty())
      sink(one.data(), one.size());
    else
      sink("?", 1);
  }
}

}  // namespace

void AppendFromUtf8(std::string& out, std::string_view utf8) {
  // The code page takes no more bytes for a character than UTF-8 does (or
  // "?" for it): the room is laid out at once and cut to what was written.
  std::size_t at = out.size();
  out.resize(at + utf8.size());
  Encode(utf8, [&](const char* bytes, std::size_t size) {
    if (at + size > out.size()) out.resize(at + size);
    std::memcpy(out.data() + at, bytes, size);
    at += size;
  });
  out.resize(at);
}

std::string FromUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  AppendFromUtf8(out, utf8);
  return out;
}

std::string_view ByteAsCharacterView(unsigned char byte) {
  static constexpr auto kAscii = [] {
    std::array<char, 0x80> ascii{};
    for (std::size_t c = 0; c < ascii.size(); ++c) ascii[c] = static_cast<char>(c);
    return ascii;
  }();
  if (byte < 0x80) return {&kAscii[byte], 1};
  // In code page 936 only 0x80 stands alone (the euro sign); 0x81-0xFE lead a
  // double-byte character and 0xFF is unassigned.
  if (byte == 0x80) return "\xE2\x82\xAC";
  return kReplacement;
}

std::string ByteAsCharacter(unsigned char byte) { return std::string(ByteAsCharacterView(byte)); }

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
  std::size_t width = 0;
  Encode(utf8, [&](const char*, std::size_t size) { width += size; });
  return static_cast<int>(width);
}

}  // namespace protocol::codepage
