#include "safefile/safefile.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

std::error_code Denied() { return std::make_error_code(std::errc::permission_denied); }

// Whether this process may follow the link `link` (lstat'ed as `st`): the
// rule the kernel applies in sticky world-writable folders
// (fs.protected_symlinks), applied here too as a replace resolves links
// itself, and in every folder that others may write (sticky, or writable
// by all): there a link is followed only when it belongs to this process's
// user or to the folder's owner. Another user's link there could otherwise
// steer root's write onto any file.
bool MayFollow(const fs::path& link, const struct stat& st) {
  struct stat folder {};
  const fs::path parent = link.parent_path().empty() ? fs::path(".") : link.parent_path();
  if (::stat(parent.c_str(), &folder) != 0) return false;
  const bool othersMayWrite = (folder.st_mode & (S_ISVTX | S_IWOTH)) != 0;
  return !othersMayWrite || st.st_uid == ::geteuid() || st.st_uid == folder.st_uid;
}

// The file a write aims at: `target`, or, where `target` is a symbolic
// link, the file it leads to (the link stays a link, as an editor keeps a
// settings file that lives in a dotfile repository). A link that leads
// nowhere names the place of a new file. A link this process may not
// follow (MayFollow) fails the write with permission_denied.
std::error_code FinalTarget(const fs::path& target, fs::path& final) {
  final = target;
  // As many links as the system follows in one path.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(final.c_str(), &st) != 0) return errno == ENOENT ? std::error_code() : LastError();
    if (!S_ISLNK(st.st_mode)) return {};
    if (!MayFollow(final, st)) return Denied();
    std::string link(PATH_MAX, '\0');
    const ssize_t n = ::readlink(final.c_str(), link.data(), link.size());
    if (n < 0) return LastError();
    if (static_cast<std::size_t>(n) >= link.size()) return std::make_error_code(std::errc::filename_too_long);
    link.resize(static_cast<std::size_t>(n));
    final = fs::path(link).is_absolute() ? fs::path(link) : final.parent_path() / link;
  }
  return std::make_error_code(std::errc::too_many_symbolic_link_levels);
}

// FNV-1a: stable across runs and builds.
std::uint64_t Fnv1a(std::string_view bytes, std::uint64_t hash = 14695981039346656037ull) {
  for (const unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

// Temporaries are named after the file they stand for (a hash of its
// name, so that a name of 255 bytes still leaves room) and the process that
// made them: ".<hash>.<process>-<attempt>.tmp".
std::string TemporaryStem(const fs::path& target) {
  const std::uint64_t hash = Fnv1a(target.filename().string());
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return std::string(".") + text + ".";
}

// The files beside `target` named after it with `suffix`
// (".<hash>.<process>-<attempt><suffix>") that a process which has ended
// left there: nobody else would ever remove them. One of a process that
// still runs, or whose state cannot be known (another user's process), is
// not among them; nor one of this process (another thread's write).
std::vector<fs::path> LeftByEndedProcesses(const fs::path& target, std::string_view suffix) {
  const std::string stem = TemporaryStem(target);
  std::vector<fs::path> left;
  std::error_code error;
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= stem.size() + suffix.size() || name.compare(0, stem.size(), stem) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    const std::string rest = name.substr(stem.size());
    char* after = nullptr;
    const long pid = std::strtol(rest.c_str(), &after, 10);
    if (pid <= 0 || after == rest.c_str() || *after != '-') continue;
    if (pid == ::getpid()) continue;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) left.push_back(it->path());
  }
  return left;
}

constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::string_view kJournalSuffix = ".journal";

// Removes temporaries of `target` left beside it by a process that has
// ended (killed while it wrote).
void RemoveLeftovers(const fs::path& target) {
  for (const fs::path& left : LeftByEndedProcesses(target, kTemporarySuffix)) ::unlink(left.c_str());
}

// A temporary file reserved beside `target`: hidden, unique by process and
// attempt, named after the file it stands for. Its name is short whatever
// the target's: a name of up to 255 bytes, the most a file name may have,
// must still be writable. It is no wider open than the file it stands for
// at any moment (a settings file of mode 0600 leaves no copy others may
// read, even when the write is killed); one for a new file gets the mode of
// any new file of the program. Removed again unless Keep() is called.
class Temporary {
 public:
  explicit Temporary(const fs::path& target) : Temporary(target, target.parent_path()) {}
  // The same in `folder`, for a file that cannot be made beside `target`;
  // or with another ending than ".tmp".
  Temporary(const fs::path& target, const fs::path& folder, std::string_view suffix = kTemporarySuffix) {
    struct stat old {};
    const bool replaces = ::stat(target.c_str(), &old) == 0;
    const std::string stem = TemporaryStem(target) + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 1000; ++attempt) {
      path_ = folder / (stem + std::to_string(attempt) + std::string(suffix));
      // 0666 less the user's umask for a new file; at most the old file's
      // owner bits until its own mode is given.
      const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            replaces ? 0600 : 0666);
      if (fd >= 0) {
        if (replaces) ::fchmod(fd, old.st_mode & 0777);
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

// A folder only this process's user may enter, removed with what it holds
// when the scope ends: the place of the temporary for a file in a folder
// the user cannot write.
class PrivateFolder {
 public:
  PrivateFolder() {
    std::error_code error;
    std::string pattern = (fs::temp_directory_path(error) / "safefile-XXXXXX").string();
    if (!error && ::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~PrivateFolder() {
    std::error_code error;
    if (!path_.empty()) fs::remove_all(path_, error);
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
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

// The names of the extended attributes of the file at `path` (or open at
// `fd` when it is 0 or more); nothing when they cannot be listed.
std::optional<std::vector<std::string>> AttributeNames(const fs::path& path, int fd = -1) {
  for (;;) {
    const ssize_t size = fd >= 0 ? ::flistxattr(fd, nullptr, 0) : ::listxattr(path.c_str(), nullptr, 0);
    if (size < 0) return errno == ENOTSUP ? std::optional<std::vector<std::string>>(std::vector<std::string>{})
                                          : std::nullopt;
    std::string list(static_cast<std::size_t>(size), '\0');
    const ssize_t got =
        fd >= 0 ? ::flistxattr(fd, list.data(), list.size()) : ::listxattr(path.c_str(), list.data(), list.size());
    if (got < 0 && errno == ERANGE) continue;  // one was added meanwhile
    if (got < 0) return std::nullopt;
    std::vector<std::string> names;
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      const std::size_t end = list.find('\0', at);
      if (end == std::string::npos || end == at) break;
      names.push_back(list.substr(at, end - at));
      at = end + 1;
    }
    return names;
  }
}

std::optional<std::string> AttributeValue(const fs::path& path, const std::string& name) {
  for (;;) {
    const ssize_t size = ::getxattr(path.c_str(), name.c_str(), nullptr, 0);
    if (size < 0) return std::nullopt;
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0) return std::nullopt;
    value.resize(static_cast<std::size_t>(got));
    return value;
  }
}

// Gives the finished temporary what the file it replaces has: owner,
// group, extended attributes (the POSIX ACL among them; one the folder's
// default ACL gave the temporary and the old file lacks goes again) and
// mode, in that order, as a change of owner clears the set-ID bits and an
// ACL sets the group bits. False when the process may not give it all of
// them: the temporary would hand the file to another owner or drop a grant.
bool TakeOver(const struct stat& old, const fs::path& oldPath, const fs::path& temporary) {
  Fd fd(::open(temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat now {};
  if (fd.get() < 0 || ::fstat(fd.get(), &now) != 0) return false;
  if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && ::fchown(fd.get(), old.st_uid, old.st_gid) != 0)
    return false;
  const auto names = AttributeNames(oldPath);
  const auto given = AttributeNames(temporary, fd.get());
  if (!names || !given) return false;
  for (const std::string& name : *given)
    if (std::find(names->begin(), names->end(), name) == names->end() && ::fremovexattr(fd.get(), name.c_str()) != 0)
      return false;
  for (const std::string& name : *names) {
    const auto value = AttributeValue(oldPath, name);
    if (!value || ::fsetxattr(fd.get(), name.c_str(), value->data(), value->size(), 0) != 0) return false;
  }
  return ::fchmod(fd.get(), old.st_mode & 07777) == 0;
}

// Reads the whole file open at `fd` from its start.
std::error_code ReadAll(int fd, std::string& bytes) {
  bytes.clear();
  char buffer[65536];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LastError();
    if (n == 0) return {};
    bytes.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
}

std::error_code WriteAllAt(int fd, std::string_view bytes) {
  for (off_t at = 0; !bytes.empty();) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LastError();
    if (n == 0) return std::make_error_code(std::errc::io_error);
    bytes.remove_prefix(static_cast<std::size_t>(n));
    at += n;
  }
  return {};
}

// An exclusive lock on the whole file open at `fd` (flock), released when
// the scope ends: appends hold it from the size check to the cut-back, an
// in-place write from reading the old bytes to the final flush, so that
// programs writing one file never cut or mix each other's bytes. A write
// holds it for milliseconds, even on a machine at load 20; another program
// that holds it for as long as kLongestWait is hung, and the caller (a
// window) must not hang with it: the write then fails with timed_out.
class FileLock {
 public:
  static constexpr std::chrono::seconds kLongestWait{10};

  explicit FileLock(int fd) : fd_(fd) {
    using namespace std::chrono;
    const auto giveUp = steady_clock::now() + kLongestWait;
    // flock cannot wait with a bound; a short pause between looks that
    // grows to 10 ms keeps a long wait cheap and a short one short.
    auto pause = microseconds(100);
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK || steady_clock::now() >= giveUp) {
        error_ = errno == EWOULDBLOCK ? std::make_error_code(std::errc::timed_out) : LastError();
        return;
      }
      std::this_thread::sleep_for(pause);
      pause = std::min<microseconds>(pause * 2, milliseconds(10));
    }
    locked_ = true;
  }
  ~FileLock() { Release(); }
  // Before the descriptor closes: once it is closed, its number may name
  // another thread's file.
  void Release() {
    if (locked_) ::flock(fd_, LOCK_UN);
    locked_ = false;
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  const std::error_code& Error() const { return error_; }

 private:
  int fd_;
  bool locked_ = false;
  std::error_code error_;
};

// --- the journal of a write in place ---------------------------------------
//
// A write in place changes the file's bytes one by one and cuts it to the
// new length after: a process killed in between (or a power cut) would leave
// the new bytes with the old file's tail. So before the first byte changes,
// the new bytes and the old ones are made durable beside the file, in a
// journal ".<hash>.<process>-<attempt>.journal" of the file's mode: a line
// "safefile journal <new size> <old size> <FNV-1a of new and old, hex>", the
// new bytes, the old ones. It goes once the file is flushed. The next writer
// that finds one under the file's lock finishes that write first; one cut
// short by the kill fails its check and goes, and the file, not yet touched,
// keeps its old bytes.

constexpr std::string_view kJournalMark = "safefile journal ";

struct JournalBytes {
  std::string next;
  std::string old;
};

std::string JournalOf(std::string_view next, std::string_view old) {
  char head[96];
  std::snprintf(head, sizeof head, "%s%zu %zu %016llx\n", std::string(kJournalMark).c_str(), next.size(), old.size(),
                static_cast<unsigned long long>(Fnv1a(old, Fnv1a(next))));
  std::string bytes(head);
  bytes.append(next);
  bytes.append(old);
  return bytes;
}

// The journal's bytes when it is complete and whole.
std::optional<JournalBytes> ReadJournal(int fd) {
  std::string bytes;
  if (ReadAll(fd, bytes)) return std::nullopt;
  const std::size_t end = bytes.find('\n');
  if (end == std::string::npos || bytes.compare(0, kJournalMark.size(), kJournalMark) != 0) return std::nullopt;
  unsigned long long nextSize = 0, oldSize = 0, check = 0;
  char rest = 0;
  const std::string head = bytes.substr(kJournalMark.size(), end - kJournalMark.size());
  if (std::sscanf(head.c_str(), "%llu %llu %llx%c", &nextSize, &oldSize, &check, &rest) != 3) return std::nullopt;
  if (nextSize > bytes.size() || oldSize > bytes.size() || bytes.size() - end - 1 != nextSize + oldSize)
    return std::nullopt;
  JournalBytes journal{bytes.substr(end + 1, nextSize), bytes.substr(end + 1 + nextSize)};
  if (Fnv1a(journal.old, Fnv1a(journal.next)) != check) return std::nullopt;
  return journal;
}

// Whether `now` is what writing `next` over `old` in place leaves part way:
// each byte the new one or the old one, the length between the two.
bool PartWay(std::string_view now, std::string_view next, std::string_view old) {
  if (now.size() < std::min(next.size(), old.size()) || now.size() > std::max(next.size(), old.size())) return false;
  for (std::size_t i = 0; i < now.size(); ++i)
    if (!(i < next.size() && now[i] == next[i]) && !(i < old.size() && now[i] == old[i])) return false;
  return true;
}

// Whether the journal (stat'ed as `journal`) may be trusted to hold a write
// of the file `file`: made by a user who may write the file. A journal that
// a user who may only write the folder put there must not steer the file.
bool MadeByAWriterOf(const struct stat& journal, const struct stat& file, const fs::path& folder) {
  if (journal.st_uid == 0 || journal.st_uid == ::geteuid() || journal.st_uid == file.st_uid) return true;
  if (file.st_mode & S_IWOTH) return true;
  struct stat parent {};
  // In a set-group-ID folder every file gets the folder's group, whoever makes it.
  const bool groupTells = ::stat(folder.c_str(), &parent) == 0 && !(parent.st_mode & S_ISGID);
  return groupTells && journal.st_gid == file.st_gid && (file.st_mode & S_IWGRP);
}

// Writes `bytes` over the file open at `fd`, cuts it there and flushes it.
std::error_code WriteOver(int fd, std::string_view bytes) {
  if (auto error = WriteAllAt(fd, bytes)) return error;
  if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) return LastError();
  return ::fsync(fd) == 0 ? std::error_code() : LastError();
}

// With the file `final` open at `fd` and its lock held: finishes the writes
// in place of it that a process killed part way left journals of, and
// removes journals that finish nothing (cut short, not to be trusted, or of
// bytes the file no longer holds: it has been written whole since). Fails
// when a write it must finish fails; that journal then stays.
std::error_code FinishKilledWrites(const fs::path& final, int fd) {
  const fs::path folder = final.parent_path().empty() ? fs::path(".") : final.parent_path();
  for (const fs::path& path : LeftByEndedProcesses(final, kJournalSuffix)) {
    // Not held up by a pipe put there under a journal's name.
    Fd journalFd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat journal {}, file {};
    if (journalFd.get() < 0 || ::fstat(journalFd.get(), &journal) != 0 || ::fstat(fd, &file) != 0) continue;
    const auto bytes = S_ISREG(journal.st_mode) && MadeByAWriterOf(journal, file, folder)
                           ? ReadJournal(journalFd.get())
                           : std::nullopt;
    std::string now;
    if (bytes && !ReadAll(fd, now) && now != bytes->next && PartWay(now, bytes->next, bytes->old))
      if (auto error = WriteOver(fd, bytes->next)) return error;
    ::unlink(path.c_str());
  }
  return {};
}

// The same before a write of `final` that does not hold its lock (a
// replace): the file is opened and locked only where a journal is found.
std::error_code FinishKilledWrites(const fs::path& final) {
  if (LeftByEndedProcesses(final, kJournalSuffix).empty()) return {};
  Fd fd(::open(final.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  const FileLock lock(fd.get());
  if (lock.Error()) return lock.Error();
  return FinishKilledWrites(final, fd.get());
}

// Makes the journal of writing `next` over `old` in the file `final`,
// durable, before the file's first byte changes. None (and no error) where
// the folder lets nothing be made beside the file: the write then goes
// without, as it did before journals.
std::error_code MakeJournal(const fs::path& final, std::string_view next, std::string_view old,
                            std::optional<Temporary>& journal) {
  journal.emplace(final, final.parent_path(), kJournalSuffix);
  if (const std::error_code error = journal->Error()) {
    journal.reset();
    const bool folderRefuses =
        error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
    return folderRefuses ? std::error_code() : error;
  }
  Fd fd(::open(journal->Path().c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return LastError();
  if (auto error = WriteAll(fd.get(), JournalOf(next, old))) return error;
  if (::fsync(fd.get()) != 0) return LastError();
  if (auto error = fd.Close()) return error;
  SyncFolder(final.parent_path());
  return {};
}

// Writes the finished temporary's bytes into the file at `final` itself, for
// a file whose owner, group or attributes the process may not give a new
// file: the file stays the owner's, with its group, mode, ACL and links,
// as any program the owner let write it would leave it. The temporary has
// shown that the bytes can be written whole (size limit, room); the room is
// reserved in the file before its first byte changes, and a write that fails
// all the same puts the old bytes back.
std::error_code WriteInPlace(const fs::path& final, const fs::path& temporary) {
  std::string bytes;
  {
    Fd from(::open(temporary.c_str(), O_RDONLY | O_CLOEXEC));
    if (from.get() < 0) return LastError();
    if (auto error = ReadAll(from.get(), bytes)) return error;
  }
  Fd fd(::open(final.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return LastError();
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return LastError();
  if (!S_ISREG(st.st_mode)) return Denied();
  // Another program writing the file in place at the same moment waits
  // until these bytes are on the disk, and then writes over them whole.
  FileLock lock(fd.get());
  if (lock.Error()) return lock.Error();
  if (auto error = FinishKilledWrites(final, fd.get())) return error;
  std::string old;
  if (auto error = ReadAll(fd.get(), old)) return error;
  if (bytes.size() > old.size() &&
      ::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS)
    return LastError();
  // Goes (while the lock is held) once the file is flushed or its old bytes
  // are back.
  std::optional<Temporary> journal;
  if (auto error = MakeJournal(final, bytes, old, journal)) return error;
  // A flush that fails may have lost the new bytes on the way to the disk
  // (a full disk, an I/O error): the old bytes go back as after a failed
  // write.
  if (const std::error_code error = WriteOver(fd.get(), bytes)) {
    if (!WriteAllAt(fd.get(), old) && ::ftruncate(fd.get(), static_cast<off_t>(old.size())) == 0)
      ::fsync(fd.get());
    else if (journal)
      journal->Keep();  // neither bytes whole: the next writer makes them the new ones
    return error;
  }
  journal.reset();
  lock.Release();
  return fd.Close();
}

// Where no file can be made beside the file (a folder the user may not
// write, holding a file the user may): the new bytes are made in a private
// folder and written into the file in place.
std::error_code ReplaceFromAside(const fs::path& final, const FileWriter& write) {
  const PrivateFolder aside;
  if (aside.Path().empty()) return LastError();
  Temporary temporary(final, aside.Path());
  if (temporary.Error()) return temporary.Error();
  std::error_code error;
  if (!write(temporary.Path(), error)) return error ? error : std::make_error_code(std::errc::io_error);
  return WriteInPlace(final, temporary.Path());
}

std::error_code Replace(const fs::path& target, const FileWriter& write) {
  fs::path final;
  if (auto error = FinalTarget(target, final)) return error;
  // Renaming over the target needs no permission on it: the check is ours.
  if (WriteProtected(final)) return Denied();
  RemoveLeftovers(final);
  if (auto error = FinishKilledWrites(final)) return error;
  struct stat old {};
  const bool existed = ::stat(final.c_str(), &old) == 0;
  Temporary temporary(final);
  if (temporary.Error()) {
    const bool folderRefuses = temporary.Error() == std::errc::permission_denied ||
                               temporary.Error() == std::errc::operation_not_permitted;
    return existed && S_ISREG(old.st_mode) && folderRefuses ? ReplaceFromAside(final, write) : temporary.Error();
  }
  std::error_code error;
  if (!write(temporary.Path(), error)) return error ? error : std::make_error_code(std::errc::io_error);
  if (existed && !TakeOver(old, final, temporary.Path())) return WriteInPlace(final, temporary.Path());
  if ((error = SyncFile(temporary.Path()))) return error;
  if (::rename(temporary.Path().c_str(), final.c_str()) != 0) return LastError();
  temporary.Keep();
  SyncFolder(final.parent_path());
  return {};
}

std::error_code CreateNew(const fs::path& target, const FileWriter& write) {
  // A name that is taken stays with what holds it, write-protected or not.
  struct stat existing {};
  if (::lstat(target.c_str(), &existing) == 0) return std::make_error_code(std::errc::file_exists);
  RemoveLeftovers(target);
  Temporary temporary(target);
  if (temporary.Error()) return temporary.Error();
  std::error_code error;
  if (!write(temporary.Path(), error)) return error ? error : std::make_error_code(std::errc::io_error);
  if ((error = SyncFile(temporary.Path()))) return error;
  if ((error = RenameNoReplace(temporary.Path(), target))) return error;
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

// Whether `fd` is the file that stands at `path`: one that another program
// removed (or replaced) while this one waited for the lock is not.
bool StandsAt(int fd, const fs::path& path) {
  struct stat open {}, named {};
  return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

// Appends at the end of `fd` (opened with O_APPEND, its lock held). On
// failure the file is cut back to where it ended; a cut-back that fails
// too is told, as part of the entry then stays.
std::error_code AppendWhole(int fd, std::string_view bytes) {
  struct stat before {};
  if (::fstat(fd, &before) != 0) return LastError();
  const std::error_code error = WriteAll(fd, bytes);
  if (!error) return {};
  // An entry that wrote nothing (a file already at its size limit, a full
  // disk) leaves nothing to cut, even where the file cannot be shortened.
  struct stat after {};
  if (::fstat(fd, &after) == 0 && after.st_size == before.st_size) return error;
  while (::ftruncate(fd, before.st_size) != 0)
    if (errno != EINTR) return AppendFailure::PartLeft;
  return error;
}

// Opens `path` for appending: the file there, or a new one (`created`).
// `path` is the file itself (FinalTarget): a link put there meanwhile is
// not followed.
int OpenForAppending(const fs::path& path, bool& created) {
  created = false;
  for (;;) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT) return fd;
    const int made = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (made >= 0 || errno != EEXIST) {
      created = made >= 0;
      return made;
    }
    // Another program made it just now: open that one.
  }
}

class AppendCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "safefile append"; }
  std::string message(int) const override { return "the failed append could not be cut back"; }
};

}  // namespace

struct SizeLimitFailsWrites::Shared {
  std::mutex mutex;
  int holders = 0;
  struct sigaction before {};
};

SizeLimitFailsWrites::Shared& SizeLimitFailsWrites::State() {
  // The signal's disposition is the process's own, so its keeper is too.
  static Shared shared;
  return shared;
}

SizeLimitFailsWrites::SizeLimitFailsWrites() {
  Shared& shared = State();
  const std::lock_guard lock(shared.mutex);
  if (shared.holders++ > 0) return;
  // The signal goes to the whole process and any of its threads may take
  // it, so it is ignored process-wide, not blocked in this thread.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, &shared.before);
}

SizeLimitFailsWrites::~SizeLimitFailsWrites() {
  Shared& shared = State();
  const std::lock_guard lock(shared.mutex);
  if (--shared.holders == 0) ::sigaction(SIGXFSZ, &shared.before, nullptr);
}

std::error_code ReplaceFileWith(const fs::path& target, const FileWriter& write) {
  const SizeLimitFailsWrites signal;
  return Replace(target, write);
}

std::error_code ReplaceFile(const fs::path& target, std::string_view bytes) {
  const SizeLimitFailsWrites signal;
  return Replace(target, BytesWriter(bytes));
}

std::error_code CreateNewFile(const fs::path& target, std::string_view bytes) {
  const SizeLimitFailsWrites signal;
  return CreateNew(target, BytesWriter(bytes));
}

bool WriteProtected(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;  // a new file
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
         ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0;
}

std::error_code make_error_code(AppendFailure failure) {
  static const AppendCategory category;
  return {static_cast<int>(failure), category};
}

std::error_code AppendFile::Open(const fs::path& path) {
  if (fd_ >= 0) return {};
  path_ = path;
  return Reopen();
}

std::error_code AppendFile::Reopen() {
  Close();
  fs::path final;
  if (auto error = FinalTarget(path_, final)) return error;
  if (WriteProtected(final)) return Denied();
  fd_ = ::open(final.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  return fd_ >= 0 ? std::error_code() : LastError();
}

void AppendFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::error_code AppendFile::Append(std::string_view bytes) {
  if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
  const SizeLimitFailsWrites signal;
  // A file that is gone or replaced is looked for again; a few rounds, as
  // another program can do so only once per round.
  for (int round = 0; round < 3; ++round) {
    {
      FileLock lock(fd_);
      if (lock.Error()) return lock.Error();
      if (StandsAt(fd_, path_)) return WriteProtected(path_) ? Denied() : AppendWhole(fd_, bytes);
    }
    if (auto error = Reopen()) return error;
  }
  return std::make_error_code(std::errc::resource_unavailable_try_again);
}

std::error_code AppendToFile(const fs::path& path, std::string_view bytes) {
  const SizeLimitFailsWrites signal;
  for (int round = 0; round < 3; ++round) {
    fs::path final;
    if (auto error = FinalTarget(path, final)) return error;
    if (WriteProtected(final)) return Denied();
    bool created = false;
    Fd fd(OpenForAppending(final, created));
    if (fd.get() < 0) return LastError();
    std::error_code error;
    {
      FileLock lock(fd.get());
      if (lock.Error()) return lock.Error();
      if (!StandsAt(fd.get(), final)) continue;  // removed by its maker meanwhile
      error = AppendWhole(fd.get(), bytes);
      // A file this call made goes again, unless another program has
      // written to it meanwhile; while the lock is held nobody appends.
      struct stat now {};
      if (error && created && ::fstat(fd.get(), &now) == 0 && now.st_size == 0) ::unlink(final.c_str());
    }
    return error ? error : fd.Close();
  }
  return std::make_error_code(std::errc::resource_unavailable_try_again);
}

std::error_code EmptyFile(const fs::path& path) {
  fs::path final;
  if (auto error = FinalTarget(path, final)) return error;
  if (WriteProtected(final)) return Denied();
  Fd fd(::open(final.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd.get() < 0) return LastError();
  FileLock lock(fd.get());
  if (lock.Error()) return lock.Error();
  return ::ftruncate(fd.get(), 0) == 0 ? std::error_code() : LastError();
}

}  // namespace safefile
