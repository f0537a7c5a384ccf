// Runs a step of the code in a child process that cannot write as usual: its
// files cannot grow beyond a size limit (writes past it fail with EFBIG, as on
// a full disk), or a folder is read-only to it. The child's answer comes back
// as its exit status; what it left in the files is what the parent checks.
#pragma once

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
#include <string>

namespace failingdisk {

enum class Outcome { True, False, NotSetUp };

inline Outcome RunInChild(const std::function<bool()>& setUp, const std::function<bool()>& step) {
  std::fflush(nullptr);  // nothing buffered is written twice
  const pid_t child = ::fork();
  if (child == 0) {
    if (!setUp()) ::_exit(77);
    ::_exit(step() ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return Outcome::NotSetUp;
  switch (WEXITSTATUS(status)) {
    case 0: return Outcome::True;
    case 1: return Outcome::False;
    default: return Outcome::NotSetUp;
  }
}

// `step` with every file limited to `limitBytes`; SIGXFSZ is ignored, so a
// write past the limit fails with EFBIG instead of ending the process.
inline Outcome WithFileSizeLimit(rlim_t limitBytes, const std::function<bool()>& step) {
  return RunInChild(
      [limitBytes] {
        ::signal(SIGXFSZ, SIG_IGN);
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

// A read-only bind mount of `folder` onto itself, in a mount namespace of the
// child alone (root ignores permission bits, so a mode of 0555 would not do).
// A user without the right enters a user namespace of its own first.
inline bool MountReadOnly(const std::filesystem::path& folder) {
  if (::geteuid() == 0) {
    if (::unshare(CLONE_NEWNS) != 0) return false;
  } else {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    if (!WriteProcFile("/proc/self/setgroups", "deny") ||
        !WriteProcFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
        !WriteProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
      return false;
  }
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
         ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

}  // namespace detail

// `step` with `folder` read-only. NotSetUp where the machine allows no mount
// namespace.
inline Outcome WithReadOnlyFolder(const std::filesystem::path& folder, const std::function<bool()>& step) {
  return RunInChild([&folder] { return detail::MountReadOnly(folder); }, step);
}

}  // namespace failingdisk
