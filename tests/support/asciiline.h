// A state object whose window sends over a pseudo-terminal, and the part of
// the communication cycle that the ASCII-line tests play: send RequestText,
// collect the reply up to its end character, set CommState, run the check.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

#include "fakewindow.h"
#include "protocol/commstate.h"
#include "protocol/hexframe.h"
#include "protocol/protocoltable.h"
#include "serialpeer.h"

namespace testsupport {

class LineWindow : public FakeWindow {
 public:
  explicit LineWindow(PtyPair& link) : link_(link) {}
  void SendRequest() override {
    FakeWindow::SendRequest();
    protocol::Bytes bytes;
    std::string text = state->RequestText;
    if (protocol::ConvertHexToBytes(text, bytes) != protocol::HexConvertStatus::Converted) return;
    link_.Write(bytes);
  }

 private:
  PtyPair& link_;
};

struct LineBench {
  explicit LineBench(PtyPair& link) : window(link) { window.state = &w; }
  LineWindow window;
  protocol::CommConnect w{window};
};

enum class LineFamily { Qm, ModbusAscii };

// Collects one reply of the expected shape (serialpeer.h) up to its end (QM:
// CR, or LF when the meter has a further part; Modbus-ASCII: LF), sets
// CommState as the cycle does and runs the reply check of the current code.
inline void CollectAndCheck(protocol::CommConnect& w, PtyPair& link, LineFamily family,
                            std::size_t expected = kWholeReply) {
  auto holds = [](const protocol::Bytes& r, std::uint8_t b) {
    return std::find(r.begin(), r.end(), b) != r.end();
  };
  auto complete = [&](const protocol::Bytes& r) {
    return holds(r, '\n') || (family == LineFamily::Qm && holds(r, '\r'));
  };
  const protocol::Bytes reply = ReadReply(link, complete, expected);
  w.ReplyText = protocol::HexByteText(reply);
  if (reply.empty())
    w.CommState = protocol::kCommWaiting;
  else if (!complete(reply))
    w.CommState = protocol::kCommIncomplete;
  else if (family == LineFamily::Qm && holds(reply, '\n'))
    w.CommState = protocol::kCommWaitNextPart;
  else
    w.CommState = protocol::kCommNextPoll;
  protocol::CheckReplyFor(w);
}

}  // namespace testsupport
