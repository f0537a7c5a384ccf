#include "protocol/protocoltable.h"

#include <array>

#include "hvt512c_routines.h"
#include "modbusascii_routines.h"
#include "modbusrtu_routines.h"
#include "oktav_routines.h"
#include "protocol/checkcodes.h"
#include "protocol/commstate.h"
#include "protocol/hexframe.h"
#include "protocol/numbertext.h"
#include "qm_routines.h"

namespace protocol {
namespace {

// Order as the catalogue's protocol rows list them.
constexpr std::array<ProtocolEntry, 14> kMainEntries{{
    {11, "QmProtocol", "QM仪表协议", AddressForm::Qm,
     BuildQmRequest, BuildQmWrite, CheckQmReply, DecodeQmReply},
    {12, "QmSumProtocol", "QM仪表协议-定制累加和", AddressForm::Qm,
     BuildQmSumRequest, BuildQmSumWrite, CheckQmReply, DecodeQmReply},
    {13, "QmXorProtocol", "QM仪表协议-定制异或和", AddressForm::Qm,
     BuildQmRequest, nullptr, CheckQmReply, DecodeQmReply},
    {21, "ModBusAsciiProtocol", "ModBus-Ascii协议", AddressForm::HexPair,
     BuildModBusAsciiRequest, BuildModBusAsciiWrite, CheckModBusAsciiReply, DecodeModBusAsciiReply},
    {22, "ModBusAscii01Protocol", "ModBus-Ascii协议-定制01", AddressForm::HexPair,
     BuildModBusAsciiCustom01Request, nullptr, CheckModBusAsciiCustom01Reply,
     DecodeModBusAsciiCustom01Reply},
    {23, "ModBusAscii02Protocol", "ModBus-Ascii协议-定制02", AddressForm::HexPair,
     BuildModBusAsciiCustom02Request, nullptr, nullptr, nullptr},
    {31, "ModBusRtuProtocol", "ModBus-RTU协议", AddressForm::HexPair,
     BuildModBusRtuRequest, BuildModBusRtuWrite, CheckModBusRtuReply, DecodeModBusRtuReply},
    {32, "ModBusRtu01Protocol", "ModBus-RTU协议-定制01", AddressForm::HexPair,
     BuildModBusRtuCustom01Request, BuildModBusRtuWrite, CheckModBusRtuReply, DecodeModBusRtuReply},
    {33, "KD300Protocol", "ModBus-RTU协议-KD300记录仪", AddressForm::HexPair,
     BuildKD300Request, nullptr, CheckModBusRtuReply, DecodeModBusRtuReply},
    {34, "RecorderBoardProtocol", "ModBus-RTU协议-QM记录仪板卡", AddressForm::HexPair,
     BuildModBusRtuRequest, BuildModBusRtuWrite, CheckModBusRtuReply, DecodeModBusRtuReply},
    {35, "FlowMeterProtocol", "ModBus-RTU协议-标准流量表", AddressForm::HexPair,
     BuildFlowMeterRequest, BuildFlowMeterWrite, CheckModBusRtuReply, DecodeModBusRtuReply},
    {41, "OKTAVProtocol", "QM特殊仪表协议-OKTAV", AddressForm::Oktav,
     BuildOKTAVRequest, BuildOKTAVWrite, CheckOKTAVReply, nullptr},  // the check decodes
    {42, "HVT512CProtocol", "QM特殊仪表协议-HVT512C", AddressForm::HexPair,
     BuildHVT512CRequest, nullptr, CheckHVT512CReply, nullptr},  // the check decodes
    {51, "T50LProtocol", "ModBus-RTU协议-T50L", AddressForm::HexPair,
     BuildFlowMeterRequest, nullptr, CheckModBusRtuReply, DecodeModBusRtuReply},
}};

constexpr ProtocolTable kMainTable{kMainEntries, BuildHVT512CRequest};

// Leading whole number of a text, as the program reads a code out of a type
// code; 0 when it starts with no digit.
int LeadingNumber(std::string_view text) {
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

const ProtocolEntry* ProtocolTable::Find(int code) const {
  for (const auto& entry : entries_)
    if (entry.code == code) return &entry;
  return nullptr;
}

AddressForm ProtocolTable::AddressFormOf(int code) const {
  const auto* entry = Find(code);
  return entry ? entry->addressForm : AddressForm::None;
}

Routine ProtocolTable::RequestBuilder(int code) const {
  const auto* entry = Find(code);
  return entry && entry->buildRequest ? entry->buildRequest : fallbackRequest_;
}

Routine ProtocolTable::WriteBuilder(int code) const {
  const auto* entry = Find(code);
  return entry ? entry->buildWrite : nullptr;
}

Routine ProtocolTable::ReplyCheck(int code) const {
  const auto* entry = Find(code);
  return entry ? entry->checkReply : nullptr;
}

const ProtocolTable& MainProtocolTable() { return kMainTable; }

int ProtocolCodeOfType(std::string_view meterTypeCode) {
  return LeadingNumber(meterTypeCode.substr(0, 2));
}

int DataFormatOfType(std::string_view meterTypeCode) {
  return meterTypeCode.size() > 2 ? LeadingNumber(meterTypeCode.substr(2, 2)) : 0;
}

void ConMeterAddr_Change(CommConnect& w) {
  w.ConSendOutString0.List.clear();

  // A meter address is one byte on every line; anything else would misalign
  // the frames, so the last good address code stays.
  const auto address = WholeNumber(w.ConMeterAddr);
  if (!address || *address < 0 || *address > 255) return;
  const int n = static_cast<int>(*address);

  switch (w.Protocols().AddressFormOf(w.ProtocolCode)) {
    case AddressForm::Qm: {
      std::string code;
      for (char digit : HexText(n)) code += HexGroup(static_cast<std::uint8_t>(digit));
      if (code.size() == 3) code.insert(0, HexGroup('0'));
      w.AddressCode = code;
      break;
    }
    case AddressForm::HexPair:
      w.AddressCode = HexText(n, n < 16 ? 2 : 0);
      break;
    case AddressForm::Oktav:
      if (n + 128 > 255) {
        // OKTAV addresses stop at 127: the box falls back to address 1, and
        // that change encodes again.
        w.ConMeterAddr = "1";
        ConMeterAddr_Change(w);
        return;
      }
      w.AddressCode = HexGroup(static_cast<std::uint8_t>(n + 128)) +
                      HexGroup(static_cast<std::uint8_t>(n + 128));
      break;
    case AddressForm::None:
      break;
  }
}

void MakeCRCWord(CommConnect& w, std::string& frame) {
  if (frame.empty() || frame.front() != ' ') frame.insert(frame.begin(), ' ');
  switch (w.ProtocolCode) {
    case QmProtocol:
    case QmXorProtocol:
      MakeCRCWordQm(frame);
      break;
    case QmSumProtocol:
      MakeCRCWordQmTwo(frame);
      break;
    case ModBusAsciiProtocol:
      BuildModBusAsciiWrite(w);
      break;
    case ModBusRtuProtocol:
      BuildModBusRtuWrite(w);
      break;
    default:
      break;
  }
}

void BuildRequestFor(CommConnect& w) {
  if (Routine build = w.Protocols().RequestBuilder(w.ProtocolCode)) build(w);
}

bool BuildWriteFor(CommConnect& w) {
  Routine build = w.Protocols().WriteBuilder(w.ProtocolCode);
  if (!build) return false;
  build(w);
  return true;
}

bool CheckReplyFor(CommConnect& w) {
  Routine check = w.Protocols().ReplyCheck(w.ProtocolCode);
  if (!check) return false;
  check(w);
  return true;
}

}  // namespace protocol
