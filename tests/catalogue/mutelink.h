// A TCP relay on a free loopback port to a server, on a thread of its own,
// that can fall silent. Open, it passes bytes both ways. Muted, it holds
// every connection and accepts new ones but passes nothing: the program's
// requests are taken (their packets acknowledged) and never answered, as by
// a server that has stopped or a network that drops the way back.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace cataloguetest {

class MuteLink {
 public:
  explicit MuteLink(int serverPort) : serverPort_(serverPort) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        pipe(wake_) != 0)
      throw std::runtime_error("MuteLink: no listener");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~MuteLink() {
    Ask(Mode::End);
    thread_.join();
    for (const auto& [a, b] : pairs_) Close(a, b);
    for (int held : held_) close(held);
    for (int fd : {listener_, wake_[0], wake_[1]}) close(fd);
  }
  MuteLink(const MuteLink&) = delete;
  MuteLink& operator=(const MuteLink&) = delete;

  int Port() const { return port_; }
  // Both return once the relay works so.
  void Mute() { Ask(Mode::Muted); }
  // The connections held while muted are closed (the server sees its
  // clients go); new ones pass again.
  void Open() { Ask(Mode::Open); }

 private:
  enum class Mode { Open, Muted, End };

  static sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
  }
  static void Close(int a, int b) {
    close(a);
    close(b);
  }

  void Ask(Mode mode) {
    std::unique_lock lock(mutex_);
    asked_ = mode;
    const char byte = 1;
    if (write(wake_[1], &byte, 1) != 1) throw std::runtime_error("MuteLink: wake");
    done_.wait(lock, [&] { return mode_ == asked_; });
  }

  void Apply() {
    std::lock_guard lock(mutex_);
    if (asked_ == Mode::Muted) {
      for (const auto& [a, b] : pairs_) held_.insert(held_.end(), {a, b});
      pairs_.clear();
    } else if (asked_ == Mode::Open) {
      for (int held : held_) close(held);
      held_.clear();
    }
    mode_ = asked_;
    done_.notify_all();
  }

  void Accept() {
    const int client = accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    if (mode_ == Mode::Muted) {
      held_.push_back(client);
      return;
    }
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = Loopback(serverPort_);
    if (server < 0 || connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      Close(client, server);
      return;
    }
    pairs_.emplace_back(client, server);
  }

  // Passes what one end sent to the other; false when either end is done.
  static bool Pass(int from, int to) {
    char buffer[65536];
    const ssize_t n = recv(from, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    for (ssize_t sent = 0; sent < n;) {
      const ssize_t m = send(to, buffer + sent, static_cast<std::size_t>(n - sent), MSG_NOSIGNAL);
      if (m <= 0) return false;
      sent += m;
    }
    return true;
  }

  void Run() {
    while (mode_ != Mode::End) {
      std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      for (const auto& [a, b] : pairs_) fds.insert(fds.end(), {{a, POLLIN, 0}, {b, POLLIN, 0}});
      if (poll(fds.data(), fds.size(), -1) <= 0) continue;
      if (fds[0].revents) {
        char byte;
        if (read(wake_[0], &byte, 1) == 1) Apply();
        continue;
      }
      // The pairs as polled, each with its two entries of `fds`; the ones
      // that are done go after the pass.
      std::vector<std::pair<int, int>> alive;
      for (std::size_t i = 0; i < pairs_.size(); ++i) {
        const auto [a, b] = pairs_[i];
        const auto ready = [&](std::size_t k) { return (fds[2 + 2 * i + k].revents & (POLLIN | POLLHUP | POLLERR)) != 0; };
        if ((!ready(0) || Pass(a, b)) && (!ready(1) || Pass(b, a))) alive.emplace_back(a, b);
        else Close(a, b);
      }
      pairs_ = std::move(alive);
      if (fds[1].revents) Accept();
    }
  }

  const int serverPort_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable done_;
  Mode asked_ = Mode::Open;
  Mode mode_ = Mode::Open;  // written by the relay's thread only
  std::vector<std::pair<int, int>> pairs_;
  std::vector<int> held_;
  std::thread thread_;
};

}  // namespace cataloguetest
