// OKTAV special protocol routines (code 41).
#pragma once

namespace protocol {

class CommConnect;

void BuildOKTAVRequest(CommConnect& w);
void BuildOKTAVWrite(CommConnect& w);
void CheckOKTAVReply(CommConnect& w);

}  // namespace protocol
