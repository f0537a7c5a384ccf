// Replies through every reply check and decoder of the flow-meter edition's
// table, and its end-of-reply rules.
#include "flowedition/flowprotocol.h"
#include "replyfuzz.h"

namespace {

// The edition's device types are three digits; the second chooses a variant.
std::string TypeCode(int, int format) { return "3" + std::to_string(format % 10) + std::to_string(format / 10); }

bool OwnCheck(int option, std::string_view typeCode, ownchecks::Frame reply) {
  switch (option) {
    case flowedition::QmOption:
    case flowedition::QmMeterKindOption:
      return ownchecks::QmReplyHolds(reply, ownchecks::QmSum::Xor, false);
    case flowedition::ModBusRtuOption:
    case flowedition::QmTRecorderOption:
      return ownchecks::RtuCrcHolds(reply);
    case flowedition::ModBusAsciiOption:
      // "3" then "0": the LRC of the byte values; any other digit: the plain
      // sum of the characters.
      return typeCode.size() > 1 && typeCode[1] == '0' ? ownchecks::AsciiLrcHolds(reply)
                                                      : ownchecks::CharacterSumHolds(reply, false);
    default:
      // The OKTAV form tests no check code.
      return true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0) {
    const std::string_view raw(reinterpret_cast<const char*>(data) + 1, size - 1);
    flowedition::FindReplyEnd(data[0] % flowedition::kOptionCount, protocol::HexByteText(raw));
  }
  return replyfuzz::Run(data, size, flowedition::FlowEditionProtocolTable(), flowedition::UseFlowEdition,
                        TypeCode, OwnCheck);
}
