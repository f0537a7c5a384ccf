#include "gbk.h"

#include "primitives/recode.h"

namespace trellan {

using primitives::Encoding;

// Each input unit that does not convert becomes "?", and the rest goes on.
std::string GbkToUtf8(std::string_view gbk) { return primitives::Recode(Encoding::Utf8, Encoding::Gbk, gbk, "?", 1); }
std::string Utf8ToGbk(std::string_view utf8) {
  return primitives::Recode(Encoding::Gbk, Encoding::Utf8, utf8, "?", 1);
}
std::string Utf16LeToGbk(std::string_view utf16le) {
  return primitives::Recode(Encoding::Gbk, Encoding::Utf16Le, utf16le, "?", 2);
}

}  // namespace trellan
