#include "endrules.h"

#include <algorithm>
#include <cstddef>

#include "protocol/hexframe.h"
#include "protocol/protocoltable.h"

namespace mainwindow {
namespace {

bool HoldsByte(std::string_view reply, std::string_view group) {
  for (std::size_t k = 0; k + 3 <= reply.size(); k += 3)
    if (reply.substr(k + 1, 2) == group) return true;
  return false;
}

bool RtuReplyComplete(std::string_view reply, std::string_view request) {
  const std::size_t m = protocol::FrameByteCount(reply);
  const int function = protocol::FrameByteAt(reply, 1);
  const int byteCount = protocol::FrameByteAt(reply, 2);
  // Replies to writes (05, 06, 0F, 10), the loopback (08) and the board type
  // (09) carry no byte count: their third byte is a register's high byte,
  // often 00, which would pass for "no data bytes" at the fifth byte. Such a
  // reply is never taken as whole before its eighth byte by this test.
  const bool noByteCount = function == 0x05 || function == 0x06 || function == 0x08 ||
                           function == 0x09 || function == 0x0F || function == 0x10;
  if (byteCount >= 0 && m == static_cast<std::size_t>(byteCount) + 5 && (!noByteCount || m >= 8))
    return true;
  if (function == 0x06 && reply == request) return true;
  // 09 board type; 10 the confirmation of a multi-register write (address,
  // function, register, count, CRC).
  if (m == 8 && (function == 0x09 || function == 0x10)) return true;
  if (m >= 7 && function == 0x08) return true;
  // Exception replies: 80 to 8F, and 90 for a refused multi-register write.
  return m == 5 && function >= 0 && ((function & 0xF0) == 0x80 || function == 0x90);
}

}  // namespace

ReplyEnd FindReplyEnd(int protocolCode, std::string_view reply, std::string_view request) {
  using namespace protocol;
  switch (protocolCode) {
    case QmProtocol:
    case QmSumProtocol:
    case QmXorProtocol: {
      const bool lineFeed = HoldsByte(reply, "0A");
      return {lineFeed || HoldsByte(reply, "0D"), lineFeed};
    }
    case ModBusAsciiProtocol:
    case ModBusAscii01Protocol:
      return {HoldsByte(reply, "0A"), false};
    case ModBusRtuProtocol:
    case ModBusRtu01Protocol:
    case KD300Protocol:
    case RecorderBoardProtocol:
    case FlowMeterProtocol:
    case T50LProtocol:
      return {RtuReplyComplete(reply, request), false};
    case OKTAVProtocol:
      return {FrameByteCount(reply) >= 10, false};
    case HVT512CProtocol:
      return {FrameByteCount(reply) >= 64, false};
    default:
      return {};
  }
}

std::size_t LongestReplyBytes(const protocol::CommConnect& w) {
  // The framing around a QM answer's data: "@", up to four address digits,
  // the echo, the check code, "00", a meter-kind head and the end byte.
  constexpr std::size_t kQmFraming = 32;
  constexpr int kWidestValue = 8;  // bytes of the widest parameter
  std::size_t gridData = 0;
  for (int row = 1; row < w.Grid.Rows(); ++row) {
    const std::string width = protocol::ParamWidth(w, row);
    const int bytes = !width.empty() && width[0] >= '0' && width[0] <= '9' ? width[0] - '0' : 0;
    gridData += 2 * static_cast<std::size_t>(std::min(bytes, kWidestValue));
  }
  return std::max(kLongestFrameBytes, kQmFraming + gridData);
}

}  // namespace mainwindow
