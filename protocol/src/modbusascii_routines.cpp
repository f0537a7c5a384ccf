#include "modbusascii_routines.h"
#include "protocol/commstate.h"

namespace protocol {

void BuildModBusAsciiRequest(CommConnect& /*w*/) {}

void BuildModBusAsciiCustom01Request(CommConnect& /*w*/) {}

void BuildModBusAsciiCustom02Request(CommConnect& /*w*/) {}

void BuildModBusAsciiWrite(CommConnect& /*w*/) {}

void CheckModBusAsciiReply(CommConnect& /*w*/) {}

void DecodeModBusAsciiReply(CommConnect& /*w*/) {}

void CheckModBusAsciiCustom01Reply(CommConnect& /*w*/) {}

void DecodeModBusAsciiCustom01Reply(CommConnect& /*w*/) {}

}  // namespace protocol
