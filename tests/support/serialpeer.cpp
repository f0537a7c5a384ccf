/*
 * Implements the pseudo-terminal link and the peer child process that the serial tests talk
 * through. PtyPair opens a raw pty pair, keeps both ends open and makes the master non-blocking,
 * so Write, Drain and ReadUntil work by polling it. ReadReply and ExchangeWhenReady are built on
 * ReadUntil. The first picks its time bound from the reply size it expects. The second drains
 * stale input, writes the request and repeats until some bytes come back. PeerProcess forks and
 * execs the peer, and on destruction signals it and reaps it.
 */
#include "serialpeer.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#ifndef PEER_SCRIPT_DIR
#error "PEER_SCRIPT_DIR must name tests/peers"
#endif

namespace testsupport {

PtyPair::PtyPair() {
  char name[256] = {};
  if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  slavePath_ = name;
  // Both ends go raw so bytes pass unchanged, with no echo, no line buffering and no CR/LF
  // translation.
  for (int fd : {master_, slave_}) {
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
  }
  // With a non-blocking master, Drain's read loop returns once the pty is empty, and Write gets
  // EAGAIN instead of blocking when the pty buffer is full.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyPair::~PtyPair() {
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

void PtyPair::Write(const protocol::Bytes& bytes) {
  std::size_t done = 0;
  // Partial writes are continued from `done`. EAGAIN, EINTR or a zero-byte write waits up to 100
  // ms for room, and any other error throws.
  while (done < bytes.size()) {
    const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      throw std::runtime_error(std::string("write: ") + std::strerror(errno));
    } else {
      pollfd p{master_, POLLOUT, 0};
      poll(&p, 1, 100);
    }
  }
}

void PtyPair::Drain() {
  std::uint8_t buffer[256];
  // read fails with EAGAIN once nothing is left, which ends the loop.
  while (read(master_, buffer, sizeof buffer) > 0) {
  }
}

protocol::Bytes PtyPair::ReadUntil(const std::function<bool(const protocol::Bytes&)>& complete,
                                   std::chrono::milliseconds timeout) {
  protocol::Bytes reply;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // `complete` is asked before any read, so a rule that already holds on no bytes returns an empty
  // reply at once.
  while (!complete(reply)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // `left` is rounded down, so less than 1 ms remaining counts as the deadline passed.
    if (left.count() <= 0) break;
    pollfd p{master_, POLLIN, 0};
    // On a timeout or an interrupted poll the loop goes round and checks `complete` and the
    // deadline again.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    std::uint8_t buffer[256];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) reply.insert(reply.end(), buffer, buffer + n);
  }
  return reply;
}

PeerProcess::PeerProcess(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // execv does not search PATH, so argv[0] must be a full path. If exec fails, the child leaves
    // with status 127 through _exit.
    execv(args[0], args.data());
    _exit(127);
  }
}

PeerProcess::~PeerProcess() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // 50 rounds of 20 ms give the peer about 1 s after SIGTERM before SIGKILL.
  for (int i = 0; i < 50; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    pollfd none{-1, 0, 0};
    poll(&none, 0, 20);  // give it 1 s in all to stop by itself
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

bool PeerProcess::Running() {
  if (pid_ <= 0) return false;
  // Running reaps the child itself and sets pid_ to -1, so the destructor skips it and never
  // signals a pid that may have been reused.
  if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

std::string PeerScriptDir() { return PEER_SCRIPT_DIR; }

protocol::Bytes ReadReply(PtyPair& link, const std::function<bool(const protocol::Bytes&)>& complete,
                          std::size_t expected) {
  // An expected size of 0 means silence is wanted, so only the short kQuietWait is spent.
  if (expected == 0) return link.ReadUntil(complete, kQuietWait);
  // A cut-short reply stops at `expected` bytes even if `complete` never holds; for example,
  // expected 3 stops after 3 bytes. kWholeReply turns the size test off, so only `complete` ends
  // the wait.
  return link.ReadUntil(
      [&](const protocol::Bytes& r) { return complete(r) || (expected != kWholeReply && r.size() >= expected); },
      kReplyWait);
}

protocol::Bytes ExchangeWhenReady(PtyPair& link, const protocol::Bytes& request,
                                  const std::function<bool(const protocol::Bytes&)>& complete,
                                  int attempts, std::chrono::milliseconds perAttempt) {
  for (int i = 0; i < attempts; ++i) {
    // Leftovers from an earlier attempt are dropped, so a late answer to it is not taken as this
    // attempt's reply.
    link.Drain();
    link.Write(request);
    auto reply = link.ReadUntil(complete, perAttempt);
    // No bytes at all means the peer is not yet listening, so the request is sent again. The
    // defaults give 150 × 200 ms = 30 s in all.
    if (!reply.empty()) {
      // A reply may still be arriving; give it the rest of its time.
      if (!complete(reply)) {
        // `rest` is collected on its own, so the rule judges it joined to what already came.
        auto rest = link.ReadUntil([&](const protocol::Bytes& more) {
          protocol::Bytes all = reply;
          all.insert(all.end(), more.begin(), more.end());
          return complete(all);
        }, perAttempt);
        reply.insert(reply.end(), rest.begin(), rest.end());
      }
      return reply;
    }
  }
  return {};
}

}  // namespace testsupport
