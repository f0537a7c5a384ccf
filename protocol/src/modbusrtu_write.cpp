// Modbus-RTU writes: function 06 with the row's data bytes, and for the
// standard flow meter's four-byte parameters two 06 steps, one 06 frame with
// four bytes, or function 10 over two registers.
#include <optional>

#include "protocol/modbusrtu_routines.h"
#include "protocol/checkcodes.h"
#include "protocol/commstate.h"
#include "protocol/hexframe.h"
#include "protocol/protocoltable.h"

namespace protocol {
namespace {

// Hex digits a row's width carries: one byte, one register, two registers.
std::optional<std::size_t> CodeDigitsOfWidth(std::string_view width) {
  // Width "1" is one byte (2 hex digits), "2" one register (4) and "4" two registers (8); any
  // other text gives no count, so EncodeEditedValue rejects the row.
  if (width == "1") return 2;
  if (width == "2") return 4;
  if (width == "4") return 8;
  return std::nullopt;
}

}  // namespace

// Copies the editor text into the current cell, reads the row's register, scales the value when
// the row has decimals, encodes it to hex and checks its length; each failure shows its own
// message and gives nothing.
std::optional<EncodedWrite> EncodeEditedValue(CommConnect& w, ValueScaler scale,
                                              std::optional<std::size_t> digits) {
  std::string value = w.InputText.Text;
  w.Grid.SetText(value);
  const int row = w.Grid.Row();
  const auto& c = w.Columns;

  const auto reg = RegisterOfCell(w.Grid.TextMatrix(row, c.address), false);
  if (!reg) {
    w.Window().ShowMessage(kRegisterTextMessage);
    return std::nullopt;
  }
  if (w.Grid.TextMatrix(row, c.decimals) != "0") scale(w, row, value, false);

  const CodingStatus status = EncodeRegisterValue(w, value);
  if (status != CodingStatus::Done) {
    w.Window().ShowMessage(status == CodingStatus::Unchanged ? kNoEncoderMessage
                                                             : CodingErrorMessage(status));
    return std::nullopt;
  }
  // A digit count passed in overrides the one the row's width gives.
  if (!digits) digits = CodeDigitsOfWidth(w.Grid.TextMatrix(row, c.width));
  if (!digits || value.size() != *digits) {
    w.Window().ShowMessage(kWidthMismatchMessage);
    return std::nullopt;
  }
  return EncodedWrite{row, *reg, value};
}

namespace {

std::string DataGroups(std::string_view code) {
  std::string groups;
  // Stopping at i + 1 drops an odd last digit; "12AB" gives " 12 AB".
  for (std::size_t i = 0; i + 1 < code.size(); i += 2) {
    groups += ' ';
    groups += code.substr(i, 2);
  }
  return groups;
}

std::string Frame06(const CommConnect& w, std::uint16_t reg, std::string_view code) {
  // Slave address, function 06, register, the data bytes, then the CRC.
  std::string frame = w.AddressCode + " 06" + RegisterGroups(reg) + DataGroups(code);
  AppendCrc16(frame);
  return frame;
}

std::string Frame10(const CommConnect& w, std::uint16_t reg, std::string_view code) {
  // Function 10 with register count 00 02 and byte count 04 before the four data bytes.
  std::string frame = w.AddressCode + " 10" + RegisterGroups(reg) + " 00 02 04" + DataGroups(code);
  AppendCrc16(frame);
  return frame;
}

void TwoStepWrite(CommConnect& w, const EncodedWrite& t) {
  if (t.reg == 0xFFFF) {
    // The second register would wrap to 0000.
    w.PendingWrite = {};
    w.RequestText.clear();
    w.Window().ShowMessage(CodingErrorMessage(CodingStatus::OutOfRange));
    return;
  }
  // Only a repeat with the same row and editor text sends the held frame for the second register;
  // any other call starts over with the first half.
  if (IsPendingSecondWrite(w, t.row, w.InputText.Text)) {
    w.RequestText = w.PendingWrite.frame;
    w.PendingWrite = {};
    return;
  }
  w.Window().ShowMessage("由于 " + w.Grid.TextMatrix(t.row, w.Columns.name) +
                         " 参数占用了4个字节的地址,所以修改完成后,请再操作一次,修改方可全部完成！");
  // Register reg gets the first four hex digits and reg + 1 the last four, so reg 0010 with code
  // "12345678" sends 12 34 to 0010 now and holds 56 78 for 0011.
  w.RequestText = Frame06(w, t.reg, std::string_view(t.code).substr(0, 4));
  HoldSecondWrite(w, t.row, w.InputText.Text,
                  Frame06(w, static_cast<std::uint16_t>(t.reg + 1), std::string_view(t.code).substr(4, 4)));
}

}  // namespace

// The code format follows the meter type code.
CodingStatus EncodeRegisterValue(const CommConnect& w, std::string& text) {
  return ConvertValueToCode(text, DataFormatOfType(w.MeterTypeCode));
}

void BuildModBusRtuWrite(CommConnect& w) {
  const auto target = EncodeEditedValue(w, FormatModBusValue);
  if (!target) return;
  w.PendingWrite = {};  // a write under another protocol ends a two-step write
  w.RequestText = Frame06(w, target->reg, target->code);
  // The editor is hidden only once a frame is built; a rejected value returns early and leaves it
  // open.
  w.InputText.Visible = false;
}

void BuildFlowMeterWrite(CommConnect& w) {
  const auto target = EncodeEditedValue(w, FormatModBusValue);
  if (!target) return;
  // Codes under eight digits fit one register or one byte, so one 06 frame serves whatever the
  // write type.
  if (target->code.size() < 8) {
    w.PendingWrite = {};
    w.RequestText = Frame06(w, target->reg, target->code);
  } else if (w.WriteType == 0) {  // " 参数双字节修改"
    TwoStepWrite(w, *target);
  } else if (w.WriteType == 1) {  // " 参数四字节修改"
    w.PendingWrite = {};
    // All four bytes go to the starting register in a single 06 frame.
    w.RequestText = Frame06(w, target->reg, target->code);
  } else {  // " 参数批量修改"
    w.PendingWrite = {};
    if (target->reg == 0xFFFF) {
      // Two registers from FFFF would wrap to 0000.
      w.RequestText.clear();
      w.Window().ShowMessage(CodingErrorMessage(CodingStatus::OutOfRange));
      return;
    }
    w.RequestText = Frame10(w, target->reg, target->code);
  }
  w.InputText.Visible = false;
}

}  // namespace protocol
