#include "settingslock.h"

#include <QFileInfo>
#include <QSysInfo>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace mainwindow {

namespace {

using std::chrono::milliseconds;

// Where neither the folder's changes nor the holder's end can be waited on
// (a holder on another machine sharing the folder, a system without these
// calls), the lock is looked at again this often.
constexpr milliseconds kLookAgain{100};

void Drain(int fd) {
  char events[4096];
  while (::read(fd, events, sizeof events) > 0) {
  }
}

}  // namespace

SettingsLock::SettingsLock(const QString& storeName, milliseconds longestWait)
    : storeName_(storeName), lock_(storeName + QStringLiteral(".lock")), longestWait_(longestWait) {
  // A living holder's lock never turns stale by age: a save waits for it
  // (up to the longest wait) instead of taking it from a program that
  // merely runs slowly. A holder that has ended leaves a stale lock, which
  // QLockFile takes over at once.
  lock_.setStaleLockTime(0);
  changes_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (changes_ >= 0) {
    const QByteArray folder = QFileInfo(storeName).absolutePath().toLocal8Bit();
    if (::inotify_add_watch(changes_, folder.constData(), IN_DELETE | IN_MOVED_FROM | IN_CLOSE_WRITE) < 0) {
      ::close(changes_);
      changes_ = -1;
    }
  }
}

SettingsLock::~SettingsLock() {
  if (changes_ >= 0) ::close(changes_);
}

SettingsLock::Outcome SettingsLock::Take() {
  using Clock = std::chrono::steady_clock;
  const auto giveUp = Clock::now() + longestWait_;
  for (;;) {
    // Watched before each look, so a release between the look and the
    // wait still wakes the wait.
    if (lock_.tryLock(0)) break;
    if (lock_.error() != QLockFile::LockFailedError) return Outcome::Failed;
    const auto left = std::chrono::duration_cast<milliseconds>(giveUp - Clock::now());
    if (left <= milliseconds::zero()) return Outcome::GaveUp;
    WaitForChange(left);
  }
  // The lock file names this process; it is no wider open than the store.
  struct stat store {};
  if (::stat(storeName_.toLocal8Bit().constData(), &store) == 0)
    ::chmod((storeName_ + QStringLiteral(".lock")).toLocal8Bit().constData(), store.st_mode & 0666);
  return Outcome::Taken;
}

void SettingsLock::WaitForChange(milliseconds wait) {
  std::vector<pollfd> events;
  if (changes_ >= 0) events.push_back({changes_, POLLIN, 0});
  qint64 pid = 0;
  QString host;
  QString application;
  int holder = -1;
  // A holder that has ended but whose parent has not yet collected it still
  // counts as running for the lock: it is looked at again in rounds.
  if (lock_.getLockInfo(&pid, &host, &application) && pid > 0 && pid != endedHolder_ &&
      (host.isEmpty() || host == QSysInfo::machineHostName())) {
    holder = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (holder < 0 && errno == ESRCH) return;  // ended already: the next look takes the lock over
    if (holder >= 0) events.push_back({holder, POLLIN, 0});
  }
  // Woken by the lock file's removal or by its holder's end; without both
  // to wait on, the lock is looked at again in rounds.
  const milliseconds timeout = changes_ >= 0 && holder >= 0 ? wait : std::min(wait, kLookAgain);
  ::poll(events.data(), events.size(), static_cast<int>(timeout.count()));
  if (changes_ >= 0) Drain(changes_);
  if (holder >= 0) {
    if (events.back().revents & POLLIN) endedHolder_ = pid;
    ::close(holder);
  }
}

}  // namespace mainwindow
