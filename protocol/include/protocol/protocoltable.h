// The protocol codes, their address forms and the routines that serve them.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace protocol {

class CommConnect;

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

struct ProtocolEntry {
  int code;
  std::string_view variant;        // e.g. "QmProtocol"
  std::string_view catalogueName;  // name under which the catalogue stores it
  AddressForm addressForm;
  Routine buildRequest;  // null: the table's fallback builder
  Routine buildWrite;    // null: no write builder
  Routine checkReply;    // null: replies go unchecked
  Routine decode;        // called by the check after a right check code
};

class ProtocolTable {
 public:
  constexpr ProtocolTable(std::span<const ProtocolEntry> entries, Routine fallbackRequest)
      : entries_(entries), fallbackRequest_(fallbackRequest) {}

  const ProtocolEntry* Find(int code) const;
  std::span<const ProtocolEntry> Entries() const { return entries_; }
  AddressForm AddressFormOf(int code) const;
  // The request builder of a code; a code without one gets the fallback.
  Routine RequestBuilder(int code) const;
  Routine WriteBuilder(int code) const;
  Routine ReplyCheck(int code) const;

 private:
  std::span<const ProtocolEntry> entries_;
  Routine fallbackRequest_;
};

// The main program's fourteen codes.
const ProtocolTable& MainProtocolTable();

// The protocol code held by the first two characters of a meter type code;
// 0 when they are not a number.
int ProtocolCodeOfType(std::string_view meterTypeCode);
// The data-format code held by characters 3-4 of a meter type code.
int DataFormatOfType(std::string_view meterTypeCode);

// Encodes ConMeterAddr into AddressCode for the current ProtocolCode and
// empties the request list. An address that is not a whole number from 0 to
// 255 leaves AddressCode as it was.
void ConMeterAddr_Change(CommConnect& w);

// Appends the current protocol's check code to a frame (11, 13 XOR; 12 sum),
// or builds the write frame of codes 21 and 31 into RequestText.
void MakeCRCWord(CommConnect& w, std::string& frame);

// Dispatch of one poll's request, one write and one reply by ProtocolCode.
void BuildRequestFor(CommConnect& w);
// False when the code has no write builder.
bool BuildWriteFor(CommConnect& w);
// False when the code has no reply check (its replies go unchecked).
bool CheckReplyFor(CommConnect& w);

}  // namespace protocol
