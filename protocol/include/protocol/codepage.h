// Conversions between the window's UTF-8 texts and code page 936 bytes.
#pragma once

#include <string>
#include <string_view>

namespace protocol::codepage {

// The code-page-936 bytes of a UTF-8 text; a character the code page cannot
// hold becomes "?".
std::string FromUtf8(std::string_view utf8);
// The same appended to `out`.
void AppendFromUtf8(std::string& out, std::string_view utf8);

// The character that one code-page byte shows on its own, as UTF-8. A lead
// byte of a double-byte character shows U+FFFD.
std::string ByteAsCharacter(unsigned char byte);
// The same, as a view of text that lives as long as the program.
std::string_view ByteAsCharacterView(unsigned char byte);

// UTF-8 text of code-page-936 bytes, double-byte characters joined; invalid
// sequences become U+FFFD.
std::string ToUtf8(std::string_view bytes);

// Width of a text as the code page stores it: one per single-byte
// character, two per double-byte character.
int DisplayWidth(std::string_view utf8);

}  // namespace protocol::codepage
