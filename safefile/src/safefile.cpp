#include "safefile/safefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace safefile {
namespace {

namespace fs = std::filesystem;

std::error_code LastError() { return {errno, std::generic_category()}; }

// A descriptor closed when the scope ends.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now: a close that fails means the bytes may not have arrived.
  std::error_code Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? std::error_code() : LastError();
  }

 private:
  int fd_;
};

std::error_code WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    if (n == 0) return std::make_error_code(std::errc::io_error);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Flushes the folder's entry of a renamed file, so a power cut after the
// rename cannot bring the old file back. Some file systems refuse; the rename
// has happened all the same.
void SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// A temporary file reserved beside `target`: hidden, unique by process and
// attempt. Its name is short whatever the target's: a name of up to 255
// bytes, the most a file name may have, must still be writable. Removed
// again unless Keep() is called.
class Temporary {
 public:
  explicit Temporary(const fs::path& target) {
    const std::string stem = "." + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 1000; ++attempt) {
      path_ = target.parent_path() / (stem + std::to_string(attempt) + ".tmp");
      // 0666 less the user's umask, as any new file of the program.
      const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        // A replaced file keeps its permissions.
        struct stat old {};
        if (::stat(target.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
        ::close(fd);  // the writer opens the file by its name
        return;
      }
      if (errno != EEXIST) break;
    }
    error_ = LastError();
    path_.clear();
  }
  ~Temporary() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  const std::error_code& Error() const { return error_; }
  const fs::path& Path() const { return path_; }
  void Keep() { path_.clear(); }

 private:
  fs::path path_;
  std::error_code error_;
};

// Flushes the finished temporary to the disk (ENOSPC may only show here).
std::error_code SyncFile(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (fd.get() < 0) return LastError();
  if (::fsync(fd.get()) != 0) return LastError();
  return fd.Close();
}

// Renames `from` to `to` unless `to` exists.
std::error_code RenameNoReplace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return LastError();
  // A file system without the flag: the program alone writes this folder.
  struct stat existing {};
  if (::lstat(to.c_str(), &existing) == 0) return std::make_error_code(std::errc::file_exists);
  return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : LastError();
}

std::error_code PutInPlace(const fs::path& target, const FileWriter& write, bool replace) {
  Temporary temporary(target);
  if (temporary.Error()) return temporary.Error();
  std::error_code error;
  if (!write(temporary.Path(), error)) return error ? error : std::make_error_code(std::errc::io_error);
  if ((error = SyncFile(temporary.Path()))) return error;
  if (replace) {
    if (::rename(temporary.Path().c_str(), target.c_str()) != 0) return LastError();
  } else if ((error = RenameNoReplace(temporary.Path(), target))) {
    return error;
  }
  temporary.Keep();
  SyncFolder(target.parent_path());
  return {};
}

FileWriter BytesWriter(std::string_view bytes) {
  return [bytes](const fs::path& temporary, std::error_code& error) {
    Fd fd(::open(temporary.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (fd.get() < 0) error = LastError();
    else if (!(error = WriteAll(fd.get(), bytes))) error = fd.Close();
    return !error;
  };
}

// Appends at the end of `fd` (opened with O_APPEND). Cutting back is allowed
// when the disk is full or the size limit is reached: on failure the file ends
// where it did.
std::error_code AppendWhole(int fd, std::string_view bytes) {
  struct stat before {};
  if (::fstat(fd, &before) != 0) return LastError();
  const std::error_code error = WriteAll(fd, bytes);
  if (error) [[maybe_unused]] const int cut = ::ftruncate(fd, before.st_size);
  return error;
}

}  // namespace

std::error_code ReplaceFileWith(const fs::path& target, const FileWriter& write) {
  return PutInPlace(target, write, true);
}

std::error_code ReplaceFile(const fs::path& target, std::string_view bytes) {
  return PutInPlace(target, BytesWriter(bytes), true);
}

std::error_code CreateNewFile(const fs::path& target, std::string_view bytes) {
  return PutInPlace(target, BytesWriter(bytes), false);
}

std::error_code AppendFile::Open(const fs::path& path) {
  if (fd_ >= 0) return {};
  fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  return fd_ >= 0 ? std::error_code() : LastError();
}

void AppendFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::error_code AppendFile::Append(std::string_view bytes) {
  if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
  return AppendWhole(fd_, bytes);
}

std::error_code AppendToFile(const fs::path& path, std::string_view bytes) {
  bool created = false;
  Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  if (fd.get() < 0 && errno == ENOENT) {
    fd.Reset(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    created = fd.get() >= 0;
  }
  if (fd.get() < 0) return LastError();
  std::error_code error = AppendWhole(fd.get(), bytes);
  if (!error) error = fd.Close();
  if (error && created) ::unlink(path.c_str());
  return error;
}

}  // namespace safefile
