// The scripted QM meter (tests/peers/qm_meter.py) as a process on a device
// path, with a way to wait until it listens.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "serialpeer.h"

namespace testsupport {

// The meter writes to a FIFO once its port is open and flushed, so that no
// request goes out while it is still starting.
class ScriptedQmMeter {
 public:
  ScriptedQmMeter(const std::string& port, const std::vector<std::string>& options, const std::string& fifoFolder) {
    static std::atomic<int> serial{0};
    fifo_ = fifoFolder + "/qm_meter_ready_" + std::to_string(getpid()) + "_" + std::to_string(serial++);
    unlink(fifo_.c_str());
    if (mkfifo(fifo_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    // Read-write: poll waits for the meter's line instead of reporting a
    // hang-up while no writer has opened the FIFO yet.
    fifoFd_ = open(fifo_.c_str(), O_RDWR | O_NONBLOCK);
    std::vector<std::string> argv{kSystemPython, PeerScriptDir() + "/qm_meter.py", port, "--ready-file", fifo_};
    argv.insert(argv.end(), options.begin(), options.end());
    peer_ = std::make_unique<PeerProcess>(argv);
  }
  ~ScriptedQmMeter() {
    peer_.reset();
    if (fifoFd_ >= 0) close(fifoFd_);
    unlink(fifo_.c_str());
  }
  ScriptedQmMeter(const ScriptedQmMeter&) = delete;
  ScriptedQmMeter& operator=(const ScriptedQmMeter&) = delete;

  // Waits until the meter listens, as long as a reply may take on a loaded
  // machine.
  bool Ready() {
    pollfd p{fifoFd_, POLLIN, 0};
    return poll(&p, 1, static_cast<int>(kReplyWait.count())) == 1 && (p.revents & POLLIN);
  }

 private:
  std::string fifo_;
  int fifoFd_ = -1;
  std::unique_ptr<PeerProcess> peer_;
};

}  // namespace testsupport
