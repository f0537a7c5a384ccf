// Modbus-ASCII family routines (codes 21, 22, 23).
#pragma once

#include <string>
#include <string_view>

#include "protocol/replyverdict.h"

namespace protocol {

class CommConnect;

// Check characters of a frame's characters (a ":" anywhere drops the first).
using CheckCharacters = std::string (*)(std::string_view text);

void BuildModBusAsciiRequest(CommConnect& w);
void BuildModBusAsciiCustom01Request(CommConnect& w);
void BuildModBusAsciiCustom02Request(CommConnect& w);
// Refuses a typed value that is not a number or does not fit the parameter
// (message shown, no frame, RequestText left empty). A ratio parameter is
// written in two steps; the second belongs to the row, value, meter and
// protocol of the first, and any other write in between drops it.
void BuildModBusAsciiWrite(CommConnect& w);
// The same with another message before the first step of a ratio write,
// composed from the row's name.
void BuildModBusAsciiWrite(CommConnect& w, std::string (*ratioMessage)(std::string_view rowName));
ReplyVerdict CheckModBusAsciiReply(CommConnect& w);
void DecodeModBusAsciiReply(CommConnect& w);
ReplyVerdict CheckModBusAsciiCustom01Reply(CommConnect& w);
void DecodeModBusAsciiCustom01Reply(CommConnect& w);

// How a Modbus reply check words its verdicts.
struct ModbusReplyForm {
  // Note logged after a missing, incomplete or unknown reply.
  std::string_view unknownNote;
  // A reply of a function other than 03, 06 and 81 to 88 whose check code is
  // right is decoded (input registers, 04); else it counts as unrecognised.
  bool decodeOtherFunctions;
};
// True when a reply from `address` with `function` answers the request
// (frame text): the same unit, and the request's function or its exception
// form. A request without those bytes cannot be compared and passes.
bool AnswersModbusRequest(int address, int function, std::string_view request);
// The verdict on a Modbus reply whose check code was tested right, by its
// function code (two hex digits): a meter's error answer (81 to 88), a read
// (03) with values, a write (06) confirmed, anything else unrecognised.
ReplyVerdict ModbusFunctionVerdict(const CommConnect& w, std::string_view function,
                                   const ModbusReplyForm& form);
// The reply check of codes 21 and 22 with other check characters and
// another ending.
ReplyVerdict CheckModBusAsciiReply(CommConnect& w, CheckCharacters lrc, const ModbusReplyForm& form);

// Shown before the first step of a ratio write.
inline constexpr std::string_view kRatioFirstHalfMessage =
    "参数占用了4个字节的地址,现修改头两个字节,随后请再操作一次,修改方可全部完成！";

}  // namespace protocol
