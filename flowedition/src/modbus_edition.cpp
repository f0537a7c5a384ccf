// The edition's Modbus routines: RTU and recorder reads on the engine's
// builders, its own RTU write and word decoder, and the two Modbus-ASCII
// variants of option 2 chosen by the meter's type code.
#include <cmath>

#include "protocol/ascii_support.h"
#include "edition_routines.h"
#include "flowedition/flowprotocol.h"
#include "protocol/modbusascii_routines.h"
#include "protocol/modbusrtu_routines.h"
#include "protocol/checkcodes.h"
#include "protocol/hexframe.h"
#include "protocol/numbertext.h"

namespace flowedition {
namespace {

using protocol::CodingStatus;

constexpr protocol::ModbusReplyForm kRtuReplyForm{kUnknownReplyNote, true};
constexpr protocol::ModbusReplyForm kAsciiReplyForm{kUnknownReplyNote, false};

std::string RatioMessage(std::string_view rowName) {
  return "由于 " + std::string(rowName) + " 参数占用了4个字节的地址,所以请再操作一次,修改方可完成！";
}

void Refuse(CommConnect& w, CodingStatus status) {
  w.PendingWrite = {};
  protocol::ascii::RefuseWrite(w, status);
}

// The data groups of a code: " AB CD ...".
std::string Groups(std::string_view code) {
  std::string groups;
  for (std::size_t i = 0; i + 1 < code.size(); i += 2) groups += " " + std::string(code.substr(i, 2));
  return groups;
}

// The value of a word row: a signed 16-bit number, sign and magnitude unless
// the meter is a QM-41 (two's complement). Nothing outside 16 bits.
std::optional<std::int64_t> WordValue(const CommConnect& w, std::string_view code) {
  std::int64_t n = protocol::ReadHexSigned(code);
  if (n < -32768 || n > 32767) return std::nullopt;
  if (n < 0 && w.ConMeterName.substr(0, 5) != "QM-41") n = -n - 32768;
  return n;
}

}  // namespace

bool WriteRowAddressed(CommConnect& w) {
  const std::string address = protocol::ParamAddress(w, w.Grid.Row());
  if (address.size() == 4 && protocol::RegisterOfCell(address, false)) return true;
  w.PendingWrite = {};
  w.RequestText.clear();
  w.Window().ShowMessage(protocol::kRegisterTextMessage);
  return false;
}

void BuildModBusRtuWrite(CommConnect& w) {
  const int row = w.Grid.Row();
  std::string value = w.InputText.Text;
  w.Grid.SetText(value);
  if (!WriteRowAddressed(w)) return;
  const auto reg = protocol::RegisterOfCell(protocol::ParamAddress(w, row), false);
  if (!protocol::ParseDecimal(value)) return Refuse(w, CodingStatus::NotANumber);

  const double width = protocol::ascii::LeadingNumber(protocol::ParamWidth(w, row));
  std::string code;
  if (width > 2) {
    // Four-byte rows carry the custom float.
    const CodingStatus status = ConvertByWidth(value, 0, 4);
    if (status != CodingStatus::Done) return Refuse(w, status);
    code = value;
  } else {
    if (w.Grid.TextMatrix(row, w.Columns.decimals) != "0") protocol::FormatModBusValue(w, row, value, false);
    const double n = std::floor(protocol::ParseDecimal(value).value_or(0));
    // One register: a one-byte row takes -128 to 255, a two-byte row
    // -32768 to 65535; anything else would be cut to fit.
    const bool oneByte = width < 2;
    if (width < 1 || n < (oneByte ? -128 : -32768) || n > (oneByte ? 255 : 65535))
      return Refuse(w, CodingStatus::OutOfRange);
    code = protocol::HexText(static_cast<std::int64_t>(n) & 0xFFFF);
    FitToWidth(code, 4);
  }
  w.PendingWrite = {};
  w.RequestText = w.AddressCode + " 06" + protocol::RegisterGroups(*reg) + Groups(code);
  protocol::AppendCrc16(w.RequestText);
  w.InputText.Visible = false;
}

protocol::ReplyVerdict CheckModBusRtuReply(CommConnect& w) {
  using protocol::ReplyKind;
  const std::string note(kUnknownReplyNote);
  if (w.CommState == protocol::kCommWaiting) return protocol::FailedReply(ReplyKind::NoReply, note);
  if (w.CommState == protocol::kCommIncomplete) return protocol::FailedReply(ReplyKind::Incomplete, note);
  if (!protocol::RtuCrcRight(w.ReplyText)) return protocol::FailedReply(ReplyKind::CheckError, {}, false);
  const int function = protocol::FrameByteAt(w.ReplyText, 1);
  if (!protocol::AnswersModbusRequest(protocol::FrameByteAt(w.ReplyText, 0), function, protocol::RequestAnswered(w)))
    return protocol::FailedReply(ReplyKind::NotOurs, std::string(protocol::kNotOursNote));
  return protocol::ModbusFunctionVerdict(w, protocol::HexText(function, 2), kRtuReplyForm);
}

void DecodeModBusRtuWords(CommConnect& w) {
  // Four data bytes per row; the CRC is never read as data.
  constexpr std::size_t kRowBytes = 4;
  const auto data = protocol::RtuReplyData(w.ReplyText);
  const auto& c = w.Columns;
  const int target = w.CommandCode.Is(60) ? c.readValue : c.reValue;

  protocol::RedrawPause pause(w.Grid);
  protocol::RowsByAddress rows(w);
  std::size_t next = 0;
  const int first = std::max(w.CurrentRow, 1);
  int r = first;
  for (; r < w.Grid.Rows() && next < data.size(); ++r) {
    std::string code;
    for (std::size_t k = next; k < next + kRowBytes && k < data.size(); ++k) code += data[k];
    w.Grid.SetTextMatrix(r, target, code);
    if (protocol::ParamWidth(w, r) == "4") {
      ConvertByWidth(code, -1, 0);
      w.Grid.SetTextMatrix(r, c.computed, code);
    } else if (const auto n = WordValue(w, code)) {
      std::string value = std::to_string(*n);
      w.Grid.SetTextMatrix(r, c.computed, value);
      if (w.Grid.TextMatrix(r, c.decimals) != "0") protocol::FormatModBusValue(w, r, value, true, rows);
      w.Grid.SetTextMatrix(r, c.scaled, value);
    } else {
      // No 16-bit value: the row shows none rather than an old one, and the
      // cycle goes on with the next row.
      w.Grid.SetTextMatrix(r, c.computed, "");
      w.Grid.SetTextMatrix(r, c.scaled, "");
    }
    next += kRowBytes;
    if (!w.CommandCode.Is(60)) w.Window().KeepRowVisible();
  }
  if (r > first) w.CurrentRow = r;
  GoOnFromDecoderStop(w);
}

bool UsesSecondAsciiVariant(std::string_view meterTypeCode) {
  return meterTypeCode.size() >= 2 && meterTypeCode[1] >= '1' && meterTypeCode[1] <= '9';
}

void BuildModBusAsciiWrite(CommConnect& w) {
  if (WriteRowAddressed(w)) protocol::BuildModBusAsciiWrite(w, RatioMessage);
}

protocol::ReplyVerdict CheckModBusAsciiReply(CommConnect& w) {
  return protocol::CheckModBusAsciiReply(
      w, UsesSecondAsciiVariant(w.MeterTypeCode) ? MakeLrcOfCharacters : protocol::MakeLrcModbusAscii, kAsciiReplyForm);
}

void DecodeModBusAsciiReply(CommConnect& w) {
  if (UsesSecondAsciiVariant(w.MeterTypeCode)) protocol::DecodeModBusAsciiCustom01Reply(w);
  else protocol::DecodeModBusAsciiReply(w);
  GoOnFromDecoderStop(w);
}

}  // namespace flowedition
