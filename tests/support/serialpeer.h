// Serial tests cross a pseudo-terminal pair: the test holds the master end,
// a peer process (pymodbus, or one of our scripted meters) opens the slave
// end by its path as if it were a real serial port.
#pragma once

#include <chrono>
#include <cstddef>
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

// A wait for a peer ends on its bytes; the bound only ends a test whose peer
// has failed, so it is generous for a loaded machine.
inline constexpr std::chrono::milliseconds kReplyWait{30000};
// How long a line stays quiet before "no reply" is taken: a slow machine
// cannot turn silence into a reply, so this bound decides no result.
inline constexpr std::chrono::milliseconds kQuietWait{500};
// The reply a peer is to send: whole (the end rule says when), or cut short
// after so many bytes, or none at all (0).
inline constexpr std::size_t kWholeReply = static_cast<std::size_t>(-1);

// Reads one reply of the expected shape.
protocol::Bytes ReadReply(PtyPair& link, const std::function<bool(const protocol::Bytes&)>& complete,
                          std::size_t expected = kWholeReply);

// Writes `request` and collects the reply; repeats up to `attempts` times
// until some reply comes (a peer that is still starting answers nothing).
protocol::Bytes ExchangeWhenReady(PtyPair& link, const protocol::Bytes& request,
                                  const std::function<bool(const protocol::Bytes&)>& complete,
                                  int attempts = 150,
                                  std::chrono::milliseconds perAttempt = std::chrono::milliseconds(200));

}  // namespace testsupport
