// QM family routines (codes 11, 12, 13): read requests, writes, reply check
// and decoding.
#pragma once

#include <string>

namespace protocol {

class CommConnect;

void BuildQmRequest(CommConnect& w);
void BuildQmSumRequest(CommConnect& w);
void FindNextReadRow(CommConnect& w);
// A write builder that refuses the typed value (not a number, out of the
// coding's range, or a special row it has no command for) shows why, builds
// no frame and leaves RequestText empty.
void BuildQmWrite(CommConnect& w);
void BuildQmSumWrite(CommConnect& w);
void CheckQmReply(CommConnect& w);
void DecodeQmReply(CommConnect& w);
// Scales `value` by the decimal places of grid row `row`: divide when decoding
// a value read, multiply when encoding a value to write.
void ApplyDecimalPoint(CommConnect& w, int row, std::string& value, bool divide);
void MarkChangedValue(CommConnect& w);

// True when ReplyText carries the right check code of the current QM code
// (code 13: the two characters before the "00" that precedes the terminator).
bool QmCheckCodeRight(const CommConnect& w);

// Background of a value that differs between an RE read and an RR/RD read
// (red 255, green 192, blue 192, as 0xRRGGBB).
inline constexpr unsigned kChangedValueColour = 0xFFC0C0;

}  // namespace protocol
