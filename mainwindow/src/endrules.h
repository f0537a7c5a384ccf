// When the bytes gathered for a request form a whole reply, by protocol
// code. Pure: frame texts in, a verdict out.
#pragma once

#include <cstddef>
#include <string_view>

#include "mainwindow/cycleedition.h"
#include "protocol/commstate.h"

namespace mainwindow {

// `reply` and `request` are frame texts (" 01 03 ..."). A code without an
// end rule (23 among them) never completes: the time-out ends its exchange.
// The first `judgedBytes` bytes of the reply hold no end byte (an earlier
// call judged them): the QM and Modbus-ASCII rules search only the rest.
ReplyEnd FindReplyEnd(int protocolCode, std::string_view reply, std::string_view request,
                      std::size_t judgedBytes = 0);

// The most bytes a reply to any request of the code can hold: a QM RR
// answer of the whole parameter address space for the QM codes, a frame of
// a fixed layout for every other code.
std::size_t LongestReplyBytes(int protocolCode);

}  // namespace mainwindow
