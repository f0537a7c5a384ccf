// Modbus-RTU family routines (codes 31, 32, 33, 34, 35, 51): read requests,
// writes, the reply check and the decoder into the parameter grid.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/codings.h"
#include "protocol/replyverdict.h"
#include "protocol/rowsbyaddress.h"

namespace protocol {

class CommConnect;

// Messages of a write that builds no frame (the codings' own messages cover
// a text that is not a number and a value out of range).
inline constexpr std::string_view kNoEncoderMessage =
    "对不起，该仪表的数据格式不能用于修改参数,无法完成数据转换！";
inline constexpr std::string_view kWidthMismatchMessage =
    "对不起，参数的长度与仪表的数据格式不符,无法完成数据转换！";
inline constexpr std::string_view kRegisterTextMessage =
    "对不起，参数地址不是四位十六进制数,无法完成数据转换！";

// Read requests, one per poll.
void BuildModBusRtuRequest(CommConnect& w);
void BuildModBusRtuCustom01Request(CommConnect& w);
void BuildKD300Request(CommConnect& w);
void BuildFlowMeterRequest(CommConnect& w);
// Further read requests of the window that no protocol code selects.
// Single reads of register 00 to 24 hex in turn, whatever the row holds.
void BuildModBusRtuByteRequest(CommConnect& w);
// Two registers per row; rows from 17 on start again at row 6.
void BuildModBusRtuPairRequest(CommConnect& w);
// Input registers (04) for rows of attribute "D", else holding registers.
void BuildModBusRtuInputRequest(CommConnect& w);
// Single reads of holding registers, block reads of input registers.
void BuildRecorderRequest(CommConnect& w);

// Writes of the value typed into the grid editor.
void BuildModBusRtuWrite(CommConnect& w);
void BuildFlowMeterWrite(CommConnect& w);
// Value text to the register code of the meter's data format.
CodingStatus EncodeRegisterValue(const CommConnect& w, std::string& text);

// Reply check and decoding.
// True when the reply's last two bytes are the CRC of the bytes before them.
bool RtuCrcRight(std::string_view reply);
// The data bytes of a read reply (after address, function and byte count,
// before the CRC), each as its two hex digits.
std::vector<std::string_view> RtuReplyData(std::string_view reply);
ReplyVerdict CheckModBusRtuReply(CommConnect& w);
void DecodeModBusRtuReply(CommConnect& w);
// Decodes a reply that carries four data bytes for every row, whatever the
// row's width: the width says how many of them make the row's code.
void DecodeModBusRtuMultiRead(CommConnect& w);
// Register code text to value text by the meter's data format.
CodingStatus DecodeRegisterValue(const CommConnect& w, std::string& code);
// Scales a value by the decimals that another parameter of the meter holds
// (the row whose register is this row's "小数点" field): divide for a value
// read, multiply for a value to write. A decoder passes the index of the rows
// by address that it keeps for its reply.
void FormatModBusValue(CommConnect& w, int row, std::string& value, bool divide);
void FormatModBusValue(CommConnect& w, int row, std::string& value, bool divide, RowsByAddress& rows);

// --- helpers shared by the family's builders ---------------------------------

// The register of an address cell: up to four hex digits (fewer get zeros in
// front). With `dropFlagDigit` the first of the four digits reads as 0, as
// the single reads take the catalogue's addresses. Nothing for any other text.
std::optional<std::uint16_t> RegisterOfCell(std::string_view text, bool dropFlagDigit);
// The edited value of a write, coded and checked against what the row carries.
struct EncodedWrite {
  int row;            // the grid's current row
  std::uint16_t reg;  // the row's address cell, taken whole
  std::string code;   // two hex digits per data byte
};
// How a write scales a value by its row's decimals (multiplying).
using ValueScaler = void (*)(CommConnect& w, int row, std::string& value, bool divide);
// Steps shared by the write builders: the typed text goes into the edited
// cell, is scaled by the row's decimals and coded by the meter's data format.
// The code must have `digits` hex digits (none given: as many as the row's
// width "1", "2" or "4" carries). A value the row cannot carry is refused
// with a message and nothing is returned, so no frame is built.
std::optional<EncodedWrite> EncodeEditedValue(CommConnect& w, ValueScaler scale,
                                              std::optional<std::size_t> digits = std::nullopt);
// Two groups, high byte first.
std::string RegisterGroups(std::uint16_t reg);
// True when the meter's name holds `part` (the name tests of the family).
bool MeterNameHas(const CommConnect& w, std::string_view part);

}  // namespace protocol
