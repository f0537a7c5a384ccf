#include "richtext.h"

#include <QString>

#include <cstdint>

namespace mainwindow {

std::string RichTextOf(std::string_view utf8) {
  // Code page 936 and a Chinese font, as the log pane shows its text.
  std::string rtf =
      "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil\\fcharset134 SimSun;}}\r\n"
      "\\uc1\\pard\\f0\\fs18 ";
  const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c == u'\r') continue;
    if (c == u'\n') {
      rtf += "\\par\r\n";
    } else if (c == u'\\' || c == u'{' || c == u'}') {
      rtf += '\\';
      rtf += static_cast<char>(c);
    } else if (c == u'\t') {
      rtf += "\\tab ";
    } else if (c >= 0x20 && c < 0x80) {
      rtf += static_cast<char>(c);
    } else if (c >= 0x80) {
      // \u takes a signed 16-bit number; surrogate halves go one by one.
      rtf += "\\u" + std::to_string(static_cast<std::int16_t>(c)) + "?";
    }
  }
  rtf += "\\par\r\n}\r\n";
  return rtf;
}

}  // namespace mainwindow
