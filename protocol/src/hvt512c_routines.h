// HVT512C BCD flow-meter protocol routines (code 42, and the request of every
// code without a builder of its own).
#pragma once

namespace protocol {

class CommConnect;

void BuildHVT512CRequest(CommConnect& w);
void CheckHVT512CReply(CommConnect& w);

}  // namespace protocol
