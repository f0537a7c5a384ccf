// Modbus-ASCII family routines (codes 21, 22, 23).
#pragma once

#include <string_view>

namespace protocol {

class CommConnect;

void BuildModBusAsciiRequest(CommConnect& w);
void BuildModBusAsciiCustom01Request(CommConnect& w);
void BuildModBusAsciiCustom02Request(CommConnect& w);
// Refuses a typed value that is not a number or does not fit the parameter
// (message shown, no frame, RequestText left empty). A ratio parameter is
// written in two steps; the second belongs to the row, value, meter and
// protocol of the first, and any other write in between drops it.
void BuildModBusAsciiWrite(CommConnect& w);
void CheckModBusAsciiReply(CommConnect& w);
void DecodeModBusAsciiReply(CommConnect& w);
void CheckModBusAsciiCustom01Reply(CommConnect& w);
void DecodeModBusAsciiCustom01Reply(CommConnect& w);

// Shown before the first step of a ratio write.
inline constexpr std::string_view kRatioFirstHalfMessage =
    "参数占用了4个字节的地址,现修改头两个字节,随后请再操作一次,修改方可全部完成！";

}  // namespace protocol
