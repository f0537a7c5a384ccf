#include "devicelibrary_text.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "primitives/ascii.h"
#include "protocol/codepage.h"

namespace catalogue::text {
namespace {

bool IsWordChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// IsHexDigit by table, where the reader asks it of every byte of a line.
constexpr auto kHexBytes = [] {
  std::array<bool, 256> table{};
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  for (int c = 'A'; c <= 'F'; ++c) table[c] = true;
  return table;
}();
inline bool IsHexByte(char c) { return kHexBytes[static_cast<unsigned char>(c)]; }

// A library is mostly ASCII (blanks, digits, hex addresses).
using primitives::AsciiRunEnd;

// How often `byte` occurs; memchr finds the next one many bytes at a time.
std::size_t CountByte(std::string_view text, char byte) {
  std::size_t count = 0;
  const char* const end = text.data() + text.size();
  for (const char* at = text.data();
       (at = static_cast<const char*>(std::memchr(at, byte, static_cast<std::size_t>(end - at)))) != nullptr; ++at)
    ++count;
  return count;
}

// What the bytes give when read as UTF-8.
struct Utf8Reading {
  bool wellFormed = true;   // every sequence complete and valid
  bool multibyte = false;   // at least one character beyond ASCII
  bool chinese = false;     // a CJK character of the basic plane, CJK punctuation or a full-width form
  std::size_t cjk = 0;      // characters of Chinese, Japanese or Korean text
  std::size_t supplementary = 0;  // of them ideographs of the supplementary planes
  std::size_t stray = 0;    // characters no meter table written in UTF-8 holds
};

// Chinese of the basic plane, kana, CJK punctuation and full-width forms.
// The ideographs of the supplementary planes are not among them: one alone
// is what a GB2312 pair of row F0 and one of rows B0-BF give as UTF-8.
bool IsChinese(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF);
}

// The ideographs of the supplementary planes (CJK extensions B to H and the
// compatibility supplement).
bool IsSupplementaryIdeograph(char32_t c) { return c >= 0x20000 && c <= 0x3FFFF; }

// Hangul syllables and jamo.
bool IsHangul(char32_t c) { return (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x1100 && c <= 0x11FF); }

bool IsCjk(char32_t c) { return IsChinese(c) || IsHangul(c) || IsSupplementaryIdeograph(c); }

// Characters a meter table written in UTF-8 holds beside ASCII: Chinese,
// Japanese and Korean, the symbols of units and values (° ± µ ² Ω ℃ ‰ №
// ① ≤ → ...), letters of the Latin, Greek and Cyrillic alphabets,
// pictographs. Code-page-936 text read as UTF-8 mostly gives something
// else: IPA and modifier letters, combining marks, Armenian, Hebrew,
// Arabic, Indic scripts, private use.
bool IsPlausible(char32_t c) {
  return (c >= 0xA0 && c <= 0x17F) ||                    // Latin-1, Latin Extended-A
         (c >= 0x384 && c <= 0x3CE) ||                   // Greek
         (c >= 0x400 && c <= 0x45F) || c == 0x490 || c == 0x491 ||  // Cyrillic
         (c >= 0x1E00 && c <= 0x1EFF) ||                 // Latin Extended Additional
         (c >= 0x2000 && c <= 0x27FF) ||                 // punctuation, letterlike, arrows, maths, shapes
         (c >= 0x2900 && c <= 0x2BFF) ||                 // arrows and mathematical symbols
         IsCjk(c) || (c >= 0x1F300 && c <= 0x1FAFF);  // pictographs
}

// A character cut at the very end of the bytes (a copy that stopped short)
// spoils nothing before it and is left out.
Utf8Reading ReadAsUtf8(std::string_view bytes) {
  Utf8Reading reading;
  for (std::size_t i = AsciiRunEnd(bytes, 0); i < bytes.size(); i = AsciiRunEnd(bytes, i)) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    char32_t code = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      code = c & 0x0F;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      code = c & 0x07;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      reading.wellFormed = false;
      return reading;
    }
    const std::size_t available = std::min(length, bytes.size() - i);
    for (std::size_t k = 1; k < available; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if (k == 1 ? next < low || next > high : !IsContinuation(bytes[i + k])) {
        reading.wellFormed = false;
        return reading;
      }
      code = code << 6 | (next & 0x3F);
    }
    if (available < length) break;  // cut at the end
    reading.multibyte = true;
    reading.chinese = reading.chinese || IsChinese(code);
    reading.cjk += IsCjk(code);
    reading.supplementary += IsSupplementaryIdeograph(code);
    reading.stray += !IsPlausible(code);
    i += length;
  }
  return reading;
}

// Byte structure of code page 936: ASCII, 0x80 alone (the euro sign), or a
// lead byte 81-FE followed by a trail byte 40-7E or 80-FE. A lead byte as
// the very last byte is a character the file was cut inside: `cut` tells.
// `gb2312`, when given, tells whether every character beyond ASCII lies in
// the rows of GB2312 (symbols A1-A9, Chinese B0-F7, trail bytes A1-FE),
// which hold the Chinese of a meter table; `ideographs`, whether every one
// lies in GBK's ideograph areas (GB2312's B0-F7 with trail bytes A1-FE, and
// the extension's 81-A0 with 40-FE and AA-FE with 40-A0).
bool IsCodePage936(std::string_view bytes, bool& cut, bool* gb2312 = nullptr, bool* ideographs = nullptr) {
  cut = false;
  if (gb2312) *gb2312 = true;
  if (ideographs) *ideographs = true;
  for (std::size_t i = AsciiRunEnd(bytes, 0); i < bytes.size(); i = AsciiRunEnd(bytes, i + 1)) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == 0x80) {
      if (gb2312) *gb2312 = false;
      if (ideographs) *ideographs = false;
      continue;
    }
    if (c == 0xFF) return false;
    if (i + 1 == bytes.size()) {
      cut = true;
      return true;
    }
    const auto trail = static_cast<unsigned char>(bytes[++i]);
    if (trail < 0x40 || trail == 0x7F || trail == 0xFF) return false;
    if (gb2312 && !(((c >= 0xA1 && c <= 0xA9) || (c >= 0xB0 && c <= 0xF7)) && trail >= 0xA1 &&
                    !(c == 0xD7 && trail >= 0xFA)))
      *gb2312 = false;
    if (ideographs && !((c >= 0xB0 && c <= 0xF7 && trail >= 0xA1) || (c >= 0x81 && c <= 0xA0) ||
                        (c >= 0xAA && trail <= 0xA0)))
      *ideographs = false;
  }
  return true;
}

}  // namespace

namespace {

// The UTF-8 form of one double-byte character; length 0 where the code page
// has no character.
struct Utf8Char {
  char bytes[3];
  unsigned char length;
};

// Every double-byte character of the code page, converted once per process
// (some 24,000 conversions): a whole library then decodes by table lookup,
// several times faster than converting it.
const std::vector<Utf8Char>& DoubleByteTable() {
  static const std::vector<Utf8Char> table = [] {
    std::vector<Utf8Char> t(65536, Utf8Char{{0, 0, 0}, 0});
    const iconv_t cd = iconv_open("UTF-8", "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1)) return t;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
      for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
        if (trail == 0x7F) continue;
        char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        char out[8];
        char* src = in;
        char* dst = out;
        std::size_t srcLeft = 2, dstLeft = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1)) continue;
        const auto length = sizeof out - dstLeft;
        if (length == 0 || length > 3) continue;
        auto& entry = t[lead << 8 | trail];
        std::copy(out, out + length, entry.bytes);
        entry.length = static_cast<unsigned char>(length);
      }
    }
    iconv_close(cd);
    return t;
  }();
  return table;
}

// Goes through code-page-936 bytes in order: `run` gets each ASCII run as
// it stands, `character` the UTF-8 form of each other character. False at
// a byte sequence that is no character of the code page, or as soon as a
// callback returns false.
template <typename Run, typename Character>
bool EachDecoded(std::string_view cp936Bytes, Run&& run, Character&& character) {
  const auto& table = DoubleByteTable();
  const auto* bytes = reinterpret_cast<const unsigned char*>(cp936Bytes.data());
  const std::size_t size = cp936Bytes.size();
  for (std::size_t i = 0; i < size;) {
    const std::size_t runEnd = AsciiRunEnd(cp936Bytes, i);
    if (runEnd > i) {
      if (!run(cp936Bytes.substr(i, runEnd - i))) return false;
      i = runEnd;
      if (i == size) break;
    }
    if (bytes[i] == 0x80) {  // the euro sign stands alone
      if (!character(std::string_view("\xE2\x82\xAC"))) return false;
      ++i;
      continue;
    }
    if (i + 1 == size) return false;
    const auto& entry = table[static_cast<std::size_t>(bytes[i]) << 8 | bytes[i + 1]];
    if (entry.length == 0 || !character(std::string_view(entry.bytes, entry.length))) return false;
    i += 2;
  }
  return true;
}

}  // namespace

std::optional<std::string> DecodeStrict(std::string_view cp936Bytes) {
  if (IsAscii(cp936Bytes)) return std::string(cp936Bytes);
  std::string out;
  out.reserve(cp936Bytes.size() + cp936Bytes.size() / 2);
  // The characters between two ASCII runs gather here and go to the text
  // together: one append per run, not per character.
  char held[256];
  std::size_t heldSize = 0;
  const bool whole = EachDecoded(
      cp936Bytes,
      [&](std::string_view ascii) {
        out.append(held, heldSize);
        heldSize = 0;
        out += ascii;
        return true;
      },
      [&](std::string_view utf8) {
        if (heldSize + utf8.size() > sizeof held) {
          out.append(held, heldSize);
          heldSize = 0;
        }
        std::memcpy(held + heldSize, utf8.data(), utf8.size());
        heldSize += utf8.size();
        return true;
      });
  if (!whole) return std::nullopt;
  out.append(held, heldSize);
  return out;
}

bool DecodesTo(std::string_view cp936Bytes, std::string_view utf8) {
  std::size_t at = 0;
  auto next = [&](std::string_view piece) {
    if (utf8.substr(at, piece.size()) != piece) return false;
    at += piece.size();
    return true;
  };
  return EachDecoded(cp936Bytes, next, next) && at == utf8.size();
}

EncodingVerdict JudgeEncoding(std::string_view bytes) {
  auto startsWith = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
  if (startsWith("\xEF\xBB\xBF")) return {"文件是带字节顺序标记的 UTF-8 编码"};
  if (startsWith("\xFF\xFE") || startsWith("\xFE\xFF")) return {"文件是 UTF-16 编码"};
  // UTF-16 without a mark: every other byte of its ASCII text is zero.
  const std::size_t zeros = CountByte(bytes, '\0');
  if (zeros > 0 && zeros * 4 >= bytes.size()) return {"文件是 UTF-16 编码"};
  bool cut = false;
  bool gb2312 = true;
  bool ideographs = true;
  const bool codePage936 = IsCodePage936(bytes, cut, &gb2312, &ideographs);
  // Short Chinese names in code page 936 are often valid UTF-8 by accident,
  // but read so they give characters no meter table holds (液位 gives "Һλ",
  // 时 "ʱ"). Bytes that read sensibly as UTF-8 are a UTF-8 file when they
  // give Chinese so, or when as code page 936 they give characters beyond
  // GB2312 (UTF-8 Cyrillic gives 袦械褌...): code-page-936 files of GB2312
  // names then stay importable. Chinese, Japanese or Korean text outweighs
  // stray characters (温度ʼ, 溶解氧 and U+FFFD) that are no more than it:
  // two such characters or more, or one where the code-page-936 reading
  // leaves GB2312. Files of GB2312 names give that in 2 to 3 of 100,000.
  // Every other file that reads as UTF-8 is read as code page 936 and the
  // import says so: either reading may be the meant one.
  //
  // Bytes that read as code page 936 give ideographs beyond GB2312 and
  // nothing else are as often GBK words of traditional or rare characters:
  // one such word in 40 is valid UTF-8, read so mostly letters, a symbol or
  // a lone ideograph (記錄儀 gives "ӛ䛃x", an ideograph of CJK extension A
  // and a stray letter). For them Chinese, Japanese or Korean text takes two
  // such characters or more, or an ideograph of the supplementary planes;
  // anything else is read as code
  // page 936 with the note, which names the meters the other reading gives
  // otherwise. Generated GBK files of such names are refused at 0.1 to 0.4
  // in 10,000.
  const auto utf8 = ReadAsUtf8(bytes);
  if (utf8.wellFormed && utf8.multibyte && codePage936 && ideographs && !gb2312) {
    const bool lone = utf8.cjk == 1 && utf8.supplementary == 1;
    if ((utf8.cjk >= 2 && utf8.cjk >= utf8.stray) || lone) return {"文件是 UTF-8 编码"};
    return {{}, true};
  }
  if (utf8.wellFormed && utf8.multibyte) {
    const bool cjkText = utf8.cjk > 0 && utf8.cjk >= utf8.stray && (utf8.cjk >= 2 || !gb2312);
    if (!codePage936 || cjkText || (utf8.stray == 0 && (utf8.chinese || !gb2312))) return {"文件是 UTF-8 编码"};
    return {{}, true};
  }
  if (!codePage936) return {"文件含有不属于 GBK（代码页 936）的字节"};
  return {};
}

bool IsAscii(std::string_view text) { return AsciiRunEnd(text, 0) == text.size(); }

bool Writable(std::string_view utf8) {
  if (IsAscii(utf8)) return true;
  const auto back = DecodeStrict(protocol::codepage::FromUtf8(utf8));
  return back && *back == utf8;
}

bool HoldsUnmapped(std::string_view decoded) { return decoded.find("\xEF\xBF\xBD") != std::string_view::npos; }

bool HoldsControl(std::string_view text) {
  auto isControl = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t') || u == 0x7F;
  };
  // Eight bytes at a time pass when none is below 0x20 or 0x7F; a word
  // that may hold one is looked at byte by byte.
  constexpr std::uint64_t kEach = 0x0101010101010101u;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    const std::uint64_t below20 = (word - 0x20 * kEach) & ~word;
    const std::uint64_t is7F = ((word ^ 0x7F * kEach) - kEach) & ~(word ^ 0x7F * kEach);
    if (((below20 | is7F) & 0x80 * kEach) && std::any_of(text.data() + i, text.data() + i + 8, isControl)) return true;
  }
  return std::any_of(text.data() + i, text.data() + text.size(), isControl);
}

void UpperAsciiTo(std::string_view text, char* out) {
  // Eight bytes at a time: a byte below 0x80 from 'a' to 'z' loses its 0x20.
  constexpr std::uint64_t kEach = 0x0101010101010101u;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    const std::uint64_t low7 = word & 0x7F * kEach;
    const std::uint64_t fromA = low7 + (0x80 - 'a') * kEach;      // top bit: at least 'a'
    const std::uint64_t pastZ = low7 + (0x80 - 'z' - 1) * kEach;  // top bit: past 'z'
    const std::uint64_t lower = fromA & ~pastZ & ~word & 0x80 * kEach;
    word ^= lower >> 2;
    std::memcpy(out + i, &word, sizeof word);
  }
  for (; i < text.size(); ++i) {
    const char c = text[i];
    out[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
}

std::string UpperAscii(std::string_view text) {
  std::string out(text.size(), '\0');
  UpperAsciiTo(text, out.data());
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

bool StartsWithWord(std::string_view text, std::string_view word) {
  return text.starts_with(word) && (text.size() == word.size() || !IsWordChar(text[word.size()]));
}

bool IsHexDigit(char c) { return IsHexByte(c); }

bool IsHexText(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsHexByte);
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
  // Chinese character) disqualifies the window. The first window that
  // qualifies starts the first run of four hex bytes, or the run that ends
  // the line (a shorter window there). A window is read from its end: the
  // last byte in it that is no hex digit rules out every window up to that
  // byte, so a line of blanks is passed four bytes at a time.
  const std::size_t size = line.size();
  std::size_t at = 0;
  while (at + 4 <= size) {
    std::size_t k = 4;
    while (k > 0 && IsHexByte(line[at + k - 1])) --k;
    if (k == 0) return at;
    at += k;
  }
  std::size_t run = 0;
  while (run < size && IsHexByte(line[size - 1 - run])) ++run;
  return run > 0 ? size - run : std::string_view::npos;
}

std::size_t CutCharacterBytes(std::string_view cp936Bytes) {
  // No byte of a double-byte character lies below 0x40 (trail bytes start
  // there), so the structure can be read from the last such byte on.
  const auto boundary = std::find_if(cp936Bytes.rbegin(), cp936Bytes.rend(),
                                     [](char c) { return static_cast<unsigned char>(c) < 0x40; });
  const auto from = static_cast<std::size_t>(cp936Bytes.rend() - boundary);
  bool cut = false;
  return IsCodePage936(cp936Bytes.substr(from), cut) && cut ? 1 : 0;
}

std::string DecodeText(std::string_view cp936Bytes) {
  if (auto utf8 = DecodeStrict(cp936Bytes)) return std::move(*utf8);
  return protocol::codepage::ToUtf8(cp936Bytes);
}

std::vector<std::string> DecodeLines(std::string_view cp936Bytes) {
  const auto text = DecodeText(cp936Bytes);
  const auto views = SplitLines(text);
  return {views.begin(), views.end()};
}

std::vector<std::string_view> SplitLines(std::string_view utf8) {
  // CR and LF never occur as the second byte of a double-byte character
  // (those run from 0x40 up), so the decoded text splits at the same places.
  std::vector<std::string_view> lines;
  lines.reserve(CountByte(utf8, '\n') + 1);
  std::size_t start = 0;
  while (start < utf8.size()) {
    auto end = utf8.find('\n', start);
    if (end == std::string::npos) end = utf8.size();
    auto line = utf8.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

void AppendLine(std::string& out, std::string_view utf8Line) {
  protocol::codepage::AppendFromUtf8(out, utf8Line);
  out += "\r\n";
}

}  // namespace catalogue::text
