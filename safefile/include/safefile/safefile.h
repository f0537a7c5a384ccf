// Writes that keep what was there. A full disk, a file-size limit or a
// read-only folder makes them fail with the system's error code; the file
// they aimed at then holds exactly the bytes it held before. A file-size
// limit never ends the process: while a write runs, SIGXFSZ is ignored, so
// the write fails as on a full disk. A file that is write-protected (no
// write permission for the caller, or none for anybody) is never written,
// whoever runs the program, root included: they fail with
// std::errc::permission_denied.
//
// A symbolic link in a folder that other users may write (sticky, or
// writable by all) is followed only when it belongs to the process's user or
// to the folder's owner, as the kernel's fs.protected_symlinks does in sticky
// world-writable folders; any other link there fails every write below with
// std::errc::permission_denied and the file it leads to stays as it was.
// Temporaries are no wider open than the file they stand for; one that a
// killed program left beside a file goes with the next write of that file.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace safefile {

// Whether `path` names a file that must not be written: one that gives the
// caller no write permission, or gives none to anybody (mode 0444 stays
// read-only for root too, who may otherwise write any file). A missing file
// is not protected.
bool WriteProtected(const std::filesystem::path& path);

// An append that failed and could not be cut back again: part of the entry
// stands at the end of the file.
enum class AppendFailure { PartLeft = 1 };
std::error_code make_error_code(AppendFailure failure);

// Makes a file at the temporary path it is given; false (and, when it can,
// the reason in `error`) when it could not.
using FileWriter = std::function<bool(const std::filesystem::path& temporary, std::error_code& error)>;

// Lets `write` make the new file beside `target`, flushes it to the disk and
// renames it over `target`. Nothing of the temporary is left behind.
//
// The file stays what it was: where `target` is a symbolic link, the file it
// leads to is replaced and the link stays; the new file gets the old one's
// owner, group, extended attributes (POSIX ACLs among them) and mode. Where
// the process may not give it all of these (a user saving a file another
// user owns and lets it write), the new bytes, once written whole beside,
// are written into the file itself, which thus keeps its owner, group, ACL
// and links; a failure there puts the old bytes back. So does a file the
// user may write in a folder the user may not (nothing can be made beside
// it): the new bytes are then made in a private temporary folder. Such an
// in-place write holds the file's exclusive lock (see the appends below)
// from reading the old bytes until the new ones are flushed to the disk,
// and a flush that fails puts the old bytes back too. Before the file's
// first byte changes, the new and the old bytes are made durable beside it
// in a journal ".<hash>.<process>-<attempt>.journal" of the file's mode,
// which goes again when the file is flushed: a write killed part way (the
// new bytes in, the file not yet cut to their length) is finished by the
// next write of the file, which thus never starts from, or puts back, a
// file of new bytes and an old tail. A journal cut short by the kill goes,
// and the file, not yet touched, keeps its old bytes. (Where nothing can be
// made beside the file, in a folder the user may not write, the write goes
// without a journal.)
std::error_code ReplaceFileWith(const std::filesystem::path& target, const FileWriter& write);
// The same with the file's bytes at hand.
std::error_code ReplaceFile(const std::filesystem::path& target, std::string_view bytes);
// As ReplaceFile, for a name that must not be taken yet: fails with
// std::errc::file_exists (and writes nothing) when `target` exists, whatever
// it is (a write-protected file or a link among them).
std::error_code CreateNewFile(const std::filesystem::path& target, std::string_view bytes);

// While one of these lives in any thread, a write past the process's
// file-size limit (RLIMIT_FSIZE, `ulimit -f`) fails with EFBIG as a write
// to a full disk does, instead of raising SIGXFSZ, which would end the
// program (or the library's host) and leave a temporary file behind. Every
// write below holds one; a caller holds one around writes of its own that
// belong to a save (a lock file, a third party's writer). The disposition
// found before comes back when the last one in the process ends.
class SizeLimitFailsWrites {
 public:
  SizeLimitFailsWrites();
  ~SizeLimitFailsWrites();
  SizeLimitFailsWrites(const SizeLimitFailsWrites&) = delete;
  SizeLimitFailsWrites& operator=(const SizeLimitFailsWrites&) = delete;

 private:
  struct Shared;
  static Shared& State();
};

// Appends hold an exclusive lock on the file (flock) from the size check
// to the cut-back, so that programs appending to one file (both editions
// keep ErrorComm.ini in one folder) never cut or split each other's entries.
// A lock held by another program for ten seconds fails the append
// (std::errc::timed_out) rather than holding up the caller for longer.

// A file held open for appending whole entries: an entry that cannot be
// written completely is cut off again, so the file ends where it did; when
// the cut-back fails too, AppendFailure::PartLeft says so.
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
  // Appends to the file that stands at the path now: one that another
  // program removed or put in its place meanwhile is opened afresh.
  std::error_code Append(std::string_view bytes);

 private:
  std::error_code Reopen();

  int fd_ = -1;
  std::filesystem::path path_;
};

// Appends `bytes` to `path` (created when missing) through a handle of its
// own: all of them, or nothing; a file this call created is removed again
// when it is left empty.
std::error_code AppendToFile(const std::filesystem::path& path, std::string_view bytes);

// Empties `path` in place (created when missing), under the append lock, so
// a program appending to it meanwhile loses nothing it writes afterwards.
std::error_code EmptyFile(const std::filesystem::path& path);

}  // namespace safefile

template <>
struct std::is_error_code_enum<safefile::AppendFailure> : std::true_type {};
