#include "oktav_routines.h"
#include "protocol/commstate.h"

namespace protocol {

void BuildOKTAVRequest(CommConnect& /*w*/) {}

void BuildOKTAVWrite(CommConnect& /*w*/) {}

void CheckOKTAVReply(CommConnect& /*w*/) {}

}  // namespace protocol
