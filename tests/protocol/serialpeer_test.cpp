// The serial link fixture against a real Modbus-RTU slave (pymodbus).
#include "serialpeer.h"

#include <gtest/gtest.h>

#include "protocol/checkcodes.h"

namespace testsupport {
namespace {

// A reply is whole at 5 bytes when it is an exception (function byte with its top bit set), or
// else at its byte count plus 5; the six-byte reply here is whole at 11.
bool RtuReplyComplete(const protocol::Bytes& r) {
  if (r.size() >= 5 && (r[1] & 0x80)) return true;
  return r.size() >= 3 && r.size() >= static_cast<std::size_t>(r[2]) + 5;
}

TEST(SerialPeer, PymodbusRtuAnswersOverThePty) {
  PtyPair link;
  PeerProcess peer({kSystemPython, PeerScriptDir() + "/modbus_server.py", link.SlavePath(), "rtu",
                    "1", "--holding", "16=1234,0xFFFF,7"});
  // Slave 1 reads three holding registers from 0x0010, the address 16 given to the server.
  std::string frame = " 01 03 00 10 00 03";
  protocol::AppendCrc16(frame);
  protocol::Bytes request;
  ASSERT_EQ(protocol::ConvertHexToBytes(frame, request), protocol::HexConvertStatus::Converted);
  const auto reply = ExchangeWhenReady(link, request, RtuReplyComplete);
  // 1234 is 04 D2, then FFFF and 0007.
  std::string expected = " 01 03 06 04 D2 FF FF 00 07";
  protocol::AppendCrc16(expected);
  EXPECT_EQ(protocol::HexByteText(reply), expected);
}

}  // namespace
}  // namespace testsupport
