#include "protocol/endrules.h"

#include "protocol/hexframe.h"

namespace protocol {
namespace {

// Whether a byte from byte `from` on is `group` (two hex digits).
bool HoldsByte(std::string_view reply, std::string_view group, std::size_t from) {
  for (std::size_t k = 3 * from; k + 3 <= reply.size(); k += 3)
    if (reply.substr(k + 1, 2) == group) return true;
  return false;
}

bool RtuReplyComplete(std::string_view reply, std::string_view request) {
  const std::size_t m = FrameByteCount(reply);
  const int function = FrameByteAt(reply, 1);
  const int byteCount = FrameByteAt(reply, 2);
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

ReplyEnd QmReplyEnd(std::string_view reply, std::string_view, std::size_t judgedBytes) {
  const bool lineFeed = HoldsByte(reply, "0A", judgedBytes);
  return {lineFeed || HoldsByte(reply, "0D", judgedBytes), lineFeed};
}

ReplyEnd LineFeedReplyEnd(std::string_view reply, std::string_view, std::size_t judgedBytes) {
  return {HoldsByte(reply, "0A", judgedBytes), false};
}

ReplyEnd ModbusRtuReplyEnd(std::string_view reply, std::string_view request, std::size_t) {
  return {RtuReplyComplete(reply, request), false};
}

ReplyEnd OktavReplyEnd(std::string_view reply, std::string_view, std::size_t) {
  return {FrameByteCount(reply) >= 10, false};
}

ReplyEnd Hvt512cReplyEnd(std::string_view reply, std::string_view, std::size_t) {
  return {FrameByteCount(reply) >= 64, false};
}

}  // namespace protocol
