#include "modbusrtu_routines.h"
#include "protocol/commstate.h"

namespace protocol {

void BuildModBusRtuRequest(CommConnect& /*w*/) {}

void BuildModBusRtuCustom01Request(CommConnect& /*w*/) {}

void BuildKD300Request(CommConnect& /*w*/) {}

void BuildFlowMeterRequest(CommConnect& /*w*/) {}

void BuildModBusRtuWrite(CommConnect& /*w*/) {}

void BuildFlowMeterWrite(CommConnect& /*w*/) {}

void CheckModBusRtuReply(CommConnect& /*w*/) {}

void DecodeModBusRtuReply(CommConnect& /*w*/) {}

}  // namespace protocol
