#include "errorrecord.h"

#include <fstream>
#include <iterator>

#include "protocol/codepage.h"
#include "safefile/safefile.h"

namespace mainwindow {

bool ErrorRecordFile::Open() { return !out_.Open(path_); }

// Each entry goes out whole at once (the viewer and a crash see every entry)
// or not at all: a cut-off entry would run into the next one.
bool ErrorRecordFile::Append(std::string_view utf8Entry) {
  const std::string bytes = protocol::codepage::FromUtf8(utf8Entry);
  if (out_.IsOpen()) return !out_.Append(bytes);
  return !safefile::AppendToFile(path_, bytes);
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
