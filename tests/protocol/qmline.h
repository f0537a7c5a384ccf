// The scripted QM meter (tests/peers/qm_meter.py) on a fresh pseudo-terminal.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "serialpeer.h"

namespace testsupport {

// A meter process on the slave end of a fresh pseudo-terminal. The meter
// writes to a FIFO once its port is open, so the first request is never lost.
class QmLine {
 public:
  explicit QmLine(std::vector<std::string> options) {
    static std::atomic<int> serial{0};
    fifo_ = testing::TempDir() + "qm_ready_" + std::to_string(getpid()) + "_" + std::to_string(serial++);
    unlink(fifo_.c_str());
    if (mkfifo(fifo_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    // Read-write, so that poll waits for the meter's line instead of
    // reporting a hang-up while no writer has opened the FIFO yet.
    fifoFd_ = open(fifo_.c_str(), O_RDWR | O_NONBLOCK);
    std::vector<std::string> argv{kSystemPython, PeerScriptDir() + "/qm_meter.py", link_.SlavePath(),
                                  "--ready-file", fifo_};
    argv.insert(argv.end(), options.begin(), options.end());
    peer_ = std::make_unique<PeerProcess>(argv);
  }
  ~QmLine() {
    if (fifoFd_ >= 0) close(fifoFd_);
    unlink(fifo_.c_str());
  }
  bool Ready() {
    pollfd p{fifoFd_, POLLIN, 0};
    return poll(&p, 1, static_cast<int>(kReplyWait.count())) == 1 && (p.revents & POLLIN);
  }
  PtyPair& Link() { return link_; }

 private:
  PtyPair link_;
  std::string fifo_;
  int fifoFd_ = -1;
  std::unique_ptr<PeerProcess> peer_;
};

}  // namespace testsupport
