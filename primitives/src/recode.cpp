/*
 * Wraps one iconv descriptor per Recoder, opened by the constructor and closed by the destructor
 * only when the open succeeded. ConvertValid passes the input through a 256-byte buffer, appending
 * each filled part, until the input ends or iconv stops on an error other than a full buffer.
 * Recode alternates that valid run with one `replacement` per skipped unit of bad bytes.
 */
#include "primitives/recode.h"

#include <iconv.h>

#include <cerrno>

namespace primitives {
namespace {

const char* NameOf(Encoding e) {
  switch (e) {
    case Encoding::Cp936: return "CP936";
    case Encoding::Gbk: return "GBK";
    case Encoding::Utf8: return "UTF-8";
    case Encoding::Utf16Le: return "UTF-16LE";
  }
  // Reached only by a value outside the enum's four names.
  return "UTF-8";
}

iconv_t Handle(void* cd) { return static_cast<iconv_t>(cd); }
const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

}  // namespace

Recoder::Recoder(Encoding to, Encoding from) : cd_(iconv_open(NameOf(to), NameOf(from))) {}

Recoder::~Recoder() {
  if (Ok()) iconv_close(Handle(cd_));
}

bool Recoder::Ok() const { return Handle(cd_) != kNone; }

std::size_t Recoder::ConvertValid(std::string_view in, std::string& out) {
  if (!Ok()) return 0;
  // Resets the shift state so nothing from an earlier call carries into this one.
  iconv(Handle(cd_), nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(in.data());
  std::size_t left = in.size();
  char buffer[256];
  while (left > 0) {
    char* dst = buffer;
    std::size_t room = sizeof buffer;
    const std::size_t rc = iconv(Handle(cd_), &src, &left, &dst, &room);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    // E2BIG only means the buffer filled, so the loop goes on; any other error stops with `left`
    // counting the unconverted bytes.
    if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) break;
  }
  return in.size() - left;
}

std::string Recode(Encoding to, Encoding from, std::string_view in, std::string_view replacement,
                   std::size_t unit) {
  Recoder recoder(to, from);
  if (!recoder.Ok()) return std::string(in);
  std::string out;
  while (!in.empty()) {
    in.remove_prefix(recoder.ConvertValid(in, out));
    if (in.empty()) break;
    out += replacement;
    // Skips at most what remains: with a unit of 2 and 1 byte left, that byte is dropped and the
    // loop ends.
    in.remove_prefix(in.size() < unit ? in.size() : unit);
  }
  return out;
}

}  // namespace primitives
