// The error record file ErrorComm.ini: entries of bad exchanges appended in
// code page 936, held open while communication runs after a start from the
// toolbar.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "safefile/safefile.h"

namespace mainwindow {

class ErrorRecordFile {
 public:
  explicit ErrorRecordFile(std::filesystem::path path) : path_(std::move(path)) {}

  const std::filesystem::path& Path() const { return path_; }
  // Opens the file for appending (created when missing); an open file stays
  // open. False when it cannot be opened.
  bool Open();
  void Close() { out_.Close(); }
  bool IsOpen() const { return out_.IsOpen(); }

  enum class Appended {
    Whole,
    Lost,     // nothing of the entry was written; the file ends where it did
    PartLeft  // the entry failed and could not be cut back: its start stays
  };
  // Appends a UTF-8 entry whole, or nothing of it. Without an open handle the
  // file is opened for this entry alone, so no entry is lost.
  Appended Append(std::string_view utf8Entry);
  // Empties the file; false when it cannot be written (or is write-protected).
  bool Clear();
  // The whole file as UTF-8; nothing when it cannot be read.
  std::optional<std::string> Read() const;

 private:
  std::filesystem::path path_;
  safefile::AppendFile out_;
};

}  // namespace mainwindow
