// Replies through every reply check and decoder of the flow-meter edition's
// table, and its end-of-reply rules.
#include "flowedition/flowprotocol.h"
#include "replyfuzz.h"

namespace {

// The edition's device types are three digits; the second chooses a variant.
std::string TypeCode(int, int format) { return "3" + std::to_string(format % 10) + std::to_string(format / 10); }

replyfuzz::OwnVerdict OwnCheck(int option, std::string_view typeCode, ownchecks::Frame request,
                                ownchecks::Frame reply) {
  using ownchecks::QmSum;
  using replyfuzz::Verdict;
  switch (option) {
    case flowedition::QmOption:
    case flowedition::QmMeterKindOption:
      return replyfuzz::QmVerdict(reply, QmSum::Xor, false);
    case flowedition::ModBusRtuOption:
    case flowedition::QmTRecorderOption:
      return Verdict(ownchecks::RtuCrcHolds(reply), nearmisses::RtuReplyCheck(reply));
    case flowedition::ModBusAsciiOption:
      // "3" then "0": the LRC of the byte values; any other digit: the plain
      // sum of the characters.
      if (typeCode.size() > 1 && typeCode[1] == '0')
        return Verdict(ownchecks::AsciiLrcHolds(reply), nearmisses::AsciiLrcReplyCheck(reply));
      return Verdict(ownchecks::CharacterSumHolds(reply, false), nearmisses::CharacterSumReplyCheck(reply, false));
    case flowedition::OktavOption:
      // A reply is read whatever its check word; the log says whether the
      // requests' rule confirms the word.
      return replyfuzz::OktavVerdict(request, reply);
    default:
      return Verdict(true, std::nullopt);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0) {
    const std::string_view raw(reinterpret_cast<const char*>(data) + 1, size - 1);
    flowedition::FlowEditionProtocolTable().FindReplyEnd(data[0] % flowedition::kOptionCount,
                                                        protocol::HexByteText(raw), "");
  }
  return replyfuzz::Run(data, size, flowedition::FlowEditionProtocolTable(), flowedition::UseFlowEdition,
                        TypeCode, OwnCheck);
}
