// Writes that keep what was there. A full disk, a file-size limit or a
// read-only folder makes them fail with the system's error code; the file
// they aimed at then holds exactly the bytes it held before.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

namespace safefile {

// Makes a file at the temporary path it is given; false (and, when it can,
// the reason in `error`) when it could not.
using FileWriter = std::function<bool(const std::filesystem::path& temporary, std::error_code& error)>;

// Lets `write` make the new file beside `target`, flushes it to the disk and
// renames it over `target`. Nothing of the temporary is left behind.
std::error_code ReplaceFileWith(const std::filesystem::path& target, const FileWriter& write);
// The same with the file's bytes at hand.
std::error_code ReplaceFile(const std::filesystem::path& target, std::string_view bytes);
// As ReplaceFile, for a name that must not be taken yet: fails with
// std::errc::file_exists (and writes nothing) when `target` exists.
std::error_code CreateNewFile(const std::filesystem::path& target, std::string_view bytes);

// A file held open for appending whole entries: an entry that cannot be
// written completely is cut off again, so the file ends where it did.
class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile() { Close(); }
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Opens `path` for appending, creating it when missing.
  std::error_code Open(const std::filesystem::path& path);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  std::error_code Append(std::string_view bytes);

 private:
  int fd_ = -1;
};

// Appends `bytes` to `path` (created when missing) through a handle of its
// own: all of them, or nothing; a file this call created is removed again.
std::error_code AppendToFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace safefile
