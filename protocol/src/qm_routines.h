// QM family routines (codes 11, 12, 13): read requests, writes, reply check
// and decoding.
#pragma once

#include <string>

namespace protocol {

class CommConnect;

void BuildQmRequest(CommConnect& w);
void BuildQmSumRequest(CommConnect& w);
void FindNextReadRow(CommConnect& w);
void BuildQmWrite(CommConnect& w);
void BuildQmSumWrite(CommConnect& w);
void CheckQmReply(CommConnect& w);
void DecodeQmReply(CommConnect& w);
// Scales `value` by the decimal places of grid row `row`: divide when decoding
// a value read, multiply when encoding a value to write.
void ApplyDecimalPoint(CommConnect& w, int row, std::string& value, bool divide);
void MarkChangedValue(CommConnect& w);

}  // namespace protocol
