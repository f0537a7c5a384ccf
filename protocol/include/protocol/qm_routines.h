// QM family routines (codes 11, 12, 13): read requests, writes, reply check
// and decoding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "protocol/codings.h"
#include "protocol/replyverdict.h"
#include "protocol/rowsbyaddress.h"

namespace protocol {

class CommConnect;

// What sets a QM variant's frames and values apart. The main program's codes
// use MainQmForm(); the flow-meter edition brings its own.
struct QmForm {
  // Rows at address 0000 are the meter's command row: reads pass them over,
  // a write there sends W3, W4 or W5.
  bool commandRow;
  // RE values that differ from the RR/RD values of the row are coloured.
  bool markChanges;
  // A reply part that ends in LF is answered by an LF poll even while the
  // demo box is ticked.
  bool lineFeedInDemo;
  // Note logged after a missing, incomplete or unknown reply.
  std::string_view unknownNote;
  // Frame text put after a request's command and data, before its check
  // code; a reply then carries as many bytes before its own check code.
  std::string (*head)(const CommConnect& w);
  // Value text to code by the row's width text. Unchanged: the value's
  // characters go out as typed.
  CodingStatus (*encode)(std::string& value, std::string_view width);
  // Code read to value text by the row's width text.
  void (*decode)(std::string& code, std::string_view width);
  // Scales a value by the decimal places of a grid row, looking the row
  // that may hold the count up in `rows`.
  void (*scale)(CommConnect& w, int row, std::string& value, bool divide, RowsByAddress& rows);
};
const QmForm& MainQmForm();

void BuildQmRequest(CommConnect& w);
void BuildQmRequest(CommConnect& w, const QmForm& form);
void BuildQmSumRequest(CommConnect& w);
void FindNextReadRow(CommConnect& w);
// The first readable row ("属性" holding S or R) from FirstParamRow on;
// with `skipCommandRow` rows at address 0000 are no candidates.
void FindNextReadRow(CommConnect& w, bool skipCommandRow);
// A write builder that refuses the typed value (not a number, out of the
// coding's range, or a special row it has no command for) shows why, builds
// no frame and leaves RequestText empty.
void BuildQmWrite(CommConnect& w);
void BuildQmWrite(CommConnect& w, const QmForm& form);
void BuildQmSumWrite(CommConnect& w);
ReplyVerdict CheckQmReply(CommConnect& w);
ReplyVerdict CheckQmReply(CommConnect& w, const QmForm& form);
void DecodeQmReply(CommConnect& w);
void DecodeQmReply(CommConnect& w, const QmForm& form);
// Scales `value` by the decimal places of grid row `row`: divide when decoding
// a value read, multiply when encoding a value to write. A decoder passes the
// index of the rows by address that it keeps for its reply.
void ApplyDecimalPoint(CommConnect& w, int row, std::string& value, bool divide);
void ApplyDecimalPoint(CommConnect& w, int row, std::string& value, bool divide, RowsByAddress& rows);
void MarkChangedValue(CommConnect& w);

// True when ReplyText carries the right check code of the current QM code
// (code 13: the two characters before the "00" that precedes the terminator).
bool QmCheckCodeRight(const CommConnect& w);

// The longest reply a QM request can have: an RR answer that carries every
// parameter of the four-digit address space (65,536 value bytes and a value
// of the widest width, 8 bytes, at the last address, two characters a byte)
// with its framing ("@", up to four address digits, the echo, the check
// code, "00", a meter-kind head and the end byte, 32 bytes at most). No
// catalogue meter comes near it; a reply that grows past it is no reply.
inline constexpr std::size_t kQmLongestReplyBytes = 2 * (0x10000 + 8) + 32;

// Background of a value that differs between an RE read and an RR/RD read
// (red 255, green 192, blue 192, as 0xRRGGBB).
inline constexpr unsigned kChangedValueColour = 0xFFC0C0;

}  // namespace protocol
