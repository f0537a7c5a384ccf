// Replies through every reply check and decoder of the main program's table.
#include "replyfuzz.h"

namespace {

using ownchecks::QmSum;

std::string TypeCode(int code, int format) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d%02d", code % 100, format);
  return text;
}

void MainEdition(protocol::CommConnect&) {}

replyfuzz::OwnVerdict OwnCheck(int code, std::string_view, ownchecks::Frame request, ownchecks::Frame reply) {
  using replyfuzz::QmVerdict;
  using replyfuzz::Verdict;
  switch (code) {
    case protocol::QmProtocol:
      return QmVerdict(reply, QmSum::Xor, false);
    case protocol::QmXorProtocol:
      return QmVerdict(reply, QmSum::Xor, true);
    case protocol::QmSumProtocol:
      return QmVerdict(reply, QmSum::Add, false);
    case protocol::ModBusAsciiProtocol:
      return Verdict(ownchecks::AsciiLrcHolds(reply), nearmisses::AsciiLrcReplyCheck(reply));
    case protocol::ModBusAscii01Protocol:
      return Verdict(ownchecks::CharacterSumHolds(reply, true), nearmisses::CharacterSumReplyCheck(reply, true));
    case protocol::HVT512CProtocol:
      return Verdict(ownchecks::Hvt512cHolds(reply), nearmisses::Hvt512cReplyCheck(reply));
    case protocol::OKTAVProtocol:
      // A reply is read whatever its check word; the log says whether the
      // requests' rule confirms the word.
      return replyfuzz::OktavVerdict(request, reply);
    default:  // the Modbus-RTU family
      return Verdict(ownchecks::RtuCrcHolds(reply), nearmisses::RtuReplyCheck(reply));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return replyfuzz::Run(data, size, protocol::MainProtocolTable(), MainEdition, TypeCode, OwnCheck);
}
