// A watch over the TCP sockets of an open network catalogue connection, on a
// thread of its own.
//
// The ODBC drivers keep no time of their own for a server's answer:
// psqlODBC sends SQL_ATTR_QUERY_TIMEOUT to the server as its
// statement_timeout, which a server that has stopped never applies, and TCP
// keep-alive never fires while the server's kernel still acknowledges. A call
// into the driver then waits in its read for as long as a server that
// accepted the connection stays silent, with the window's thread inside it.
// The watch ends that read instead: once a request has gone unanswered for
// the answer time it shuts the socket's read side, the driver's read returns
// at once, and the statement fails as on a lost link.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace catalogue {

// How long a socket has carried no data, each way.
struct SocketQuiet {
  std::chrono::milliseconds sinceSent{0};
  std::chrono::milliseconds sinceReceived{0};
};

// Whether a connection's server is overdue with its answer: the last data
// went out after the last data came in (a request waits for its answer) and
// has waited `answer` or longer; or a call has been in the driver
// (`busyFor`) for `answer` or longer and nothing has come in meanwhile,
// which also catches a server that stops half-way through a reply the
// driver reads within the call (a statement, or the fetch of a row that a
// driver reads from the socket after the statement has returned) and a
// network that drops the request (the kernel sends it again and again).
bool AnswerOverdue(SocketQuiet quiet, std::optional<std::chrono::milliseconds> busyFor,
                   std::chrono::milliseconds answer);

// A connected TCP socket of this process: its descriptor and both ends, so a
// descriptor that has since been closed and reused is told apart.
struct TcpSocket {
  int descriptor = -1;
  std::string ends;
  bool operator==(const TcpSocket&) const = default;
};
// Every TCP socket that the process has connected to a server and holds now
// (not those that one of its listening sockets accepted).
std::vector<TcpSocket> OpenTcpSockets();
// The sockets of `after` that `before` lacks.
std::vector<TcpSocket> NewSockets(const std::vector<TcpSocket>& before, const std::vector<TcpSocket>& after);

// Whether a connect has gone silent: a socket it opened has carried no data
// in for `limit`, counted from its last data in or, before any came, from
// when the watch first saw it (`seenFor`). A slow server whose every answer
// comes within the limit keeps its connect going, however many round trips
// the login and the driver's set-up queries take.
bool ConnectSilent(SocketQuiet quiet, std::chrono::milliseconds seenFor, std::chrono::milliseconds limit);

// A watch over the opening of a network connection, on a thread of its own.
// A driver's login time bounds only part of its connect: psqlODBC, once
// logged in, runs queries of its own within the connect, and Qt's driver
// asks more before the open returns; a server whose sessions hang once set
// up holds the open in them for good. Once a TCP socket that the process has
// connected since the watch began has heard nothing for `limit`, every such
// socket has its read side shut, so the driver's wait returns at once and
// the open fails as on a lost link. A socket still connecting is left to the
// driver's login time.
class ConnectWatch {
 public:
  // `before`: the process's TCP sockets as the open begins.
  ConnectWatch(std::vector<TcpSocket> before, std::chrono::milliseconds limit);
  ~ConnectWatch();
  ConnectWatch(const ConnectWatch&) = delete;
  ConnectWatch& operator=(const ConnectWatch&) = delete;

  // Ends the watch (the open has returned); whether it cut the open's link.
  bool End();

 private:
  void Run(std::stop_token stop);

  const std::vector<TcpSocket> before_;
  const std::chrono::milliseconds limit_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  bool cut_ = false;
  std::jthread thread_;  // last: stopped and joined before the rest goes
};

class LinkWatch {
 public:
  // Watches `sockets` (those that a connection's open added) until the
  // watch is destroyed.
  LinkWatch(std::vector<TcpSocket> sockets, std::chrono::milliseconds answer);
  ~LinkWatch();
  LinkWatch(const LinkWatch&) = delete;
  LinkWatch& operator=(const LinkWatch&) = delete;

  // Marks a call into the driver, for the time it runs.
  class Busy {
   public:
    explicit Busy(LinkWatch* watch);
    ~Busy();
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

   private:
    LinkWatch* watch_;
  };

  // Whether the watch has ended the connection's link.
  bool Cut() const;

 private:
  void Run(std::stop_token stop);
  bool CheckLocked();

  const std::chrono::milliseconds answer_;
  mutable std::mutex mutex_;
  std::condition_variable_any wake_;
  std::vector<TcpSocket> sockets_;
  std::optional<std::chrono::steady_clock::time_point> busySince_;
  bool cut_ = false;
  std::jthread thread_;  // last: stopped and joined before the rest goes
};

}  // namespace catalogue
