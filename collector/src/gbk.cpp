#include "gbk.h"

#include <iconv.h>

#include <cerrno>

namespace trellan {
namespace {

// iconv descriptors are not shared between threads: one per call.
std::string Recode(const char* to, const char* from, std::string_view in, std::size_t unit) {
  std::string out;
  const iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
  char* src = const_cast<char*>(in.data());
  std::size_t left = in.size();
  char buffer[256];
  while (left > 0) {
    char* dst = buffer;
    std::size_t room = sizeof buffer;
    const std::size_t rc = iconv(cd, &src, &left, &dst, &room);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    // EILSEQ or EINVAL: mark one input unit and go on after it.
    out.push_back('?');
    const std::size_t skip = left < unit ? left : unit;
    src += skip;
    left -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return out;
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk) { return Recode("UTF-8", "GBK", gbk, 1); }
std::string Utf8ToGbk(std::string_view utf8) { return Recode("GBK", "UTF-8", utf8, 1); }
std::string Utf16LeToGbk(std::string_view utf16le) {
  return Recode("GBK", "UTF-16LE", utf16le, 2);
}

}  // namespace trellan
