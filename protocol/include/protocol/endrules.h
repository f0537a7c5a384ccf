// When the bytes gathered for a request form a whole reply. Each rule is a
// pure function: frame texts (" 01 03 ...") in, a verdict out, for any prefix
// of a reply. A protocol's table entry names its rule.
#pragma once

#include <cstddef>
#include <string_view>

namespace protocol {

struct ReplyEnd {
  bool complete = false;
  // A QM reply that holds a line feed: the meter has a further part, which
  // the reply check asks for.
  bool lineFeed = false;
};

// The first `judgedBytes` bytes of `reply` are known to hold no end of their
// own (an earlier call judged them incomplete): a rule that looks for an end
// byte looks only at the bytes after them, so a reply that comes in many
// pieces costs time in proportion to its length.
using ReplyEndRule = ReplyEnd (*)(std::string_view reply, std::string_view request, std::size_t judgedBytes);

// QM: a carriage return ends the reply, a line feed ends this part of it.
ReplyEnd QmReplyEnd(std::string_view reply, std::string_view request, std::size_t judgedBytes);
// Modbus-ASCII: the line feed after the LRC.
ReplyEnd LineFeedReplyEnd(std::string_view reply, std::string_view request, std::size_t judgedBytes);
// Modbus-RTU: the byte count plus five bytes, a write's echo of the request,
// the fixed lengths of the test, board-type and write confirmations, or a
// five-byte exception.
ReplyEnd ModbusRtuReplyEnd(std::string_view reply, std::string_view request, std::size_t judgedBytes);
// OKTAV: ten bytes.
ReplyEnd OktavReplyEnd(std::string_view reply, std::string_view request, std::size_t judgedBytes);
// HVT512C: 64 bytes.
ReplyEnd Hvt512cReplyEnd(std::string_view reply, std::string_view request, std::size_t judgedBytes);

}  // namespace protocol
