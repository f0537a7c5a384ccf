// A TCP relay on a free loopback port to a PostgreSQL server, on a thread of
// its own, that can fall silent. Open, it passes bytes both ways. Muted, it
// holds every connection and accepts new ones but passes nothing: the
// program's requests are taken (their packets acknowledged) and never
// answered, as by a server that has stopped or a network that drops the way
// back. Answering logins only, it drops the connections it has and lets new
// ones log in, then holds each at its client's first query, as a server
// whose sessions hang once they are set up. Slow, it passes every piece
// either way a set time after it came (a distant or loaded server that
// answers every request). Set to hold at a request, it passes bytes until
// a client sends that request's text, and then either holds that
// connection (the request reaches the server, its answer is lost) or runs
// a step of the test's first (freezing the server) and goes on passing.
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
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "loopback.h"

namespace cataloguetest {

// Where a PostgreSQL client's stream turns from its login to its first
// query. The startup packets are untyped (a length and a code: SSL and GSS
// requests, then the startup message of protocol 3.0); the login's messages
// after them are typed (a type byte and a length), and a simple query ('Q')
// or a parse ('P') is the first query.
class LoginEnd {
 public:
  // How many of `bytes`, the next ones the client sent, belong to its login:
  // all of them until the first query begins.
  std::size_t LoginBytes(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size() && !ended_) {
      if (rest_ > 0) {
        const std::size_t take = std::min(rest_, bytes.size() - i);
        i += take;
        rest_ -= take;
        continue;
      }
      if (started_ && head_.empty() && (bytes[i] == 'Q' || bytes[i] == 'P')) {
        ended_ = true;
        break;
      }
      const std::size_t headSize = started_ ? 5 : 8;
      const std::size_t take = std::min(headSize - head_.size(), bytes.size() - i);
      head_.append(bytes.substr(i, take));
      i += take;
      if (head_.size() < headSize) break;
      const std::size_t length = Word(started_ ? 1 : 0);
      if (started_) {
        rest_ = length - 4;
      } else {
        rest_ = length - 8;
        started_ = Word(4) == kProtocol3;
      }
      head_.clear();
    }
    return i;
  }
  bool Ended() const { return ended_; }

 private:
  static constexpr std::uint32_t kProtocol3 = 196608;
  std::uint32_t Word(std::size_t at) const {
    std::uint32_t word = 0;
    for (std::size_t k = 0; k < 4; ++k) word = word << 8 | static_cast<unsigned char>(head_[at + k]);
    return word;
  }

  std::string head_;       // a message head not yet whole
  std::size_t rest_ = 0;   // bytes of the current message still to pass
  bool started_ = false;   // the startup message is through: typed messages follow
  bool ended_ = false;
};

class MuteLink {
 public:
  explicit MuteLink(int serverPort) : serverPort_(serverPort), listener_(ListenOnLoopback(port_, "MuteLink")) {
    if (pipe(wake_) != 0) throw std::runtime_error("MuteLink: no wake pipe");
    thread_ = std::thread([this] { Run(); });
  }
  ~MuteLink() {
    Ask(Mode::End);
    thread_.join();
    for (const auto& pair : pairs_) Close(pair.client, pair.server);
    for (const auto& [end, pair] : hung_) Close(pair.client, pair.server);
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
  // Every connection is closed; new ones log in and are then held at their
  // first query, passing nothing more either way. A session held so is let
  // go (closed) after kHungSessionEnd: a program that waits for it without
  // bound then fails its test instead of holding it.
  void AnswerLoginsOnly() { Ask(Mode::LoginsOnly); }
  static constexpr std::chrono::seconds kHungSessionEnd{60};
  // Every piece of data, either way, passes `delay` after it came; with
  // `afterLogin`, only once its connection's client has logged in (the
  // driver's login time then bounds none of the slow steps).
  void Slow(std::chrono::milliseconds delay, bool afterLogin = false) {
    std::unique_lock lock(mutex_);
    delay_ = delay;
    delayAfterLogin_ = afterLogin;
  }
  // Once, at the first client bytes holding `request`: runs `first` when
  // given and goes on passing; otherwise passes those bytes and then holds
  // their connection, passing nothing more either way.
  void HoldAt(std::string request, std::function<void()> first = {}) {
    std::unique_lock lock(mutex_);
    holdAt_ = std::move(request);
    holdFirst_ = std::move(first);
  }
  // How many connections clients have made to the relay, those whose
  // connect has returned included.
  std::size_t Connections() {
    Ask(asked_);  // only this thread writes it
    std::unique_lock lock(mutex_);
    return accepted_;
  }

 private:
  enum class Mode { Open, Muted, LoginsOnly, End };
  using Clock = std::chrono::steady_clock;

  // A client's connection and the relay's to the server; a connection
  // made while only logins are answered watches where the login ends.
  struct Chunk {
    Clock::time_point due;
    std::string bytes;
  };
  struct Pair {
    int client = -1;
    int server = -1;
    std::optional<LoginEnd> login;
    std::deque<Chunk> toServer, toClient;  // held back while the relay is slow
    std::string tail;                      // the client's last bytes, for a request split in two
    LoginEnd loggedIn;                     // where its client's login ends
    bool hold = false;                     // the request to hold at went through
  };

  static void Close(int a, int b) {
    close(a);
    close(b);
  }

  // Returns once the relay's thread has taken the ask, and with it every
  // connection made before.
  void Ask(Mode mode) {
    std::unique_lock lock(mutex_);
    asked_ = mode;
    const std::uint64_t ask = ++asks_;
    const char byte = 1;
    if (write(wake_[1], &byte, 1) != 1) throw std::runtime_error("MuteLink: wake");
    done_.wait(lock, [&] { return applied_ >= ask; });
  }

  void Apply() {
    std::lock_guard lock(mutex_);
    if (asked_ == Mode::Muted) {
      for (const auto& pair : pairs_) held_.insert(held_.end(), {pair.client, pair.server});
      pairs_.clear();
    } else if (asked_ == Mode::LoginsOnly) {
      for (const auto& pair : pairs_) Close(pair.client, pair.server);
      pairs_.clear();
    } else if (asked_ == Mode::Open) {
      for (int held : held_) close(held);
      held_.clear();
      for (const auto& [end, pair] : hung_) Close(pair.client, pair.server);
      hung_.clear();
      for (auto& pair : pairs_) pair.login.reset();
    }
    mode_ = asked_;
    applied_ = asks_;
    done_.notify_all();
  }

  void Accept() {
    const int client = accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    ++accepted_;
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
    Pair pair{client, server, std::nullopt, {}, {}, {}, {}, false};
    if (mode_ == Mode::LoginsOnly) pair.login.emplace();
    pairs_.push_back(std::move(pair));
  }

  static bool SendAll(int to, std::string_view bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
      const ssize_t m = send(to, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (m <= 0) return false;
      sent += static_cast<std::size_t>(m);
    }
    return true;
  }

  // Passes what one end sent to the other (at once, or queued while the
  // relay is slow), of a client's bytes only those of its login when the
  // pair watches its login; false when either end is done.
  bool Pass(Pair& pair, bool fromClient) {
    char buffer[65536];
    const ssize_t n = recv(fromClient ? pair.client : pair.server, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    std::string_view bytes(buffer, static_cast<std::size_t>(n));
    if (fromClient && pair.login) bytes = bytes.substr(0, pair.login->LoginBytes(bytes));
    if (fromClient && !holdAt_.empty()) {
      const std::string seen = pair.tail + std::string(bytes);
      if (seen.find(holdAt_) != std::string::npos) {
        holdAt_.clear();
        if (holdFirst_) std::exchange(holdFirst_, {})();
        else pair.hold = true;
      }
      pair.tail = seen.substr(seen.size() - std::min(seen.size(), std::size_t{64}));
    }
    if (fromClient && !pair.loggedIn.Ended()) pair.loggedIn.LoginBytes(bytes);
    auto& queue = fromClient ? pair.toServer : pair.toClient;
    const bool slow = delay_.count() > 0 && (!delayAfterLogin_ || pair.loggedIn.Ended());
    if (!slow && queue.empty()) return SendAll(fromClient ? pair.server : pair.client, bytes);
    queue.push_back({Clock::now() + (slow ? delay_ : std::chrono::milliseconds(0)), std::string(bytes)});
    return true;
  }

  // Sends the queued pieces that are due; false when an end is done.
  static bool SendDue(Pair& pair, Clock::time_point now) {
    for (auto [queue, to] : {std::pair{&pair.toServer, pair.server}, std::pair{&pair.toClient, pair.client}})
      while (!queue->empty() && queue->front().due <= now) {
        if (!SendAll(to, queue->front().bytes)) return false;
        queue->pop_front();
      }
    return true;
  }

  // How long until the next queued piece is due; -1 for none.
  int NextDue(Clock::time_point now) const {
    std::optional<Clock::time_point> next;
    for (const auto& pair : pairs_)
      for (const auto* queue : {&pair.toServer, &pair.toClient})
        if (!queue->empty() && (!next || queue->front().due < *next)) next = queue->front().due;
    if (!next) return -1;
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(*next - now).count()) + 1;
  }

  // Closes the hung sessions whose time is up; how long until the next one's.
  int LetHungSessionsGo() {
    const auto now = Clock::now();
    std::erase_if(hung_, [&](const auto& hung) {
      if (hung.first > now) return false;
      Close(hung.second.client, hung.second.server);
      return true;
    });
    if (hung_.empty()) return -1;
    const auto next = std::min_element(hung_.begin(), hung_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(next->first - now).count()) + 1;
  }

  void Run() {
    while (mode_ != Mode::End) {
      int wait = LetHungSessionsGo();
      {
        // Pieces held back while slow go out once due.
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        std::erase_if(pairs_, [&](Pair& pair) {
          if (SendDue(pair, now)) return false;
          Close(pair.client, pair.server);
          return true;
        });
        const int due = NextDue(now);
        if (due >= 0 && (wait < 0 || due < wait)) wait = due;
      }
      std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      for (const auto& pair : pairs_) fds.insert(fds.end(), {{pair.client, POLLIN, 0}, {pair.server, POLLIN, 0}});
      const int ready = poll(fds.data(), fds.size(), wait);
      if (ready <= 0) continue;
      if (fds[0].revents) {
        // A connection made before the ask is taken under the old mode.
        if (fds[1].revents) {
          std::lock_guard lock(mutex_);
          Accept();
        }
        char byte;
        if (read(wake_[0], &byte, 1) == 1) Apply();
        continue;
      }
      // The pairs as polled, each with its two entries of `fds`; the ones
      // that are done go after the pass, those at their first query are held.
      std::vector<Pair> alive;
      std::lock_guard lock(mutex_);
      for (std::size_t i = 0; i < pairs_.size(); ++i) {
        Pair& pair = pairs_[i];
        const auto ready = [&](std::size_t k) { return (fds[2 + 2 * i + k].revents & (POLLIN | POLLHUP | POLLERR)) != 0; };
        if ((!ready(0) || Pass(pair, true)) && (!ready(1) || Pass(pair, false))) {
          if (pair.login && pair.login->Ended()) hung_.emplace_back(Clock::now() + kHungSessionEnd, std::move(pair));
          else if (pair.hold) held_.insert(held_.end(), {pair.client, pair.server});
          else alive.push_back(std::move(pair));
        } else {
          Close(pair.client, pair.server);
        }
      }
      pairs_ = std::move(alive);
      if (fds[1].revents) Accept();
    }
  }

  const int serverPort_;
  int port_ = 0;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::mutex mutex_;
  std::condition_variable done_;
  Mode asked_ = Mode::Open;
  Mode mode_ = Mode::Open;  // written by the relay's thread only
  std::uint64_t asks_ = 0, applied_ = 0;
  std::size_t accepted_ = 0;
  std::chrono::milliseconds delay_{0};
  bool delayAfterLogin_ = false;
  std::string holdAt_;
  std::function<void()> holdFirst_;
  std::vector<Pair> pairs_;
  std::vector<int> held_;
  std::vector<std::pair<Clock::time_point, Pair>> hung_;  // held at their first query, until then
  std::thread thread_;
};

}  // namespace cataloguetest
