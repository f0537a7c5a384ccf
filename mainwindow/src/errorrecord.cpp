#include "errorrecord.h"

#include <iterator>

#include "protocol/codepage.h"

namespace mainwindow {

bool ErrorRecordFile::Open() {
  if (out_.is_open()) return true;
  out_.clear();
  out_.open(path_, std::ios::binary | std::ios::app);
  return out_.is_open();
}

bool ErrorRecordFile::Append(std::string_view utf8Entry) {
  const std::string bytes = protocol::codepage::FromUtf8(utf8Entry);
  if (out_.is_open()) {
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out_.flush();  // the viewer and a crash must see every entry
    return static_cast<bool>(out_);
  }
  std::ofstream once(path_, std::ios::binary | std::ios::app);
  once.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(once);
}

bool ErrorRecordFile::Clear() {
  std::ofstream empty(path_, std::ios::binary | std::ios::trunc);
  return empty.is_open();
}

std::optional<std::string> ErrorRecordFile::Read() const {
  std::ifstream in(path_, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return protocol::codepage::ToUtf8(bytes);
}

}  // namespace mainwindow
