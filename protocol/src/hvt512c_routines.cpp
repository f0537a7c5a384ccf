#include "hvt512c_routines.h"
#include "protocol/commstate.h"

namespace protocol {

void BuildHVT512CRequest(CommConnect& /*w*/) {}

void CheckHVT512CReply(CommConnect& /*w*/) {}

}  // namespace protocol
