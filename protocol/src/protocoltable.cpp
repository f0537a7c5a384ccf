#include "protocol/protocoltable.h"

#include <algorithm>
#include <array>
#include <optional>

#include "hvt512c_routines.h"
#include "protocol/modbusascii_routines.h"
#include "protocol/modbusrtu_routines.h"
#include "protocol/oktav_routines.h"
#include "protocol/checkcodes.h"
#include "protocol/commstate.h"
#include "protocol/hexframe.h"
#include "protocol/numbertext.h"
#include "protocol/qm_routines.h"

namespace protocol {
namespace {

// Order as the catalogue's protocol rows list them. A QM reply may be an RR
// answer of the whole parameter address space; the other codes' frames have
// fixed layouts.
constexpr std::size_t kQmLongest = kQmLongestReplyBytes;
constexpr std::size_t kFrame = kLongestFrameBytes;
constexpr std::array<ProtocolEntry, 14> kMainEntries{{
    {11, "QmProtocol", "QM仪表协议", AddressForm::Qm,
     BuildQmRequest, BuildQmWrite, CheckQmReply, DecodeQmReply,
     QmReplyEnd, kQmLongest, &kQmCommandMenu},
    {12, "QmSumProtocol", "QM仪表协议-定制累加和", AddressForm::Qm,
     BuildQmSumRequest, BuildQmSumWrite, CheckQmReply, DecodeQmReply,
     QmReplyEnd, kQmLongest, &kQmCommandMenu},
    {13, "QmXorProtocol", "QM仪表协议-定制异或和", AddressForm::Qm,
     BuildQmRequest, nullptr, CheckQmReply, DecodeQmReply,
     QmReplyEnd, kQmLongest, &kQmCommandMenu},
    {21, "ModBusAsciiProtocol", "ModBus-Ascii协议", AddressForm::HexPair,
     BuildModBusAsciiRequest, BuildModBusAsciiWrite, CheckModBusAsciiReply, DecodeModBusAsciiReply,
     LineFeedReplyEnd, kFrame, &kRegisterCommandMenu},
    {22, "ModBusAscii01Protocol", "ModBus-Ascii协议-定制01", AddressForm::HexPair,
     BuildModBusAsciiCustom01Request, nullptr, CheckModBusAsciiCustom01Reply, DecodeModBusAsciiCustom01Reply,
     LineFeedReplyEnd, kFrame, &kRegisterCommandMenu},
    // Nothing judges these replies or ends them before the time-out.
    {23, "ModBusAscii02Protocol", "ModBus-Ascii协议-定制02", AddressForm::HexPair,
     BuildModBusAsciiCustom02Request, nullptr, nullptr, nullptr,
     nullptr, kFrame, nullptr},
    {31, "ModBusRtuProtocol", "ModBus-RTU协议", AddressForm::HexPair,
     BuildModBusRtuRequest, BuildModBusRtuWrite, CheckModBusRtuReply, DecodeModBusRtuReply,
     ModbusRtuReplyEnd, kFrame, &kRegisterCommandMenu},
    {32, "ModBusRtu01Protocol", "ModBus-RTU协议-定制01", AddressForm::HexPair,
     BuildModBusRtuCustom01Request, BuildModBusRtuWrite, CheckModBusRtuReply, DecodeModBusRtuReply,
     ModbusRtuReplyEnd, kFrame, &kRegisterCommandMenu},
    {33, "KD300Protocol", "ModBus-RTU协议-KD300记录仪", AddressForm::HexPair,
     BuildKD300Request, nullptr, CheckModBusRtuReply, DecodeModBusRtuReply,
     ModbusRtuReplyEnd, kFrame, &kRecorderCommandMenu},
    {34, "RecorderBoardProtocol", "ModBus-RTU协议-QM记录仪板卡", AddressForm::HexPair,
     BuildModBusRtuRequest, BuildModBusRtuWrite, CheckModBusRtuReply, DecodeModBusRtuReply,
     ModbusRtuReplyEnd, kFrame, &kRegisterCommandMenu},
    {35, "FlowMeterProtocol", "ModBus-RTU协议-标准流量表", AddressForm::HexPair,
     BuildFlowMeterRequest, BuildFlowMeterWrite, CheckModBusRtuReply, DecodeModBusRtuReply,
     ModbusRtuReplyEnd, kFrame, &kRegisterCommandMenu},
    {41, "OKTAVProtocol", "QM特殊仪表协议-OKTAV", AddressForm::Oktav,
     BuildOKTAVRequest, BuildOKTAVWrite, CheckOKTAVReply, nullptr,  // the check decodes
     OktavReplyEnd, kFrame, &kRegisterCommandMenu},
    // No command menu: its builder sends one request whatever the command.
    {42, "HVT512CProtocol", "QM特殊仪表协议-HVT512C", AddressForm::HexPair,
     BuildHVT512CRequest, nullptr, CheckHVT512CReply, nullptr,  // the check decodes
     Hvt512cReplyEnd, kFrame, nullptr},
    {51, "T50LProtocol", "ModBus-RTU协议-T50L", AddressForm::HexPair,
     BuildFlowMeterRequest, nullptr, CheckModBusRtuReply, DecodeModBusRtuReply,
     ModbusRtuReplyEnd, kFrame, &kT50lCommandMenu},
}};

constexpr ProtocolTable kMainTable{kMainEntries, BuildHVT512CRequest, RefusalCount::NotCounted};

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

CheckRoutine ProtocolTable::ReplyCheck(int code) const {
  const auto* entry = Find(code);
  return entry ? entry->checkReply : nullptr;
}

Routine ProtocolTable::Decoder(int code) const {
  const auto* entry = Find(code);
  return entry ? entry->decode : nullptr;
}

ReplyEnd ProtocolTable::FindReplyEnd(int code, std::string_view reply, std::string_view request,
                                     std::size_t judgedBytes) const {
  const auto* entry = Find(code);
  return entry && entry->replyEnd ? entry->replyEnd(reply, request, judgedBytes) : ReplyEnd{};
}

std::size_t ProtocolTable::LongestReplyBytes(int code) const {
  const auto* entry = Find(code);
  return entry ? entry->longestReplyBytes : kLongestFrameBytes;
}

const CommandMenu* ProtocolTable::CommandMenuOf(int code) const {
  const auto* entry = Find(code);
  return entry ? entry->commandMenu : nullptr;
}

const ProtocolTable& MainProtocolTable() { return kMainTable; }

int ProtocolCodeOfType(std::string_view meterTypeCode) {
  return LeadingNumber(meterTypeCode.substr(0, 2));
}

int DataFormatOfType(std::string_view meterTypeCode) {
  return meterTypeCode.size() > 2 ? LeadingNumber(meterTypeCode.substr(2, 2)) : 0;
}

namespace {

// The largest address a QM frame carries: its digits travel as characters,
// as many as the number needs (256 is "100").
constexpr long long kLastQmAddress = 0xFFFF;
// An OKTAV frame carries the address plus 128 in one byte.
constexpr long long kLastOktavAddress = 127;

// The address code of `n` in the given form; nothing when the form cannot
// carry it.
std::optional<std::string> EncodeAddress(AddressForm form, long long n) {
  if (n < 0) return std::nullopt;
  switch (form) {
    case AddressForm::Qm: {
      if (n > kLastQmAddress) return std::nullopt;
      std::string code;
      for (char digit : HexText(n)) code += HexGroup(static_cast<std::uint8_t>(digit));
      if (code.size() == 3) code.insert(0, HexGroup('0'));
      return code;
    }
    case AddressForm::HexPair:
      // One byte in every frame of these codes.
      if (n > 0xFF) return std::nullopt;
      return HexText(n, 2);
    case AddressForm::Oktav:
      if (n > kLastOktavAddress) return std::nullopt;
      return HexGroup(static_cast<std::uint8_t>(n + 128)) + HexGroup(static_cast<std::uint8_t>(n + 128));
    case AddressForm::None:
      break;
  }
  return std::nullopt;
}

}  // namespace

void ConMeterAddr_Change(CommConnect& w, AddressChange by) {
  w.ConSendOutString0.List.clear();
  const AddressForm form = w.Protocols().AddressFormOf(w.ProtocolCode);
  if (form == AddressForm::None) return;  // a code without an address form keeps what it has

  const auto address = WholeNumber(w.ConMeterAddr);
  if (form == AddressForm::Oktav && address && *address > kLastOktavAddress) {
    // OKTAV addresses stop at 127: the box falls back to address 1, and
    // that change encodes again.
    w.ConMeterAddr = "1";
    ConMeterAddr_Change(w, by);
    return;
  }
  const auto code = address ? EncodeAddress(form, *address) : std::nullopt;
  const std::string previous = std::move(w.AddressCode);
  w.AddressCode = code.value_or(std::string());
  w.AddressInForce = code ? std::to_string(*address) : std::string();
  if (w.AddressCode == previous) return;

  w.AddressRefusalShown = false;
  if (by == AddressChange::ByCycle) return;
  // The user chose another meter: the tries of the last one's row and a
  // write typed for it are void. During a search the box shows the address
  // polled, not the meter a write waiting for the search's end is for.
  w.RowTries = 0;
  // A write for another meter or protocol is the choice's to drop.
  if (w.CommandCode.NormalPolling())
    DropWaitingWrites(w, kAddressChangedReason, [&w](const WaitingWrite& write) {
      return write.meterName == w.ConMeterName && write.protocolCode == w.ProtocolCode &&
             write.address != w.AddressInForce;
    });
}

bool CarriesAddress(const CommConnect& w, long long address) {
  const AddressForm form = w.Protocols().AddressFormOf(w.ProtocolCode);
  return form == AddressForm::None || EncodeAddress(form, address).has_value();
}

bool WriteFrameWaiting(const CommConnect& w) { return !w.WaitingWrites.empty() && w.CommandCode.WriteHeld(); }

namespace {

bool SameTarget(const WaitingWrite& a, const WaitingWrite& b) {
  return a.meterName == b.meterName && a.protocolCode == b.protocolCode && a.address == b.address;
}

}  // namespace

void HoldWrite(CommConnect& w, WaitingWrite write) {
  auto& queue = w.WaitingWrites;
  const auto same = std::find_if(queue.begin(), queue.end(), [&write](const WaitingWrite& held) {
    // One repeat of the last read stands for any number of them.
    if (write.frame.empty() || held.frame.empty()) return write.frame.empty() && held.frame.empty();
    return held.row == write.row && SameTarget(held, write);
  });
  if (same != queue.end()) *same = std::move(write);
  else queue.push_back(std::move(write));
}

std::string DroppedWriteLine(const WaitingWrite& write, std::string_view reason) {
  return "注意：第 " + std::to_string(write.row) + " 行参数的修改值 " + write.value + " 没有写入仪表," +
         std::string(reason) + "！";
}

void DropWaitingWrites(CommConnect& w, std::string_view reason,
                       const std::function<bool(const WaitingWrite&)>& drops) {
  auto& queue = w.WaitingWrites;
  std::string lines;
  for (auto it = queue.begin(); it != queue.end();) {
    if (drops && !drops(*it)) {
      ++it;
      continue;
    }
    // A repeat of the last read writes nothing: there is no value to name.
    if (!it->frame.empty()) lines += DroppedWriteLine(*it, reason) + "\r\n";
    it = queue.erase(it);
  }
  if (queue.empty()) w.CommandCode.DropWriteMark();
  if (!lines.empty()) w.LogPane.insert(0, lines + "\r\n");
}

void SendNothing(CommConnect& w) {
  w.RequestText.clear();
  w.FrameIsWrite = false;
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

namespace {

// False (after telling the user once) when no address is in force.
bool AddressInForce(CommConnect& w) {
  if (w.Protocols().AddressFormOf(w.ProtocolCode) == AddressForm::None || !w.AddressCode.empty()) return true;
  SendNothing(w);
  if (!w.AddressRefusalShown) {
    w.AddressRefusalShown = true;
    w.Window().ShowMessage(kNoAddressMessage);
  }
  return false;
}

// What the poll sends, into RequestText: a read of the command.
void BuildPoll(CommConnect& w) {
  if (!AddressInForce(w)) return;
  w.FrameBuilt = false;
  if (Routine build = w.Protocols().RequestBuilder(w.ProtocolCode)) build(w);
  if (w.FrameBuilt) {
    w.FrameIsWrite = false;
    w.FrameAddress = w.AddressInForce;
    if (w.CommandCode.NormalPolling()) w.PolledRead = w.RequestText;
    return;
  }
  if (w.FrameIsWrite) {
    // A command without a builder never sends a write that went out again.
    w.RequestText.clear();
    return;
  }
  // The previous read goes out again: its reply belongs to its own rows.
  if (w.AskedRows > 0) w.CurrentRow = w.AskedRow;
}

// The poll of a code without a write builder, in a write's place: the last
// read a poll built goes out once more (never a line-feed poll that went
// out since), for its own rows. Without one, the command's read is built.
void RepeatLastRead(CommConnect& w) {
  if (w.PolledRead.empty()) return BuildPoll(w);
  if (!AddressInForce(w)) return;
  w.RequestText = w.PolledRead;
  w.FrameIsWrite = false;
  w.FrameAddress = w.AddressInForce;
  if (w.AskedRows > 0) w.CurrentRow = w.AskedRow;
}

}  // namespace

void BuildRequestFor(CommConnect& w) {
  // A command chosen outright took the mark: what waited for it is void.
  if (!w.CommandCode.WriteHeld() && !w.WaitingWrites.empty()) DropWaitingWrites(w, kCommandChangedReason);
  if (!w.CommandCode.WriteMarked()) return BuildPoll(w);
  if (w.WaitingWrites.empty()) {
    // A mark that holds no write of its own: the builders leave the frame in
    // RequestText as it stands, and the mark goes with this poll.
    BuildPoll(w);
    w.CommandCode.DropWriteMark();
    return;
  }
  WaitingWrite write = std::move(w.WaitingWrites.front());
  w.WaitingWrites.pop_front();
  // The builders below build a read; the mark stays for the writes still
  // waiting, and goes with the last of them.
  w.CommandCode.DropWriteMark();
  if (write.meterName != w.ConMeterName || write.protocolCode != w.ProtocolCode) {
    // Built for another meter or protocol than the one in force: it never
    // goes out.
    const bool meter = write.meterName != w.ConMeterName;
    if (!write.frame.empty())
      w.LogPane.insert(0, DroppedWriteLine(write, meter ? kMeterChangedReason : kProtocolChangedReason) + "\r\n\r\n");
    BuildPoll(w);
  } else if (write.frame.empty()) {
    RepeatLastRead(w);
  } else {
    // The write frame holds the address it was built for: it goes out once,
    // there, whatever the box shows now (the next meter of the list, or one
    // this code cannot carry) and whatever went out since it was confirmed.
    w.RequestText = std::move(write.frame);
    w.FrameIsWrite = true;
    w.FrameAddress = std::move(write.address);
    w.AskedRows = 0;
  }
  if (!w.WaitingWrites.empty()) w.CommandCode.MarkWrite();
}

bool BuildWriteFor(CommConnect& w) {
  Routine build = w.Protocols().WriteBuilder(w.ProtocolCode);
  if (!build) return false;
  if (w.AddressCode.empty() && w.Protocols().AddressFormOf(w.ProtocolCode) != AddressForm::None) {
    w.RequestText.clear();
    w.Window().ShowMessage(kNoAddressMessage);
    return true;
  }
  // A builder that sets the command outright changes the command only: a
  // search or a replay that runs, and the writes that wait, stay.
  const PollCommand modes = w.CommandCode;
  const int row = w.Grid.Row();
  build(w);
  if (w.CommandCode != modes) {
    const int command = w.CommandCode.Command();
    w.CommandCode = modes;
    w.CommandCode.SetCommand(command);
  }
  if (!w.RequestText.empty()) {
    w.FrameIsWrite = true;
    HoldWrite(w, {w.RequestText, row, w.InputText.Text, w.ConMeterName, w.ProtocolCode, w.AddressInForce});
  }
  return true;
}

}  // namespace protocol
