// Replies through every reply check and decoder of the flow-meter edition's
// table, and its end-of-reply rules.
#include "flowedition/flowprotocol.h"
#include "replyfuzz.h"

namespace {

// The edition's device types are three digits; the second chooses a variant.
std::string TypeCode(int, int format) { return "3" + std::to_string(format % 10) + std::to_string(format / 10); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0) {
    const std::string_view raw(reinterpret_cast<const char*>(data) + 1, size - 1);
    flowedition::FindReplyEnd(data[0] % flowedition::kOptionCount, protocol::HexByteText(raw));
  }
  return replyfuzz::Run(data, size, flowedition::FlowEditionProtocolTable(), flowedition::UseFlowEdition,
                        TypeCode);
}
