#include <algorithm>
#include <array>

#include "edition_routines.h"
#include "flowedition/flowprotocol.h"
#include "protocol/hexframe.h"
#include "protocol/qm_routines.h"

namespace flowedition {
namespace {

using protocol::AddressForm;

constexpr std::array<protocol::ProtocolEntry, kOptionCount> kEntries{{
    {QmOption, "QmProtocol", "QM仪表协议", AddressForm::Qm, BuildQmRequest, BuildQmWrite, CheckQmReply,
     DecodeQmReply},
    {ModBusRtuOption, "ModBusRtuProtocol", "ModBus-RTU协议", AddressForm::HexPair, BuildModBusRtuRequest,
     BuildModBusRtuWrite, CheckModBusRtuReply, DecodeModBusRtuWords},
    // The type code picks ModBusAsciiProtocol or ModBusAscii01Protocol.
    {ModBusAsciiOption, "ModBusAsciiProtocol", "ModBus-ASCII协议", AddressForm::HexPair,
     BuildModBusAsciiRequest, BuildModBusAsciiWrite, CheckModBusAsciiReply, DecodeModBusAsciiReply},
    {QmTRecorderOption, "QmTRecorderProtocol", "QM-T系列记录仪协议", AddressForm::HexPair,
     BuildRecorderRequest, nullptr, CheckModBusRtuReply, DecodeModBusRtuWords},
    {OktavOption, "OKTAVProtocol", "QM-Gx60X仪表协议", AddressForm::Oktav, BuildOKTAVRequest, nullptr,
     CheckOKTAVReply, nullptr},  // the check decodes
    {QmMeterKindOption, "QmMeterKindProtocol", "QM记录仪板卡协议", AddressForm::Qm, BuildQmRequest,
     BuildQmWrite, CheckQmReply, DecodeQmReply},
    {SpareOption6, "", "备用", AddressForm::None, nullptr, nullptr, nullptr, nullptr},
    {SpareOption7, "", "备用", AddressForm::None, nullptr, nullptr, nullptr, nullptr},
}};

// The spare options have no protocol: nothing goes out, not even the last
// frame of another option, which no meter on this line would answer.
void BuildNothing(protocol::CommConnect& w) { w.RequestText.clear(); }

constexpr protocol::ProtocolTable kTable{kEntries, BuildNothing};

// Whether a byte from byte `from` on is `byte`.
bool HoldsByte(std::string_view text, std::uint8_t byte, std::size_t from) {
  for (std::size_t k = from; k < protocol::FrameByteCount(text); ++k)
    if (protocol::FrameByteAt(text, k) == byte) return true;
  return false;
}

bool RtuReplyComplete(std::string_view reply) {
  const std::size_t m = protocol::FrameByteCount(reply);
  const int function = protocol::FrameByteAt(reply, 1);
  const int byteCount = protocol::FrameByteAt(reply, 2);
  // A write's echo (06) is eight bytes; its third byte is the register's high
  // byte, which must not pass for a byte count.
  if (function == 0x06) return reply.size() == 24;
  if (byteCount >= 0 && m == static_cast<std::size_t>(byteCount) + 5) return true;
  // A meter's error answer: address, 8x, exception code, CRC.
  return m == 5 && function >= 0x81 && function <= 0x88;
}

}  // namespace

const protocol::ProtocolTable& FlowEditionProtocolTable() { return kTable; }

protocol::GridColumns FlowEditionColumns() {
  protocol::GridColumns c;
  c.number = 0;
  c.name = 1;
  c.address = 2;
  c.width = -1;
  c.attribute = 3;
  c.decimals = 4;
  c.reValue = 5;
  c.readValue = 6;
  c.computed = 7;
  c.scaled = 8;
  c.newValue = 9;
  return c;
}

void UseFlowEdition(protocol::CommConnect& w) {
  w.UseProtocols(kTable);
  w.Columns = FlowEditionColumns();
}

int LastParameterRow(const protocol::CommConnect& w) {
  for (int r = w.Grid.Rows() - 1; r >= 1; --r)
    if (!w.Grid.TextMatrix(r, w.Columns.address).empty()) return r;
  return 0;
}

void WrapAfterLastParameter(protocol::CommConnect& w) {
  if (w.CurrentRow > LastParameterRow(w)) w.CurrentRow = w.Grid.Rows();
}

void GoOnFromDecoderStop(protocol::CommConnect& w) {
  // The dispatcher moves the cycle past the rows noted as asked; a block
  // keeps only those up to the decoder's stop.
  if (w.AskedRows <= 1) return;
  const int filled = w.CurrentRow - w.AskedRow;
  w.AskedRows = std::clamp(filled, 1, w.AskedRows);
}

void FindNextReadRow(protocol::CommConnect& w) {
  protocol::RedrawPause pause(w.Grid);
  // The edition reads every row from FirstParamRow on, address 0000 too.
  if (w.ProtocolCode == QmOption || w.ProtocolCode == QmMeterKindOption) protocol::FindNextReadRow(w, false);
}

ReplyEnd FindReplyEnd(int option, std::string_view replyText, std::size_t judgedBytes) {
  switch (option) {
    case QmOption:
    case QmMeterKindOption: {
      const bool lineFeed = HoldsByte(replyText, 0x0A, judgedBytes);
      return {lineFeed || HoldsByte(replyText, 0x0D, judgedBytes), lineFeed};
    }
    case ModBusRtuOption:
    case QmTRecorderOption:
      return {RtuReplyComplete(replyText), false};
    case ModBusAsciiOption:
      return {HoldsByte(replyText, 0x0A, judgedBytes), false};
    case OktavOption:
      return {replyText.size() >= 30, false};
    default:
      return {};
  }
}

std::size_t LongestReplyBytes(int option) {
  return option == QmOption || option == QmMeterKindOption ? protocol::kQmLongestReplyBytes
                                                            : protocol::kLongestFrameBytes;
}

}  // namespace flowedition
