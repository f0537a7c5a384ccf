#include "protocolchoice.h"

#include "protocol/commstate.h"
#include "protocol/protocoltable.h"

namespace mainwindow {

int MatchingProtocolOption(const std::vector<std::string>& captions, std::string_view text) {
  for (std::size_t i = 0; i < captions.size(); ++i)
    if (captions[i].find(text) != std::string::npos) return static_cast<int>(i);
  return -1;
}

std::optional<int> ShowModeFor(int protocolCode) {
  using namespace protocol;
  switch (protocolCode) {
    case QmProtocol:
    case QmSumProtocol:
    case QmXorProtocol:
    case ModBusAsciiProtocol:
    case ModBusAscii01Protocol:
      return kShowCharacters;
    case ModBusRtuProtocol:
    case ModBusRtu01Protocol:
    case KD300Protocol:
    case RecorderBoardProtocol:
    case FlowMeterProtocol:
    case OKTAVProtocol:
    case HVT512CProtocol:
    case T50LProtocol:
      return kShowHex;
    default:
      return std::nullopt;
  }
}

}  // namespace mainwindow
