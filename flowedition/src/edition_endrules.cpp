#include "edition_routines.h"
#include "protocol/hexframe.h"

namespace flowedition {
namespace {

// Whether a byte from byte `from` on is `byte`.
bool HoldsByte(std::string_view text, std::uint8_t byte, std::size_t from) {
  for (std::size_t k = from; k < protocol::FrameByteCount(text); ++k)
    if (protocol::FrameByteAt(text, k) == byte) return true;
  return false;
}

}  // namespace

protocol::ReplyEnd QmReplyEnd(std::string_view reply, std::string_view, std::size_t judgedBytes) {
  const bool lineFeed = HoldsByte(reply, 0x0A, judgedBytes);
  return {lineFeed || HoldsByte(reply, 0x0D, judgedBytes), lineFeed};
}

protocol::ReplyEnd LineFeedReplyEnd(std::string_view reply, std::string_view, std::size_t judgedBytes) {
  return {HoldsByte(reply, 0x0A, judgedBytes), false};
}

protocol::ReplyEnd ModbusRtuReplyEnd(std::string_view reply, std::string_view, std::size_t) {
  const std::size_t m = protocol::FrameByteCount(reply);
  const int function = protocol::FrameByteAt(reply, 1);
  const int byteCount = protocol::FrameByteAt(reply, 2);
  // A write's echo (06) is eight bytes; its third byte is the register's high
  // byte, which must not pass for a byte count.
  if (function == 0x06) return {reply.size() == 24, false};
  if (byteCount >= 0 && m == static_cast<std::size_t>(byteCount) + 5) return {true, false};
  // A meter's error answer: address, 8x, exception code, CRC.
  return {m == 5 && function >= 0x81 && function <= 0x88, false};
}

}  // namespace flowedition
