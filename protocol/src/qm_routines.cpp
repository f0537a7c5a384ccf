#include "qm_routines.h"
#include "protocol/commstate.h"

namespace protocol {

void BuildQmRequest(CommConnect& /*w*/) {}

void BuildQmSumRequest(CommConnect& /*w*/) {}

void FindNextReadRow(CommConnect& /*w*/) {}

void BuildQmWrite(CommConnect& /*w*/) {}

void BuildQmSumWrite(CommConnect& /*w*/) {}

void CheckQmReply(CommConnect& /*w*/) {}

void DecodeQmReply(CommConnect& /*w*/) {}

void ApplyDecimalPoint(CommConnect& /*w*/, int /*row*/, std::string& /*value*/, bool /*divide*/) {}

void MarkChangedValue(CommConnect& /*w*/) {}

}  // namespace protocol
