#include "linkwatch.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "log.h"

namespace catalogue {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// The watch looks this often; an answer is never overdue by more.
constexpr milliseconds kLookEvery{250};

std::optional<sockaddr_storage> Address(int descriptor, bool peer) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  auto* raw = reinterpret_cast<sockaddr*>(&address);
  if ((peer ? getpeername(descriptor, raw, &length) : getsockname(descriptor, raw, &length)) != 0)
    return std::nullopt;
  if (address.ss_family != AF_INET && address.ss_family != AF_INET6) return std::nullopt;
  return address;
}

std::string Bytes(const sockaddr_storage& address) {
  return std::string(reinterpret_cast<const char*>(&address), sizeof address);
}

int Port(const sockaddr_storage& address) {
  return ntohs(address.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in&>(address).sin_port
                                            : reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
}

bool IsTcp(int descriptor) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0 || !S_ISSOCK(status.st_mode)) return false;
  int type = 0;
  socklen_t length = sizeof type;
  return getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM;
}

bool Listens(int descriptor) {
  int listening = 0;
  socklen_t length = sizeof listening;
  return getsockopt(descriptor, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening != 0;
}

// Both ends of a connected TCP socket; nothing for any other descriptor.
std::optional<std::string> TcpEnds(int descriptor) {
  if (!IsTcp(descriptor)) return std::nullopt;
  const auto local = Address(descriptor, false);
  const auto peer = Address(descriptor, true);
  if (!local || !peer) return std::nullopt;
  return Bytes(*local) + Bytes(*peer);
}

// Shuts the read side of those of `sockets` that are still theirs: a
// descriptor that has been closed may belong to another socket by now.
void ShutReading(const std::vector<TcpSocket>& sockets) {
  for (const auto& socket : sockets)
    if (TcpEnds(socket.descriptor) == socket.ends) shutdown(socket.descriptor, SHUT_RD);
}

std::optional<SocketQuiet> Quiet(int descriptor) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return std::nullopt;
  return SocketQuiet{milliseconds(info.tcpi_last_data_sent), milliseconds(info.tcpi_last_data_recv)};
}

}  // namespace

bool AnswerOverdue(SocketQuiet quiet, std::optional<milliseconds> busyFor, milliseconds answer) {
  const bool awaited = quiet.sinceSent < quiet.sinceReceived && quiet.sinceSent >= answer;
  // A request that the network drops is sent again and again by the kernel,
  // each time the last data sent: a call in the driver goes by what came in.
  const bool unheard = busyFor && *busyFor >= answer && quiet.sinceReceived >= answer;
  return awaited || unheard;
}

bool ConnectSilent(SocketQuiet quiet, milliseconds seenFor, milliseconds limit) {
  return std::min(quiet.sinceReceived, seenFor) >= limit;
}

std::vector<TcpSocket> OpenTcpSockets() {
  std::vector<int> descriptors;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const std::string name = entry.path().filename().string();
    int descriptor = -1;
    if (std::from_chars(name.data(), name.data() + name.size(), descriptor).ec == std::errc())
      descriptors.push_back(descriptor);
  }
  // A socket that a listening socket of the process accepted is a server's
  // end of some other connection: its local port is the listening one.
  std::vector<int> listeningPorts;
  for (int descriptor : descriptors)
    if (IsTcp(descriptor) && Listens(descriptor))
      if (const auto local = Address(descriptor, false)) listeningPorts.push_back(Port(*local));
  std::vector<TcpSocket> sockets;
  for (int descriptor : descriptors) {
    const auto ends = TcpEnds(descriptor);
    const auto local = ends ? Address(descriptor, false) : std::nullopt;
    if (!local || std::find(listeningPorts.begin(), listeningPorts.end(), Port(*local)) != listeningPorts.end())
      continue;
    sockets.push_back({descriptor, *ends});
  }
  return sockets;
}

std::vector<TcpSocket> NewSockets(const std::vector<TcpSocket>& before, const std::vector<TcpSocket>& after) {
  std::vector<TcpSocket> added;
  for (const auto& socket : after)
    if (std::find(before.begin(), before.end(), socket) == before.end()) added.push_back(socket);
  return added;
}

LinkWatch::LinkWatch(std::vector<TcpSocket> sockets, milliseconds answer)
    : answer_(answer), sockets_(std::move(sockets)), thread_([this](std::stop_token stop) { Run(stop); }) {}

// The thread, the last member, is stopped and joined first.
LinkWatch::~LinkWatch() = default;

bool LinkWatch::Cut() const {
  std::lock_guard lock(mutex_);
  return cut_;
}

void LinkWatch::Run(std::stop_token stop) {
  const milliseconds every = std::min(kLookEvery, answer_ / 4);
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    if (CheckLocked()) return;
    wake_.wait_for(lock, stop, every, [] { return false; });
  }
}

// True once the link is cut.
bool LinkWatch::CheckLocked() {
  std::optional<milliseconds> busyFor;
  if (busySince_) busyFor = std::chrono::duration_cast<milliseconds>(Clock::now() - *busySince_);
  // A descriptor that the driver has closed may belong to another socket by
  // now: its ends tell.
  const auto ours = [](const TcpSocket& socket) { return TcpEnds(socket.descriptor) == socket.ends; };
  const bool overdue = std::any_of(sockets_.begin(), sockets_.end(), [&](const TcpSocket& socket) {
    const auto quiet = Quiet(socket.descriptor);
    return quiet && AnswerOverdue(*quiet, busyFor, answer_) && ours(socket);
  });
  if (!overdue) return false;
  qCWarning(lcCatalogue) << "no answer for" << answer_.count() << "ms: the link is cut";
  ShutReading(sockets_);
  sockets_.clear();
  cut_ = true;
  return true;
}

LinkWatch::Busy::Busy(LinkWatch* watch) : watch_(watch) {
  if (!watch_) return;
  std::lock_guard lock(watch_->mutex_);
  watch_->busySince_ = Clock::now();
}

LinkWatch::Busy::~Busy() {
  if (!watch_) return;
  std::lock_guard lock(watch_->mutex_);
  watch_->busySince_.reset();
}

ConnectWatch::ConnectWatch(std::vector<TcpSocket> before, milliseconds limit)
    : before_(std::move(before)), limit_(limit), thread_([this](std::stop_token stop) { Run(stop); }) {}

// The thread, the last member, is stopped and joined first.
ConnectWatch::~ConnectWatch() = default;

bool ConnectWatch::End() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
  return cut_;
}

void ConnectWatch::Run(std::stop_token stop) {
  const milliseconds every = std::min(kLookEvery, limit_ / 4);
  std::vector<std::pair<TcpSocket, Clock::time_point>> seen;
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    const auto now = Clock::now();
    const auto sockets = NewSockets(before_, OpenTcpSockets());
    std::erase_if(seen, [&](const auto& entry) { return std::find(sockets.begin(), sockets.end(), entry.first) == sockets.end(); });
    const bool silent = std::any_of(sockets.begin(), sockets.end(), [&](const TcpSocket& socket) {
      auto entry = std::find_if(seen.begin(), seen.end(), [&](const auto& e) { return e.first == socket; });
      if (entry == seen.end()) entry = seen.insert(seen.end(), {socket, now});
      const auto quiet = Quiet(socket.descriptor);
      return quiet && ConnectSilent(*quiet, std::chrono::duration_cast<milliseconds>(now - entry->second), limit_);
    });
    if (silent) {
      qCWarning(lcCatalogue) << "the connect heard nothing for the login time: its link is cut";
      ShutReading(sockets);
      cut_ = true;
      return;
    }
    wake_.wait_for(lock, stop, every, [] { return false; });
  }
}

}  // namespace catalogue
