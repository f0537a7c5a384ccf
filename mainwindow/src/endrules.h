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
ReplyEnd FindReplyEnd(int protocolCode, std::string_view reply, std::string_view request);

// No frame of a fixed layout is longer: the longest Modbus-ASCII frame is 521
// characters (":", address, function, count, 255 data bytes as 510 digits,
// LRC, CR LF), a QM RE block of 255 bytes about as long.
inline constexpr std::size_t kLongestFrameBytes = 1024;
// The most bytes a reply to any request can hold, at least
// kLongestFrameBytes: a QM RR or RD answer carries the values of the grid's
// rows, two characters a byte. Bytes that grow past it are no reply (a meter
// that never stops sending) and end the exchange as incomplete.
std::size_t LongestReplyBytes(const protocol::CommConnect& w);

}  // namespace mainwindow
