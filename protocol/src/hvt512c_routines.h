// HVT512C BCD flow-meter protocol routines (code 42, and the request of every
// code without a builder of its own).
#pragma once

#include <string_view>

#include "protocol/replyverdict.h"

namespace protocol {

class CommConnect;

void BuildHVT512CRequest(CommConnect& w);
ReplyVerdict CheckHVT512CReply(CommConnect& w);
// True when reply bytes 59 and 60 are the sum (modulo 256) and the XOR of
// its 24 data bytes 35 to 58.
bool TestCRCWordHVT512C(std::string_view reply);

}  // namespace protocol
