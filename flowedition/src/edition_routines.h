// The flow-meter edition's own forms of the protocol routines. Each takes the
// place of the main program's routine of the same name under the edition's
// table; what they share with it runs through the protocol engine's forms.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "protocol/codings.h"
#include "protocol/commstate.h"
#include "protocol/endrules.h"
#include "protocol/replyverdict.h"
#include "protocol/rowsbyaddress.h"

namespace flowedition {

using protocol::CommConnect;

// --- the row cycle -------------------------------------------------------

// The last row holding a parameter (an address); 0 when there is none. The
// grid is padded with empty rows below it, which are never asked for.
int LastParameterRow(const CommConnect& w);
// Once CurrentRow has passed the last parameter row, puts it beyond the grid,
// which every builder takes as "start again at the first row".
void WrapAfterLastParameter(CommConnect& w);
// After a decoder has placed a reply's values: a block read goes on from the
// row after the last one the decoder filled (at least one row further), so
// rows of the block that the reply did not reach are read by the next block.
void GoOnFromDecoderStop(CommConnect& w);

// A write needs the edited row's whole address cell (the width digit and
// three hex digits): a shorter one would reach another parameter. False
// (the user told, no frame) when the row has none.
bool WriteRowAddressed(CommConnect& w);

// --- conversions ----------------------------------------------------------

// "0" in front up to n characters; a longer text stays whole.
void FitToWidth(std::string& text, int n);
// As the main program's, except that encoding to the custom float (width 4)
// gives "00000000" for every value from 0 up to but not including 1.
protocol::CodingStatus ConvertByWidth(std::string& text, int direction, int width);
// The sum of the character codes modulo 256, as two hex digits (a ":"
// anywhere drops the first character).
std::string MakeLrcOfCharacters(std::string_view text);

// --- QM frames with the meter-kind head (options 0 and 5) -------------------

struct MeterKind {
  std::string_view text;  // item of the meter-kind box
  char code[2];           // the two bytes the meters of this kind expect
};
// The six kinds, in the box's order.
extern const std::array<MeterKind, 6> kMeterKinds;
// Frame text of the kind head for a box text; empty for any other text.
std::string MeterKindHead(std::string_view boxText);

// Appends the XOR check code; with `kindHead` under option 5 the kind head
// goes first.
void MakeCRCWordQm(const CommConnect& w, std::string& frame, bool kindHead);
void BuildQmRequest(CommConnect& w);
void BuildQmWrite(CommConnect& w);
protocol::ReplyVerdict CheckQmReply(CommConnect& w);
void DecodeQmReply(CommConnect& w);
// Scales a value by the number of decimals that another row holds: the row
// whose address is this row's "小数点" cell, its "计算值". A decoder passes
// the index of the rows by address that it keeps for its reply.
void ApplyDecimalPoint(CommConnect& w, int row, std::string& value, bool divide);
void ApplyDecimalPoint(CommConnect& w, int row, std::string& value, bool divide, protocol::RowsByAddress& rows);

// --- Modbus-RTU and the recorder (options 1 and 3) --------------------------

void BuildModBusRtuRequest(CommConnect& w);
void BuildRecorderRequest(CommConnect& w);
void BuildModBusRtuWrite(CommConnect& w);
protocol::ReplyVerdict CheckModBusRtuReply(CommConnect& w);
void DecodeModBusRtuWords(CommConnect& w);

// --- Modbus-ASCII (option 2, two variants by the meter's type code) ---------

void BuildModBusAsciiRequest(CommConnect& w);
void BuildModBusAsciiWrite(CommConnect& w);
protocol::ReplyVerdict CheckModBusAsciiReply(CommConnect& w);
void DecodeModBusAsciiReply(CommConnect& w);

// --- OKTAV (option 4) -------------------------------------------------------

// Told when the meter has no parameter row from row 10 on, where the reads
// start (rows 6 to 9 take the fixed values of every reply).
inline constexpr std::string_view kNoOktavParameterMessage =
    "对不起，该仪表第10行以后没有参数,QM-Gx60X仪表从第10行起逐行读取参数(第6-9行是应答的固定数据)！";

void BuildOKTAVRequest(CommConnect& w);
protocol::ReplyVerdict CheckOKTAVReply(CommConnect& w);
// Writes the reply's values into "计算值": rows 6 and 7 the first two words
// divided by 10, rows 8 and 9 bytes 5 and 6, CurrentRow the word of bytes
// 7-8; then moves CurrentRow on. False for a reply shorter than ten bytes.
bool TestCRCWordOKTAV(CommConnect& w, std::string_view reply);

// --- end-of-reply rules --------------------------------------------------------

// The edition's own rules: the QM and line-feed rules read the reply's bytes
// as values (lower-case digits of a recorded reply end it too), and the RTU
// rule takes a write's echo by its length, not by the request.
// Options 0 and 5: a carriage return ends the reply, a line feed this part.
protocol::ReplyEnd QmReplyEnd(std::string_view reply, std::string_view request, std::size_t judgedBytes);
// Option 2: the line feed after the check code.
protocol::ReplyEnd LineFeedReplyEnd(std::string_view reply, std::string_view request, std::size_t judgedBytes);
// Options 1 and 3: the byte count plus five bytes, a write's eight-byte
// echo, or a meter's error answer (81 to 88) of five bytes.
protocol::ReplyEnd ModbusRtuReplyEnd(std::string_view reply, std::string_view request, std::size_t judgedBytes);

// Note of the edition's checks after a missing, incomplete or unknown reply.
inline constexpr std::string_view kUnknownReplyNote = "注意：未知指令,返回无法识别的数据";

}  // namespace flowedition
