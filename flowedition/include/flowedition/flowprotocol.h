// The flow-meter edition's protocol set: eight options whose index is the
// protocol code, its ten-column parameter grid, and the end-of-reply rule of
// each option. The edition's window chooses this table and layout at start-up;
// everything else of the cycle is the main program's.
#pragma once

#include <cstddef>
#include <string_view>

#include "protocol/commstate.h"
#include "protocol/protocoltable.h"

namespace flowedition {

// Option indices (ProtocolCode of the edition).
enum EditionProtocol {
  QmOption = 0,
  ModBusRtuOption = 1,
  ModBusAsciiOption = 2,
  QmTRecorderOption = 3,
  OktavOption = 4,
  QmMeterKindOption = 5,
  SpareOption6 = 6,
  SpareOption7 = 7,
};
inline constexpr int kOptionCount = 8;

// Routines of the eight options; the entries' catalogue names are the default
// option captions, used until the catalogue gives its own.
const protocol::ProtocolTable& FlowEditionProtocolTable();

// "序号", "参数名称", "地址" (width digit and three address digits), "属性",
// "小数点", "RE 读值", "RR/RD 读值", "计算值", "小数点修正值", "修改值".
protocol::GridColumns FlowEditionColumns();

// Puts a state object on the edition's table and grid layout.
void UseFlowEdition(protocol::CommConnect& w);

// True when the meter's type code chooses the second Modbus-ASCII variant of
// option 2: its second character is a digit other than 0 (303 the first,
// 313 the second).
bool UsesSecondAsciiVariant(std::string_view meterTypeCode);

// Positions the current row on the first readable row (options 0 and 5).
void FindNextReadRow(protocol::CommConnect& w);

// Whether the reply text gathered so far is a whole reply for an option.
struct ReplyEnd {
  bool complete = false;
  // A QM reply holding a line feed: the meter has a further part, which the
  // reply check asks for with a lone LF (the cycle sets CommState 7).
  bool lineFeed = false;
};
// The first `judgedBytes` bytes of the reply hold no end byte (an earlier
// call judged them): the QM and Modbus-ASCII rules search only the rest.
ReplyEnd FindReplyEnd(int option, std::string_view replyText, std::size_t judgedBytes = 0);
// The most bytes a reply of an option can hold: a QM RR answer of the whole
// parameter address space for options 0 and 5, a frame of a fixed layout for
// the others.
std::size_t LongestReplyBytes(int option);

}  // namespace flowedition
