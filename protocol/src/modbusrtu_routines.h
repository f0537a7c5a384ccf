// Modbus-RTU family routines (codes 31, 32, 33, 34, 35, 51).
#pragma once

namespace protocol {

class CommConnect;

void BuildModBusRtuRequest(CommConnect& w);
void BuildModBusRtuCustom01Request(CommConnect& w);
void BuildKD300Request(CommConnect& w);
void BuildFlowMeterRequest(CommConnect& w);
// Both write builders fill w.RequestText from the grid's edited row, or show a message and return
// early when the edited value is rejected.
void BuildModBusRtuWrite(CommConnect& w);
void BuildFlowMeterWrite(CommConnect& w);
void CheckModBusRtuReply(CommConnect& w);
void DecodeModBusRtuReply(CommConnect& w);

}  // namespace protocol
