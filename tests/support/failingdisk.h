// Runs a step of the code in a child process that cannot write as usual: its
// files cannot grow beyond a size limit (as `ulimit -f` sets it), a folder is
// read-only to it, or its disk is small; or in a
// child that runs as root or as a user without root's rights. The child's
// answer comes back as its exit status; what it left in the files is what
// the parent checks.
#pragma once

#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>

namespace failingdisk {

// What the step answered; or that the child could not be set up; or that a
// signal ended it (SIGXFSZ for a write past the size limit that the code did
// not guard against).
enum class Outcome { True, False, NotSetUp, EndedBySignal };
inline void PrintTo(Outcome outcome, std::ostream* os) {
  constexpr const char* kNames[] = {"True", "False", "NotSetUp", "EndedBySignal"};
  *os << kNames[static_cast<int>(outcome)];
}

inline Outcome RunInChild(const std::function<bool()>& setUp, const std::function<bool()>& step) {
  std::fflush(nullptr);  // nothing buffered is written twice
  const pid_t child = ::fork();
  if (child == 0) {
    if (!setUp()) ::_exit(77);
    ::_exit(step() ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return Outcome::NotSetUp;
  if (WIFSIGNALED(status)) return Outcome::EndedBySignal;
  if (!WIFEXITED(status)) return Outcome::NotSetUp;
  switch (WEXITSTATUS(status)) {
    case 0: return Outcome::True;
    case 1: return Outcome::False;
    default: return Outcome::NotSetUp;
  }
}

// `step` with every file limited to `limitBytes`, as the shell's `ulimit -f`
// leaves a program: a write past the limit fails with EFBIG and raises
// SIGXFSZ, whose default ends the process. The code under test must fail
// such a write as it fails one on a full disk, and live on.
inline Outcome WithFileSizeLimit(rlim_t limitBytes, const std::function<bool()>& step) {
  return RunInChild(
      [limitBytes] {
        ::signal(SIGXFSZ, SIG_DFL);
        rlimit limit{};
        if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
        limit.rlim_cur = limitBytes;
        return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
      },
      step);
}

namespace detail {

inline bool WriteProcFile(const char* path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

// Enters a user namespace of its own in which the caller is `uid` (its own
// uid and gid mapped onto `uid`, `gid`).
inline bool EnterUserNamespaceAs(uid_t uid, gid_t gid, int moreFlags = 0) {
  const uid_t outside = ::geteuid();
  const gid_t outsideGroup = ::getegid();
  if (::unshare(CLONE_NEWUSER | moreFlags) != 0) return false;
  return WriteProcFile("/proc/self/setgroups", "deny") &&
         WriteProcFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(outside) + " 1") &&
         WriteProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(outsideGroup) + " 1");
}

// A mount namespace of the child alone, whose mounts no other process sees.
// A user without the right enters a user namespace of its own first.
inline bool EnterMountNamespace() {
  const bool entered = ::geteuid() == 0 ? ::unshare(CLONE_NEWNS) == 0
                                         : EnterUserNamespaceAs(::geteuid(), ::getegid(), CLONE_NEWNS);
  return entered && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A read-only bind mount of `folder` onto itself, in a mount namespace of the
// child alone (root ignores permission bits, so a mode of 0555 would not do).
inline bool MountReadOnly(const std::filesystem::path& folder) {
  return EnterMountNamespace() && ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
         ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

}  // namespace detail

// `step` with `folder` read-only. NotSetUp where the machine allows no mount
// namespace.
inline Outcome WithReadOnlyFolder(const std::filesystem::path& folder, const std::function<bool()>& step) {
  return RunInChild([&folder] { return detail::MountReadOnly(folder); }, step);
}

// `step` on a disk of `bytes` (a tmpfs, empty at first) mounted on `folder`,
// which several processes of the step share and fill together: the step
// forks them after the mount. What it wants checked it copies out of
// `folder`, as the mount goes with the child. NotSetUp where the machine
// allows no mount namespace.
inline Outcome WithSmallDisk(const std::filesystem::path& folder, std::size_t bytes,
                             const std::function<bool()>& step) {
  return RunInChild(
      [&folder, bytes] {
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
        return detail::EnterMountNamespace() &&
               ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
      },
      step);
}

// --- who runs the step ------------------------------------------------------------

// The unprivileged user a root test run becomes (nobody).
inline constexpr uid_t kUnprivilegedId = 65534;

// `step` as root, who may write any file whatever its permission bits: the
// test's own root, or, for a test run by another user, root of a user
// namespace of its own, who has the same right over that user's files.
// NotSetUp where the machine allows no user namespace.
inline Outcome AsRoot(const std::function<bool()>& step) {
  return RunInChild([] { return ::geteuid() == 0 || detail::EnterUserNamespaceAs(0, 0); }, step);
}

// `step` as a user without root's rights: the test's own user, or, for a
// test run by root, user nobody, for whom the test has opened its folder in
// the temporary folder (OpenToEveryone). NotSetUp when root cannot become
// nobody, or nobody cannot use the temporary folder.
inline Outcome AsUnprivilegedUser(const std::function<bool()>& step) {
  return RunInChild(
      [] {
        if (::geteuid() != 0) return true;
        std::error_code error;
        const auto temporary = std::filesystem::temp_directory_path(error);
        return !error && ::setgroups(0, nullptr) == 0 && ::setgid(kUnprivilegedId) == 0 &&
               ::setuid(kUnprivilegedId) == 0 && ::access(temporary.c_str(), W_OK | X_OK) == 0;
      },
      step);
}

// Both kinds of user, for tests that run a step as each.
struct User {
  const char* name;
  Outcome (*run)(const std::function<bool()>& step);
};
inline void PrintTo(const User& user, std::ostream* os) { *os << user.name; }
inline constexpr User kUsers[] = {{"Root", AsRoot}, {"UnprivilegedUser", AsUnprivilegedUser}};

// Lets every user write in `folder`, a folder the test made in the temporary
// folder, and reach it: the folder gets mode 0777, each folder between it
// and the temporary folder the right to pass through. Nothing above the
// temporary folder is changed.
inline void OpenToEveryone(const std::filesystem::path& folder) {
  ::chmod(folder.c_str(), 0777);
  std::error_code error;
  const auto temporary = std::filesystem::weakly_canonical(std::filesystem::temp_directory_path(error));
  if (error) return;
  for (auto above = std::filesystem::weakly_canonical(folder).parent_path();
       above.string().size() > temporary.string().size() && above.string().rfind(temporary.string(), 0) == 0;
       above = above.parent_path()) {
    struct stat st {};
    if (::stat(above.c_str(), &st) == 0 && st.st_uid == ::geteuid())
      ::chmod(above.c_str(), (st.st_mode & 07777) | S_IXUSR | S_IXGRP | S_IXOTH);
  }
}

}  // namespace failingdisk
