#include "protocol/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace protocol::codepage {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// One iconv descriptor per conversion direction and call: iconv_t is not
// safe to share between threads, and these conversions are not on a hot path.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts one complete sequence; false when the input is invalid.
  bool Convert(std::string_view in, std::string& out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buffer[16];
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    while (srcLeft > 0) {
      char* dst = buffer;
      std::size_t dstLeft = sizeof buffer;
      std::size_t rc = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      out.append(buffer, static_cast<std::size_t>(dst - buffer));
      if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) return false;
    }
    char* dst = buffer;
    std::size_t dstLeft = sizeof buffer;
    iconv(cd_, nullptr, nullptr, &dst, &dstLeft);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    return true;
  }

 private:
  iconv_t cd_;
};

// Length of the UTF-8 sequence that starts with `lead`, 1 for a stray byte.
std::size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

}  // namespace

std::string FromUtf8(std::string_view utf8) {
  std::string out;
  Converter conv("CP936", "UTF-8");
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    std::size_t n = std::min(Utf8Length(c), utf8.size() - i);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      std::string one;
      if (conv.ok() && conv.Convert(utf8.substr(i, n), one) && !one.empty())
        out += one;
      else
        out.push_back('?');
    }
    i += n;
  }
  return out;
}

std::string ByteAsCharacter(unsigned char byte) {
  if (byte < 0x80) return std::string(1, static_cast<char>(byte));
  // In code page 936 only 0x80 stands alone (the euro sign); 0x81-0xFE lead a
  // double-byte character and 0xFF is unassigned.
  if (byte == 0x80) return "\xE2\x82\xAC";
  return std::string(kReplacement);
}

std::string ToUtf8(std::string_view bytes) {
  std::string out;
  Converter conv("UTF-8", "CP936");
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    if (c >= 0x81 && c <= 0xFE && i + 1 < bytes.size()) {
      std::string one;
      if (conv.ok() && conv.Convert(bytes.substr(i, 2), one)) {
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
  return static_cast<int>(FromUtf8(utf8).size());
}

}  // namespace protocol::codepage
