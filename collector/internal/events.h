// A manual-reset event: once set it stays set until reset, and every waiter
// wakes. A worker's pauses wait on its stop event, so a stop request ends a
// pause at once instead of after it; its descriptor lets a worker wait for
// line input and the stop at once.
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace trellan {

class ManualResetEvent {
 public:
  ManualResetEvent() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~ManualResetEvent() {
    if (fd_ >= 0) close(fd_);
  }
  ManualResetEvent(const ManualResetEvent&) = delete;
  ManualResetEvent& operator=(const ManualResetEvent&) = delete;

  void Set() {
    {
      std::lock_guard lock(mutex_);
      set_ = true;
      if (fd_ >= 0 && eventfd_write(fd_, 1) != 0) {
        // The counter cannot overflow from one write per Set.
      }
    }
    changed_.notify_all();
  }
  void Reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
    eventfd_t drained = 0;
    if (fd_ >= 0) eventfd_read(fd_, &drained);
  }
  // Readable while the event is set; -1 when the system gave none.
  int PollFd() const { return fd_; }
  bool IsSet() const {
    std::lock_guard lock(mutex_);
    return set_;
  }
  void Wait() const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return set_; });
  }
  // True when the event is (or becomes) set within `timeout`.
  bool WaitFor(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return set_; });
  }

 private:
  int fd_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool set_ = false;
};

}  // namespace trellan
