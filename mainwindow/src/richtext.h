// The traffic log as a Rich Text file.
#pragma once

#include <string>
#include <string_view>

namespace mainwindow {

// A Rich Text document of a UTF-8 text: CR LF (or a lone LF) ends a
// paragraph, characters beyond ASCII are written as \uN escapes with a "?"
// for readers without Unicode, so the file itself is plain ASCII.
std::string RichTextOf(std::string_view utf8);

}  // namespace mainwindow
