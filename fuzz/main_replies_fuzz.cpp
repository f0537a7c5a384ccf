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

bool OwnCheck(int code, std::string_view, ownchecks::Frame reply) {
  switch (code) {
    case protocol::QmProtocol:
      return ownchecks::QmReplyHolds(reply, QmSum::Xor, false);
    case protocol::QmXorProtocol:
      return ownchecks::QmReplyHolds(reply, QmSum::Xor, true);
    case protocol::QmSumProtocol:
      return ownchecks::QmReplyHolds(reply, QmSum::Add, false);
    case protocol::ModBusAsciiProtocol:
      return ownchecks::AsciiLrcHolds(reply);
    case protocol::ModBusAscii01Protocol:
      return ownchecks::CharacterSumHolds(reply, true);
    case protocol::HVT512CProtocol:
      return ownchecks::Hvt512cHolds(reply);
    case protocol::OKTAVProtocol:
      // Its replies' check word is not one the program may rely on: a reply
      // that the requests' rule does not confirm is still read, and says so.
      return true;
    default:  // the Modbus-RTU family
      return ownchecks::RtuCrcHolds(reply);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return replyfuzz::Run(data, size, protocol::MainProtocolTable(), MainEdition, TypeCode, OwnCheck);
}
