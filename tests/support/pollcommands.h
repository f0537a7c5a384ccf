// Poll commands with a mode on, for the tables of the tests, and how an
// assertion or a trace prints one.
#pragma once

#include <ostream>

#include "protocol/pollcommand.h"

namespace testsupport {

inline protocol::PollCommand WriteWaiting(int command) {
  protocol::PollCommand c(command);
  c.MarkWrite();
  return c;
}

inline protocol::PollCommand Searching(int command) {
  protocol::PollCommand c(command);
  c.SetSearching(true);
  return c;
}

inline protocol::PollCommand Replaying(int command) {
  protocol::PollCommand c(command);
  c.SetReplaying(true);
  return c;
}

}  // namespace testsupport

namespace protocol {

inline std::ostream& operator<<(std::ostream& os, const PollCommand& c) {
  os << "command " << c.Command();
  if (c.WriteMarked()) os << ", a write waiting";
  if (c.Searching()) os << ", searching";
  if (c.Replaying()) os << ", replaying";
  return os;
}

}  // namespace protocol
