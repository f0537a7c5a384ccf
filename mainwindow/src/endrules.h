// When the bytes gathered for a request form a whole reply, by protocol
// code. Pure: frame texts in, a verdict out.
#pragma once

#include <string_view>

#include "mainwindow/cycleedition.h"

namespace mainwindow {

// `reply` and `request` are frame texts (" 01 03 ..."). A code without an
// end rule (23 among them) never completes: the time-out ends its exchange.
ReplyEnd FindReplyEnd(int protocolCode, std::string_view reply, std::string_view request);

}  // namespace mainwindow
