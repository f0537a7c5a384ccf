// Code page 936 (GBK) texts of the configuration and the files, and the
// UTF-8 and UTF-16 forms the dialogs and the archive's wide texts use.
#pragma once

#include <string>
#include <string_view>

namespace trellan {

// Unconvertible input becomes "?" per offending byte; never fails.
std::string GbkToUtf8(std::string_view gbk);
std::string Utf8ToGbk(std::string_view utf8);
std::string Utf16LeToGbk(std::string_view utf16le);

}  // namespace trellan
