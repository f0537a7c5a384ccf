// The calls are taken over by defining them in the test program, which the
// dynamic linker (and the static link of the code under test) binds before
// the C library; each passes on to the definition it hides (the C library's,
// or a sanitizer's in front of it), so an unarmed program behaves as usual.
#include "callfaults.h"

#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <utility>

namespace callfaults {
namespace {

struct Rule {
  Call call;
  FileMatch file;
  Effect effect;
  std::atomic<bool> spent{false};
};

// Set once, in the child, and never freed: the child ends with it.
std::atomic<Rule*> armed{nullptr};

std::string PathOf(int fd) {
  char link[40];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[PATH_MAX];
  const ssize_t n = ::readlink(link, path, sizeof path);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// The armed rule when it is meant for `call` on `fd`.
Rule* Meant(Call call, int fd) {
  Rule* rule = armed.load();
  if (rule == nullptr || rule->call != call || rule->spent.load()) return nullptr;
  if (!rule->file(PathOf(fd))) return nullptr;
  if (rule->effect != Effect::FailWithEio) rule->spent = true;
  return rule;
}

template <class Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

void Arm(Call call, FileMatch file, Effect effect) {
  armed.store(new Rule{call, std::move(file), effect});
}

}  // namespace callfaults

using callfaults::Call;
using callfaults::Effect;

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  static const auto next = callfaults::Next<ssize_t (*)(int, const void*, size_t)>("write");
  if (const auto* rule = callfaults::Meant(Call::Write, fd)) {
    if (rule->effect == Effect::FailWithEio) {
      errno = EIO;
      return -1;
    }
    if (rule->effect == Effect::StopHalfway && size > 1) {
      const ssize_t n = next(fd, data, size / 2);
      ::raise(SIGSTOP);
      return n;
    }
    ::raise(SIGSTOP);
  }
  return next(fd, data, size);
}

namespace {
int Truncate(int (*next)(int, off_t), int fd, off_t length) {
  if (const auto* rule = callfaults::Meant(Call::Truncate, fd)) {
    if (rule->effect == Effect::FailWithEio) {
      errno = EIO;
      return -1;
    }
    ::raise(SIGSTOP);
  }
  return next(fd, length);
}
}  // namespace

extern "C" int ftruncate(int fd, off_t length) {
  static const auto next = callfaults::Next<int (*)(int, off_t)>("ftruncate");
  return Truncate(next, fd, length);
}
extern "C" int ftruncate64(int fd, off64_t length) {
  static const auto next = callfaults::Next<int (*)(int, off_t)>("ftruncate64");
  return Truncate(next, fd, length);
}

extern "C" int fsync(int fd) {
  static const auto next = callfaults::Next<int (*)(int)>("fsync");
  if (const auto* rule = callfaults::Meant(Call::Flush, fd)) {
    if (rule->effect == Effect::FailWithEio) {
      errno = EIO;
      return -1;
    }
    ::raise(SIGSTOP);
  }
  return next(fd);
}
