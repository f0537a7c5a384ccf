// Text rules shared by the reader, the writer and the template expansion of
// device-library files. Texts are UTF-8 in memory; the files are code page
// 936. Every ASCII byte of a UTF-8 text is a whole character, so searches for
// blanks, hex digits and keywords may run on bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace catalogue::text {

std::string UpperAscii(std::string_view text);
// The same written to `out` (room for text.size() bytes).
void UpperAsciiTo(std::string_view text, char* out);

// True when `word` stands in `text` with no ASCII letter or digit right
// before or after it: "DEVICE   END" holds END, "SEND" and "TREND" do not.
bool ContainsWord(std::string_view text, std::string_view word);
// True when `text` begins with `word` as ContainsWord finds it: "DEVICE  A"
// and "DEVICE:A" do, "DEVICEADDR" does not.
bool StartsWithWord(std::string_view text, std::string_view word);

bool IsHexDigit(char c);  // 0-9, A-F (the reader upper-cases first)
// Non-empty and every character a hex digit.
bool IsHexText(std::string_view text);

// Characters of a UTF-8 text (a lead byte and its continuation bytes count
// once).
std::size_t CharCount(std::string_view text);
// Byte offset of character `index` (0-based); the text's size past the end.
std::size_t CharOffset(std::string_view text, std::size_t index);
// Up to `count` characters from character `first` (0-based).
std::string_view CharSubstr(std::string_view text, std::size_t first,
                            std::size_t count = std::string_view::npos);

// Byte offset of the address field: the first position where the next four
// characters (fewer at the end of the line) are all hex digits; npos when
// no position qualifies. A blank or "%" in the four disqualifies it.
std::size_t FindAddressField(std::string_view line);

// The lines of a file's bytes, decoded from code page 936 to UTF-8. Lines end
// with CR LF; a bare LF is accepted, and the CR before it is dropped.
std::vector<std::string> DecodeLines(std::string_view cp936Bytes);
// The lines of text already decoded, as views into it.
std::vector<std::string_view> SplitLines(std::string_view utf8);
// The UTF-8 text of a file's bytes: one conversion, or character by
// character (stray bytes as U+FFFD) when the file has stray bytes.
std::string DecodeText(std::string_view cp936Bytes);

// The UTF-8 text of code-page-936 bytes in one conversion; nothing when a
// byte sequence is not a character of the code page.
std::optional<std::string> DecodeStrict(std::string_view cp936Bytes);
// True when the bytes decode, as DecodeStrict does, to exactly `utf8`.
bool DecodesTo(std::string_view cp936Bytes, std::string_view utf8);

struct EncodingVerdict {
  // Why the bytes are not a code-page-936 text file; empty when they are.
  std::string fault;
  // Taken for code page 936, yet the bytes read sensibly as UTF-8 too.
  bool alsoUtf8 = false;
};
// How a file's bytes read (LibraryEncodingFault gives the rule). A
// character the file ends inside is no reason.
EncodingVerdict JudgeEncoding(std::string_view bytes);
// The bytes hold no byte beyond ASCII.
bool IsAscii(std::string_view text);
// Bytes of a last character that the file ends inside (a copy cut short):
// 1 for a lone lead byte at the end, else 0.
std::size_t CutCharacterBytes(std::string_view cp936Bytes);

// True when code page 936 holds every character of the UTF-8 text, each
// reading back as itself.
bool Writable(std::string_view utf8);
// True when decoding met a byte pair the code page holds no character for
// (it stands as U+FFFD in the text).
bool HoldsUnmapped(std::string_view decoded);

// True when the text holds a control character other than the tab (NUL,
// CR, ESC, DEL ...), which no name in these files may carry.
bool HoldsControl(std::string_view text);

// Appends `line` encoded in code page 936 and ended with CR LF.
void AppendLine(std::string& out, std::string_view utf8Line);

}  // namespace catalogue::text
