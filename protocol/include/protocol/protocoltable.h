// The protocol codes, and for each in one row: its address form, the
// routines that serve it, its end-of-reply rule, its longest reply and its
// command menu.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "protocol/commandmenu.h"
#include "protocol/endrules.h"
#include "protocol/replyverdict.h"

namespace protocol {

class CommConnect;
struct WaitingWrite;

enum ProtocolCodeValue {
  QmProtocol = 11,
  QmSumProtocol = 12,
  QmXorProtocol = 13,
  ModBusAsciiProtocol = 21,
  ModBusAscii01Protocol = 22,
  ModBusAscii02Protocol = 23,
  ModBusRtuProtocol = 31,
  ModBusRtu01Protocol = 32,
  KD300Protocol = 33,
  RecorderBoardProtocol = 34,
  FlowMeterProtocol = 35,
  OKTAVProtocol = 41,
  HVT512CProtocol = 42,
  T50LProtocol = 51,
};

enum class AddressForm {
  Qm,       // hex digits as ASCII characters, in frame text
  HexPair,  // plain upper-case hex digits, at least two
  Oktav,    // address + 128 as one byte, twice, in frame text
  None,     // a code the table does not know: AddressCode is left alone
};

using Routine = void (*)(CommConnect&);
// A reply check judges the reply (and may write values it alone can read).
using CheckRoutine = ReplyVerdict (*)(CommConnect&);

struct ProtocolEntry {
  int code;
  std::string_view variant;        // e.g. "QmProtocol"
  std::string_view catalogueName;  // name under which the catalogue stores it
  AddressForm addressForm;
  Routine buildRequest;  // null: the table's fallback builder
  Routine buildWrite;    // null: no write builder
  CheckRoutine checkReply;  // null: replies go unchecked
  Routine decode;           // called by the dispatcher for a good reply with values
  ReplyEndRule replyEnd;    // null: never complete (the time-out ends the exchange)
  // The most bytes a reply to any request of the code can hold. Bytes that
  // grow past it are no reply (a meter that never stops sending).
  std::size_t longestReplyBytes;
  const CommandMenu* commandMenu;  // popped by a right click on the parameter grid; null: none
};

// Whether the statistics count a meter's refusal (QM "**", a Modbus
// exception) that came with a right check among the check errors.
enum class RefusalCount { AsCheckError, NotCounted };

class ProtocolTable {
 public:
  constexpr ProtocolTable(std::span<const ProtocolEntry> entries, Routine fallbackRequest,
                          RefusalCount refusals = RefusalCount::AsCheckError)
      : entries_(entries), fallbackRequest_(fallbackRequest), refusals_(refusals) {}

  const ProtocolEntry* Find(int code) const;
  std::span<const ProtocolEntry> Entries() const { return entries_; }
  AddressForm AddressFormOf(int code) const;
  // The request builder of a code; a code without one gets the fallback.
  Routine RequestBuilder(int code) const;
  Routine WriteBuilder(int code) const;
  CheckRoutine ReplyCheck(int code) const;
  Routine Decoder(int code) const;
  // Whether the frame text gathered for `request` is a whole reply of the
  // code (see ReplyEndRule); a code without a rule never completes.
  ReplyEnd FindReplyEnd(int code, std::string_view reply, std::string_view request,
                        std::size_t judgedBytes = 0) const;
  // A code the table does not know may send frames of any fixed layout.
  std::size_t LongestReplyBytes(int code) const;
  const CommandMenu* CommandMenuOf(int code) const;
  RefusalCount Refusals() const { return refusals_; }

 private:
  std::span<const ProtocolEntry> entries_;
  Routine fallbackRequest_;
  RefusalCount refusals_;
};

// The main program's fourteen codes. Its statistics count only wrong check
// codes (and replies of another unit or command) as check errors.
const ProtocolTable& MainProtocolTable();

// No reply of a code other than the QM codes is longer: the longest
// Modbus-ASCII frame is 521 characters (":", address, function, count, 255
// data bytes as 510 digits, LRC, CR LF), a Modbus-RTU frame 256 bytes.
inline constexpr std::size_t kLongestFrameBytes = 1024;

// The protocol code held by the first two characters of a meter type code;
// 0 when they are not a number.
int ProtocolCodeOfType(std::string_view meterTypeCode);
// The data-format code held by characters 3-4 of a meter type code.
int DataFormatOfType(std::string_view meterTypeCode);

// Who changed the address box: the user (typing, or choosing a protocol), or
// the cycle itself on its way through the list of several meters.
enum class AddressChange { ByUser, ByCycle };

// Encodes ConMeterAddr into AddressCode for the current ProtocolCode and
// empties the request list. A text that is no whole number, or a number the
// code's address form cannot carry (one byte for Modbus and HVT512C), puts no
// address in force: AddressCode is emptied and nothing is sent until the box
// holds a valid address. OKTAV addresses above 127 fall back to 1.
// A write still waiting to go out carries the address it was built for and
// goes there; only the user's change of the address drops it.
void ConMeterAddr_Change(CommConnect& w, AddressChange by = AddressChange::ByUser);

// Whether the current ProtocolCode's frames can carry meter address
// `address` (a code without an address form carries any). OKTAV carries 0 to
// 127: the fall-back to 1 is for a typed address, not for a meter of a list.
bool CarriesAddress(const CommConnect& w, long long address);

// A confirmed value waits for the next poll (the write mark of CommandCode),
// or for the end of the search that runs.
bool WriteFrameWaiting(const CommConnect& w);
// Holds a confirmed value for its poll, behind those already waiting. A
// second value for a row of the same meter, protocol and address that still
// waits takes the first one's place: one write of the last value goes out.
void HoldWrite(CommConnect& w, WaitingWrite write);
// Drops the waiting writes that `drops` names (all of them without it) and
// says so on top of the log pane, one line for each value with its row and
// the `reason`; the write mark goes with the last of them.
void DropWaitingWrites(CommConnect& w, std::string_view reason,
                       const std::function<bool(const WaitingWrite&)>& drops = {});
// The log pane's line for a dropped write.
std::string DroppedWriteLine(const WaitingWrite& write, std::string_view reason);
// This poll sends nothing: RequestText is emptied.
void SendNothing(CommConnect& w);

// Appends the current protocol's check code to a frame (11, 13 XOR; 12 sum),
// or builds the write frame of codes 21 and 31 into RequestText.
void MakeCRCWord(CommConnect& w, std::string& frame);

// Dispatch of one poll's request, one write and one reply by ProtocolCode.
// The oldest waiting write goes out unchanged, to the meter it was built
// for, whatever address the box holds now, but only while that meter and
// protocol are in force (else it is dropped and said). A waiting repeat of a
// code without a write builder sends the last read a poll built, never a
// line-feed poll. Otherwise, without an address in force no frame is built
// (the user is told once). A command the code's builder has nothing for
// sends the previous frame again only when that is a read, and then for the
// rows it asked for; never a write twice. The poll takes the write mark off
// CommandCode with the last waiting write: no mark outlives them.
void BuildRequestFor(CommConnect& w);
// False when the code has no write builder. Without an address in force the
// write is refused with a message and RequestText emptied. A frame built
// is left in RequestText and held as a waiting write (HoldWrite). The
// search or replay that runs stays on.
bool BuildWriteFor(CommConnect& w);
// Runs the code's reply check and finishes the exchange by its verdict:
// counts it, puts the log block on top of the log pane, records errors,
// decodes a good reply, asks for a further part, moves the row cycle on and
// empties ReplyText. The verdict goes back to the cycle, which alone starts
// and stops polling. Nothing when the code has no reply check (its replies
// go unjudged; bytes that came still move the row cycle on).
std::optional<ReplyVerdict> CheckReplyFor(CommConnect& w);

// Messages of the dispatch.
inline constexpr std::string_view kNoAddressMessage =
    "对不起，仪表地址不正确,请输入该通讯协议可用的仪表地址,地址正确之前不发送任何指令！";
inline constexpr std::string_view kNoWriteMessage =
    "对不起，该通讯协议没有修改参数的指令,参数没有被修改！";
// Why a waiting write was dropped, as its log line says.
inline constexpr std::string_view kAddressChangedReason = "仪表地址已经改变";
inline constexpr std::string_view kMeterChangedReason = "仪表名称已经改变";
inline constexpr std::string_view kProtocolChangedReason = "通讯协议已经改变";
inline constexpr std::string_view kCommandChangedReason = "通讯指令已经改变";

}  // namespace protocol
