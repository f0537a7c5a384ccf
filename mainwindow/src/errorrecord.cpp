#include "errorrecord.h"

#include <fstream>
#include <iterator>

#include "protocol/codepage.h"
#include "safefile/safefile.h"

namespace mainwindow {

bool ErrorRecordFile::Open() { return !out_.Open(path_); }

// Each entry goes out whole at once (the viewer and a crash see every entry)
// or not at all: a cut-off entry would run into the next one.
ErrorRecordFile::Appended ErrorRecordFile::Append(std::string_view utf8Entry) {
  const std::string bytes = protocol::codepage::FromUtf8(utf8Entry);
  const std::error_code error = out_.IsOpen() ? out_.Append(bytes) : safefile::AppendToFile(path_, bytes);
  if (!error) return Appended::Whole;
  return error == safefile::AppendFailure::PartLeft ? Appended::PartLeft : Appended::Lost;
}

// In place, under the lock the appends take: the other edition may hold the
// same file open for appending.
bool ErrorRecordFile::Clear() { return !safefile::EmptyFile(path_); }

std::optional<std::string> ErrorRecordFile::Read() const {
  std::ifstream in(path_, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return protocol::codepage::ToUtf8(bytes);
}

}  // namespace mainwindow
