// The flow-meter edition's protocol set: eight options whose index is the
// protocol code, each in one row, and its ten-column parameter grid. The
// edition's window chooses this table and layout at start-up; everything else
// of the cycle is the main program's.
#pragma once

#include <span>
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

// One protocol option: the protocol it serves (routines, end-of-reply rule,
// longest reply, command menu; its catalogue name is the option's default
// name, used until the catalogue gives its own) and how the window shows it.
struct EditionOption {
  protocol::ProtocolEntry protocol;
  std::string_view designCaption;  // the option button's caption until the catalogue names it
  std::string_view toolTip;
  int meterListOption;  // the option whose name lists the meters
};
// The eight options, by index.
std::span<const EditionOption> EditionOptions();

// The protocols of the eight options.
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

}  // namespace flowedition
