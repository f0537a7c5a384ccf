// Plays the communication cycle's part for one exchange over a serial link:
// count and send RequestText, collect the reply until the protocol's end rule
// says it is whole (or the wait is over), set CommState as the cycle does and
// call the reply check.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

#include "fakewindow.h"
#include "protocol/hexframe.h"
#include "protocol/protocoltable.h"
#include "serialpeer.h"

namespace testsupport {

using EndRule = std::function<bool(const protocol::Bytes& reply, const protocol::Bytes& request)>;

// End rule of the Modbus-RTU codes: byte count + 5 bytes, the echo of a
// single-register write, an 8-byte board-type reply, a loopback reply of 7 or
// more bytes, a 5-byte exception reply; and the 8-byte reply of function 10.
inline bool RtuReplyComplete(const protocol::Bytes& r, const protocol::Bytes& request) {
  const std::size_t m = r.size();
  if (m >= 3 && m == static_cast<std::size_t>(r[2]) + 5) return true;
  if (m >= 2 && r[1] == 0x06 && r == request) return true;
  if (m == 8 && (r[1] == 0x09 || r[1] == 0x10)) return true;
  if (m >= 7 && r[1] == 0x08) return true;
  return m == 5 && (r[1] & 0xF0) == 0x80;
}

inline EndRule AtLeastBytes(std::size_t n) {
  return [n](const protocol::Bytes& r, const protocol::Bytes&) { return r.size() >= n; };
}

class CyclePlayer {
 public:
  CyclePlayer(PtyPair& link, EndRule complete) : link_(link), complete_(std::move(complete)) {}

  // Bytes between the line and the check: a relay that may change them.
  std::function<void(protocol::Bytes&)> relay;
  // The reply check's verdict on the last exchange (none: nothing judged it),
  // which the cycle acts on.
  std::optional<protocol::ReplyVerdict> verdict;

  // Sends frames until the peer answers one; the peer may still be starting.
  bool WaitForPeer(Bench& b) {
    protocol::Bytes request;
    std::string frame = b.w.RequestText;
    protocol::ConvertHexToBytes(frame, request);
    const auto reply = ExchangeWhenReady(link_, request, [&](const protocol::Bytes& r) {
      return complete_(r, request);
    });
    return !reply.empty();
  }

  // `expected`: the reply the peer is to send (serialpeer.h), whole unless
  // the test has made it cut one short or stay silent.
  void Exchange(Bench& b, std::size_t expected = kWholeReply) {
    b.window.SendRequest();
    protocol::Bytes request;
    std::string frame = b.w.RequestText;
    protocol::ConvertHexToBytes(frame, request);
    link_.Drain();
    if (!request.empty()) link_.Write(request);
    b.w.CommState = protocol::kCommWaiting;
    auto reply = ReadReply(link_, [&](const protocol::Bytes& r) { return complete_(r, request); }, expected);
    if (relay) relay(reply);
    b.w.ReplyText = protocol::HexByteText(reply);
    if (complete_(reply, request)) b.w.CommState = protocol::kCommNextPoll;
    else if (!reply.empty()) b.w.CommState = protocol::kCommIncomplete;
    verdict = protocol::CheckReplyFor(b.w);
  }

  // One poll: the request builder of the protocol, then the exchange.
  void Poll(Bench& b) {
    b.w.CommState = protocol::kCommWaiting;
    protocol::BuildRequestFor(b.w);
    Exchange(b);
  }

  // A write as the grid editor's Enter starts it, sent by the next poll.
  void Write(Bench& b) {
    protocol::BuildWriteFor(b.w);
    b.w.CommandCode.MarkWrite();
    Poll(b);
  }

 private:
  PtyPair& link_;
  EndRule complete_;
};

}  // namespace testsupport
