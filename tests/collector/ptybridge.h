// Two pseudo-terminals joined back to back: the library opens one slave
// path as its serial device, a peer script the other.
#pragma once

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "serialpeer.h"

namespace trellantest {

class PtyBridge {
 public:
  PtyBridge() : relay_([this] { Relay(); }) {}
  ~PtyBridge() {
    stop_ = true;
    relay_.join();
  }
  PtyBridge(const PtyBridge&) = delete;
  PtyBridge& operator=(const PtyBridge&) = delete;

  const std::string& LibrarySide() const { return library_.SlavePath(); }
  const std::string& PeerSide() const { return peer_.SlavePath(); }
  // Bytes the library has sent so far.
  std::size_t SentByLibrary() const { return sent_; }
  // Frames ending in CR the library has sent so far (QM requests and writes).
  std::size_t FramesByLibrary() const { return frames_; }
  // Bytes the library wrote that the relay has not passed on yet (the next
  // opener of the library's side flushes them).
  int WaitingFromLibrary() const {
    int n = 0;
    return ioctl(library_.MasterFd(), FIONREAD, &n) == 0 ? n : -1;
  }

 private:
  void Relay() {
    pollfd fds[2] = {{library_.MasterFd(), POLLIN, 0}, {peer_.MasterFd(), POLLIN, 0}};
    while (!stop_) {
      if (poll(fds, 2, 20) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        unsigned char buffer[512];
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n <= 0) continue;
        if (i == 0) {
          sent_ += static_cast<std::size_t>(n);
          frames_ += static_cast<std::size_t>(std::count(buffer, buffer + n, '\r'));
        }
        (i == 0 ? peer_ : library_).Write(protocol::Bytes(buffer, buffer + n));
      }
    }
  }

  testsupport::PtyPair library_;
  testsupport::PtyPair peer_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> sent_{0};
  std::atomic<std::size_t> frames_{0};
  std::thread relay_;
};

// Polls a condition every 20 ms until it holds or `limit` passes.
inline bool Eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace trellantest
