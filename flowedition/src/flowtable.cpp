#include <algorithm>
#include <array>

#include "edition_routines.h"
#include "flowedition/flowprotocol.h"
#include "protocol/commandmenu.h"
#include "protocol/qm_routines.h"

namespace flowedition {
namespace {

using protocol::AddressForm;
using protocol::CommandItem;
using protocol::CommandMenuItem;
using protocol::FrameDisplay;
using protocol::RecordedAddress;
using protocol::MenuAction;

// The edition's register menu: no fixed-row read, board type or tests; the
// OKTAV meters read no several rows at once.
constexpr std::array kRegisterItems{CommandItem("逐个读取数据", 50),
                                    CommandMenuItem{"多个读取数据", MenuAction::SetCommand, 60, false, OktavOption},
                                    protocol::kMenuLine,
                                    protocol::kClearColumnItem,
                                    protocol::kMenuLine,
                                    protocol::kDisabledReplayOnItem,
                                    protocol::kToolsItem};
constexpr protocol::CommandMenu kRegisterMenu{"通讯类型2", kRegisterItems};

constexpr std::size_t kQmLongest = protocol::kQmLongestReplyBytes;
constexpr std::size_t kFrame = protocol::kLongestFrameBytes;

// The edition chooses no log display with an option, replays no address into
// the box and has a tools window of its own.
constexpr std::array kOptions = std::to_array<EditionOption>({
    {{QmOption, "QmProtocol", "QM仪表协议", AddressForm::Qm, BuildQmRequest, BuildQmWrite, CheckQmReply,
      DecodeQmReply, QmReplyEnd, kQmLongest, &protocol::kQmCommandMenu,
      FrameDisplay::Unchanged, RecordedAddress::NotShown, protocol::kNoValueFormat},
     "QM仪表协议", "支持Norvik常规Velmora", QmOption},
    {{ModBusRtuOption, "ModBusRtuProtocol", "ModBus-RTU协议", AddressForm::HexPair, BuildModBusRtuRequest,
      BuildModBusRtuWrite, CheckModBusRtuReply, DecodeModBusRtuWords, ModbusRtuReplyEnd, kFrame, &kRegisterMenu,
      FrameDisplay::Unchanged, RecordedAddress::NotShown, protocol::kNoValueFormat},
     "ModBus-RTU协议", "支持无纸记录仪中使用的板卡协议", ModBusRtuOption},
    // The type code picks ModBusAsciiProtocol or ModBusAscii01Protocol.
    {{ModBusAsciiOption, "ModBusAsciiProtocol", "ModBus-ASCII协议", AddressForm::HexPair,
      BuildModBusAsciiRequest, BuildModBusAsciiWrite, CheckModBusAsciiReply, DecodeModBusAsciiReply,
      LineFeedReplyEnd, kFrame, &kRegisterMenu,
      FrameDisplay::Unchanged, RecordedAddress::NotShown, protocol::kNoValueFormat},
     "Modbus-Ascii协议", "NorvikModbus协议仪表,如:QM-41X系列/双路/八路/十六路仪表", ModBusAsciiOption},
    {{QmTRecorderOption, "QmTRecorderProtocol", "QM-T系列记录仪协议", AddressForm::HexPair,
      BuildRecorderRequest, nullptr, CheckModBusRtuReply, DecodeModBusRtuWords, ModbusRtuReplyEnd, kFrame,
      &kRegisterMenu,
      FrameDisplay::Unchanged, RecordedAddress::NotShown, protocol::kNoValueFormat},
     "QM-T系列记录仪协议", "Norvik电量集中显示仪", QmTRecorderOption},
    {{OktavOption, "OKTAVProtocol", "QM-Gx60X仪表协议", AddressForm::Oktav, BuildOKTAVRequest, nullptr,
      CheckOKTAVReply, nullptr,  // the check decodes
      protocol::OktavReplyEnd, kFrame, &kRegisterMenu,
      FrameDisplay::Unchanged, RecordedAddress::NotShown, protocol::kNoValueFormat},
     "QM-Gx60X仪表协议", "QM-T50X/QM-T30X系列无纸记录仪", OktavOption},
    // Lists the meters of the first option's name.
    {{QmMeterKindOption, "QmMeterKindProtocol", "QM记录仪板卡协议", AddressForm::Qm, BuildQmRequest,
      BuildQmWrite, CheckQmReply, DecodeQmReply, QmReplyEnd, kQmLongest, &protocol::kQmCommandMenu,
      FrameDisplay::Unchanged, RecordedAddress::NotShown, protocol::kNoValueFormat},
     "QM记录仪板卡协议", "不用协议", QmOption},
    // The spare options serve no protocol and never end a reply; option 6
    // still pops the measurement menu.
    {{SpareOption6, "", "备用", AddressForm::None, nullptr, nullptr, nullptr, nullptr, nullptr, kFrame,
      &protocol::kRecorderCommandMenu,
      FrameDisplay::Unchanged, RecordedAddress::NotShown, protocol::kNoValueFormat},
     "备用", "", SpareOption6},
    {{SpareOption7, "", "备用", AddressForm::None, nullptr, nullptr, nullptr, nullptr, nullptr, kFrame, nullptr,
      FrameDisplay::Unchanged, RecordedAddress::NotShown, protocol::kNoValueFormat},
     "备用", "", SpareOption7},
});
// Every option has its row, at its index: a count raised without one does
// not build.
static_assert(kOptions.size() == kOptionCount);
static_assert([] {
  for (std::size_t i = 0; i < kOptions.size(); ++i)
    if (kOptions[i].protocol.code != static_cast<int>(i)) return false;
  return true;
}());

constexpr auto kEntries = [] {
  std::array<protocol::ProtocolEntry, kOptionCount> entries{};
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i] = kOptions[i].protocol;
  return entries;
}();

// The spare options have no protocol: nothing goes out, not even the last
// frame of another option, which no meter on this line would answer.
void BuildNothing(protocol::CommConnect& w) { w.RequestText.clear(); }

constexpr protocol::ProtocolTable kTable{kEntries, BuildNothing};

}  // namespace

std::span<const EditionOption> EditionOptions() { return kOptions; }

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

}  // namespace flowedition
