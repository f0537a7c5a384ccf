// A server on a free loopback port, on a thread of its own, that hands out
// the rows of results one by one, as a database server does to a driver
// that fetches rows after the statement has returned (FreeTDS). Its client,
// the driver stand-in of rowdriver.h, sends one byte per request: 'Q' for a
// statement, answered "K.", and 'F' for each row of its result, answered
// "R.". The server can stop within a result: at a given row it closes the
// link (a server that went away) or sends half of the row's answer and
// then nothing more, the link held open (a server that hangs half-way
// through a reply). A held link is closed after kHeldLinkEnd: a driver that
// waits for it without bound then fails its test instead of holding it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "loopback.h"

namespace cataloguetest {

class RowServer {
 public:
  // How the server stops within a result.
  enum class Cut {
    Close,       // closes the link
    HalfAnswer,  // sends the first byte of the row's answer, then nothing
  };

  RowServer() : listener_(ListenOnLoopback(port_, "RowServer")) {
    if (pipe(wake_) != 0) throw std::runtime_error("RowServer: no wake pipe");
    thread_ = std::thread([this] { Run(); });
  }
  ~RowServer() {
    Ask([&] { ending_ = true; });
    thread_.join();
    for (const auto& link : links_) close(link.socket);
    for (int fd : {listener_, wake_[0], wake_[1]}) close(fd);
  }
  RowServer(const RowServer&) = delete;
  RowServer& operator=(const RowServer&) = delete;

  static constexpr std::chrono::seconds kHeldLinkEnd{60};

  int Port() const { return port_; }
  // The first result to reach its row `row` (counted from 1) from now on is
  // cut there, once.
  void CutAtRow(int row, Cut how) {
    Ask([&] { cut_ = PlannedCut{row, how}; });
  }
  // Each row's answer goes out `delay` after its request (a slow server).
  void AnswerRowsAfter(std::chrono::milliseconds delay) {
    Ask([&] { rowDelay_ = delay; });
  }
  // The links held by a cut are closed: the server is back.
  void CloseHeldLinks() {
    Ask([&] {
      for (auto& link : links_)
        if (link.held) link.closing = true;
    });
  }
  // Whether the planned cut has been made.
  bool CutMade() {
    bool made = false;
    Ask([&] { made = !cut_.has_value(); });
    return made;
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct PlannedCut {
    int row;
    Cut how;
  };
  struct Link {
    int socket = -1;
    int rows = 0;           // rows asked of the present result
    int waiting = 0;        // row answers not yet sent
    Clock::time_point due;  // when the first of them goes
    bool held = false;      // cut half-way: silent until `due`
    bool closing = false;
  };

  // Runs `change` on the server's thread and returns once it has.
  template <typename Change>
  void Ask(Change change) {
    std::unique_lock lock(mutex_);
    bool done = false;
    asks_.push_back([&] {
      change();
      done = true;
    });
    const char byte = 1;
    if (write(wake_[1], &byte, 1) != 1) throw std::runtime_error("RowServer: wake");
    asked_.wait(lock, [&] { return done; });
  }

  static bool Send(int socket, const char* bytes, std::size_t n) {
    return send(socket, bytes, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
  }

  // A request of the link's client; false when the link is to close.
  bool Serve(Link& link, char request) {
    if (request == 'Q') {
      link.rows = 0;
      return Send(link.socket, "K.", 2);
    }
    if (request != 'F') return false;
    ++link.rows;
    if (cut_ && cut_->row == link.rows) {
      const Cut how = cut_->how;
      cut_.reset();
      if (how == Cut::Close) return false;
      link.held = true;
      link.due = Clock::now() + kHeldLinkEnd;
      return Send(link.socket, "R", 1);
    }
    if (link.waiting++ == 0) link.due = Clock::now() + rowDelay_;
    return true;
  }

  // Sends the row answers that are due, and ends a held link whose time is up.
  void AnswerDueRows(Link& link) {
    if (link.held && link.due <= Clock::now()) link.closing = true;
    while (link.waiting > 0 && !link.held && link.due <= Clock::now()) {
      if (!Send(link.socket, "R.", 2)) link.closing = true;
      --link.waiting;
      link.due = Clock::now() + rowDelay_;
    }
  }

  int PollTimeout() const {
    std::optional<Clock::time_point> next;
    for (const auto& link : links_)
      if ((link.waiting > 0 || link.held) && (!next || link.due < *next)) next = link.due;
    if (!next) return -1;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*next - Clock::now()).count();
    return static_cast<int>(std::max<long long>(0, wait + 1));
  }

  void Run() {
    while (!ending_) {
      for (auto& link : links_) AnswerDueRows(link);
      std::erase_if(links_, [](const Link& link) {
        if (link.closing) close(link.socket);
        return link.closing;
      });
      std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      // A held link is not read: its requests stay unanswered.
      for (const auto& link : links_) fds.push_back({link.held ? -1 : link.socket, POLLIN, 0});
      if (poll(fds.data(), fds.size(), PollTimeout()) < 0) continue;
      if (fds[0].revents) {
        char byte;
        if (read(wake_[0], &byte, 1) == 1) {
          std::lock_guard lock(mutex_);
          for (auto& ask : asks_) ask();
          asks_.clear();
          asked_.notify_all();
        }
      }
      for (std::size_t i = 0; i < links_.size(); ++i) {
        Link& link = links_[i];
        if (link.held || !(fds[2 + i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char requests[256];
        const ssize_t n = recv(link.socket, requests, sizeof requests, 0);
        if (n <= 0) link.closing = true;
        for (ssize_t k = 0; k < n && !link.closing; ++k)
          if (!Serve(link, requests[k])) link.closing = true;
      }
      std::vector<Link> open;
      for (auto& link : links_) {
        if (link.closing) close(link.socket);
        else open.push_back(link);
      }
      links_ = std::move(open);
      if (fds[1].revents & POLLIN)
        if (const int client = accept(listener_, nullptr, nullptr); client >= 0) {
          Link link;
          link.socket = client;
          links_.push_back(link);
        }
    }
  }

  int port_ = 0;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::mutex mutex_;
  std::condition_variable asked_;
  std::vector<std::function<void()>> asks_;
  // The server's thread's own, changed by asks only.
  bool ending_ = false;
  std::optional<PlannedCut> cut_;
  std::chrono::milliseconds rowDelay_{0};
  std::vector<Link> links_;
  std::thread thread_;
};

}  // namespace cataloguetest
