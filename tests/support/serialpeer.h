// Serial tests cross a pseudo-terminal pair: the test holds the master end,
// a peer process (pymodbus, or one of our scripted meters) opens the slave
// end by its path as if it were a real serial port.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "protocol/hexframe.h"

namespace testsupport {

class PtyPair {
 public:
  PtyPair();  // raw mode on both ends; throws std::runtime_error on failure
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& SlavePath() const { return slavePath_; }
  int MasterFd() const { return master_; }

  void Write(const protocol::Bytes& bytes);
  // Drops whatever is waiting to be read (stale input before a send).
  void Drain();
  // Reads until `complete` says the bytes so far are a whole reply, or until
  // `timeout` passes with the reply still incomplete. Returns what came.
  protocol::Bytes ReadUntil(const std::function<bool(const protocol::Bytes&)>& complete,
                            std::chrono::milliseconds timeout);

 private:
  int master_ = -1;
  int slave_ = -1;  // kept open so the master never sees a hang-up
  std::string slavePath_;
};

// A child process, ended (SIGTERM, then SIGKILL) and reaped on destruction.
class PeerProcess {
 public:
  explicit PeerProcess(std::vector<std::string> argv);
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;
  bool Running();

 private:
  int pid_ = -1;
};

// Directory of the peer scripts in the source tree (tests/peers).
std::string PeerScriptDir();
// The Python that has the Debian pymodbus and pyserial packages.
inline const char* kSystemPython = "/usr/bin/python3";

// Writes `request` and collects the reply; repeats up to `attempts` times
// until some reply comes (a peer that is still starting answers nothing).
protocol::Bytes ExchangeWhenReady(PtyPair& link, const protocol::Bytes& request,
                                  const std::function<bool(const protocol::Bytes&)>& complete,
                                  int attempts = 50,
                                  std::chrono::milliseconds perAttempt = std::chrono::milliseconds(200));

}  // namespace testsupport
