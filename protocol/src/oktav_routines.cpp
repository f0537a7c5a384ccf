#include "protocol/oktav_routines.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "protocol/decimalscale.h"
#include "protocol/modbusrtu_routines.h"
#include "protocol/commstate.h"
#include "protocol/hexframe.h"
#include "protocol/numbertext.h"
#include "protocol/qm_routines.h"

namespace protocol {
namespace {

constexpr int kFixedRow = 6;       // rows 6 to 9 take the four fixed values
constexpr int kFirstParamRow = 10;  // parameters are read from row 10 on
constexpr std::size_t kReplyBytes = 10;
constexpr int kReadCommand = 0x52;   // "R"
constexpr int kWriteCommand = 0x43;  // "C"

using ReplyBytes = std::array<std::uint8_t, kReplyBytes>;

std::optional<ReplyBytes> ReadReply(std::string_view reply) {
  ReplyBytes bytes{};
  for (std::size_t k = 0; k < kReplyBytes; ++k) {
    const int b = FrameByteAt(reply, k);
    if (b < 0) return std::nullopt;
    bytes[k] = static_cast<std::uint8_t>(b);
  }
  return bytes;
}

// The parameter code of a row: the last two digits of its address cell.
std::optional<std::uint8_t> ParameterCode(const CommConnect& w, int row) {
  const auto reg = RegisterOfCell(ParamAddress(w, row), false);
  if (!reg) return std::nullopt;
  return static_cast<std::uint8_t>(*reg & 0xFF);
}

// A word of the reply (low byte first): raw hex high byte first, its signed
// value, and that value scaled by the row's decimals.
void WriteWord(CommConnect& w, int row, std::uint8_t low, std::uint8_t high, bool valueColumns) {
  const auto& c = w.Columns;
  w.Grid.SetTextMatrix(row, c.readValue, HexText(high, 2) + HexText(low, 2));
  if (!valueColumns) return;
  std::string value = std::to_string(static_cast<std::int16_t>(low | (high << 8)));
  w.Grid.SetTextMatrix(row, c.computed, value);
  if (w.Grid.TextMatrix(row, c.decimals) != "0") ApplyDecimalPoint(w, row, value, true);
  w.Grid.SetTextMatrix(row, c.scaled, value);
}

void WriteByte(CommConnect& w, int row, std::uint8_t byte) {
  const auto& c = w.Columns;
  w.Grid.SetTextMatrix(row, c.readValue, HexText(byte, 2));
  w.Grid.SetTextMatrix(row, c.computed, std::to_string(byte));
  w.Grid.SetTextMatrix(row, c.scaled, std::to_string(byte));
}

bool WasWriteRequest(const CommConnect& w) { return FrameByteAt(w.RequestText, 2) == kWriteCommand; }

}  // namespace

void MakeCRCWordOKTAV(const CommConnect& w, std::string& frame) {
  if (frame.empty() || frame.front() != ' ') frame.insert(frame.begin(), ' ');
  const auto byteOr0 = [&](std::size_t k) { return std::max(FrameByteAt(frame, k), 0); };
  const auto address = ParseDecimal(w.ConMeterAddr);
  const long long meter = address ? static_cast<long long>(std::floor(*address)) : 0;
  const auto sum = static_cast<std::uint16_t>(meter + 256 * byteOr0(3) + byteOr0(4) + 256 * byteOr0(5) +
                                              byteOr0(2));
  frame += HexGroup(static_cast<std::uint8_t>(sum & 0xFF));
  frame += HexGroup(static_cast<std::uint8_t>(sum >> 8));
}

void BuildOKTAVRequest(CommConnect& w) { BuildOKTAVRequest(w, w.Columns.readValue); }

void BuildOKTAVRequest(CommConnect& w, int valueColumn) {
  RedrawPause pause(w.Grid);
  // The write frame goes out (the poll takes the mark off).
  if (w.CommandCode.WriteMarked()) return;
  if (w.CommandCode.NormalPolling() && w.CommandCode.Command() <= 0) return;
  // Rows from 10 on that name a parameter; empty rows are passed over and
  // the cycle wraps to the first.
  const int row = PollRow(w, kFirstParamRow, [&](int r) { return ParameterCode(w, r).has_value(); });
  if (row < 0) {
    w.RequestText.clear();  // no parameter row to ask for: send nothing
    return;
  }
  w.CurrentRow = row;
  w.RequestText = w.AddressCode + HexGroup(kReadCommand) + HexGroup(*ParameterCode(w, row)) + " 00 00";
  MakeCRCWordOKTAV(w, w.RequestText);
  w.Grid.SetTextMatrix(w.CurrentRow, valueColumn, "");
  NoteReadFrame(w, row, 1);
}

void BuildOKTAVWrite(CommConnect& w) {
  // One data word per frame: only two-byte codes can be written.
  const auto edit = EncodeEditedValue(w, ApplyDecimalPoint, 4);
  if (!edit) return;
  const std::string& code = edit->code;
  w.RequestText = w.AddressCode + HexGroup(kWriteCommand) + HexGroup(static_cast<std::uint8_t>(edit->reg & 0xFF)) +
                  " " + code.substr(2, 2) + " " + code.substr(0, 2);
  MakeCRCWordOKTAV(w, w.RequestText);
  w.OktavWriteRow = edit->row;
  w.InputText.Visible = false;
}

bool TestCRCWordOKTAV(CommConnect& w, std::string_view reply) {
  // The reply's check word is judged by the check (OktavReplyWordConfirmed);
  // a reply must be ten readable bytes before anything reaches the grid.
  const auto bytes = ReadReply(reply);
  if (!bytes) return false;

  // The reply to a write carries the edited parameter; the read cycle stays.
  const bool write = WasWriteRequest(w) && w.OktavWriteRow >= kFirstParamRow;
  const int row = write ? w.OktavWriteRow : w.CurrentRow;
  if (kFixedRow + 3 >= w.Grid.Rows() || row < kFirstParamRow || row >= w.Grid.Rows()) return false;

  RedrawPause pause(w.Grid);
  const auto& b = *bytes;
  WriteWord(w, kFixedRow, b[0], b[1], true);
  WriteWord(w, kFixedRow + 1, b[2], b[3], true);
  WriteByte(w, kFixedRow + 2, b[4]);
  WriteByte(w, kFixedRow + 3, b[5]);
  WriteWord(w, row, b[6], b[7], w.Grid.TextMatrix(row, w.Columns.attribute) != "S");
  if (!write) ++w.CurrentRow;
  return true;
}

bool OktavReplyWordConfirmed(const CommConnect& w, std::string_view reply) {
  // The requests' rule: meter address + 256 x parameter + value + command,
  // with the parameter and command of the request answered and the value
  // the reply carries (bytes 7-8); sent low byte first in bytes 9-10.
  const std::string& request = RequestAnswered(w);
  const auto bytes = ReadReply(reply);
  const int addressByte = FrameByteAt(request, 0);
  const int command = FrameByteAt(request, 2);
  const int parameter = FrameByteAt(request, 3);
  if (!bytes || addressByte < 128 || command < 0 || parameter < 0) return false;
  const auto& b = *bytes;
  const auto sum = static_cast<std::uint16_t>((addressByte - 128) + 256 * parameter + (b[6] | (b[7] << 8)) + command);
  return b[8] == (sum & 0xFF) && b[9] == (sum >> 8);
}

ReplyVerdict CheckOKTAVReply(CommConnect& w) { return CheckOKTAVReply(w, TestCRCWordOKTAV); }

ReplyVerdict CheckOKTAVReply(CommConnect& w, bool (*readValues)(CommConnect& w, std::string_view reply)) {
  // This protocol keeps no error record.
  if (w.CommState == kCommWaiting) return FailedReply(ReplyKind::NoReply, {}, false);
  if (w.CommState == kCommIncomplete) return FailedReply(ReplyKind::Incomplete, {}, false);
  // A meter that sums otherwise keeps working: a reply whose check word the
  // requests' rule does not confirm is still read, and says so.
  const bool confirmed = OktavReplyWordConfirmed(w, w.ReplyText);
  if (!readValues(w, w.ReplyText)) return FailedReply(ReplyKind::CheckError, {}, false);
  ReplyVerdict v = GoodReply("     读取 " + LogAddress(w) + "# 仪表的静态数据", false);
  v.checked = confirmed;
  return v;
}

}  // namespace protocol
