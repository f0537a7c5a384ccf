// HVT512C frames: the fixed request with its sum and XOR bytes, and the
// reply's packed BCD values in rows 6 to 9.
#include <gtest/gtest.h>

#include "binarygrid.h"
#include "hvt512c_routines.h"
#include "pollcommands.h"

namespace testsupport {
namespace {

using protocol::CheckReplyFor;

// Only the address byte and the two check bytes vary. Both checks cover the five bytes after the
// AA run; for address 32 (20 hex) the sum is 07+02+20+01+00 = 2A and the XOR is 07^02^20^01^00 =
// 24.
TEST(Hvt512cRequest, FixedFrameWithSumAndXor) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1", " AA AA AA AA AA AA AA 07 02 01 01 00 0B 05"},
      {"32", " AA AA AA AA AA AA AA 07 02 20 01 00 2A 24"},
      {"255", " AA AA AA AA AA AA AA 07 02 FF 01 00 09 FB"},
  };
  for (const auto& [address, expected] : cases) {
    SCOPED_TRACE(address);
    Bench b;
    ChooseMeter(b.w, "4201", "HVT512C", address);
    b.w.CommandCode = 50;
    protocol::BuildRequestFor(b.w);
    EXPECT_EQ(b.w.RequestText, expected);
    // Building the request leaves the command at 50.
    EXPECT_EQ(b.w.CommandCode, protocol::PollCommand(50));
  }
}

// 34 bytes before the data, 24 data bytes whose last eleven are the BCD
// digits 12 34 56 78 90 12 34 56 78 90 12, sum A8 and XOR 1E, four more bytes.
constexpr const char* kReply =
    " FE FE FE FE 68 20 40 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 52 53 54 55 56 57 58 59 5A 5B"
    " 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 12 34 56 78 90 12 34 56 78 90 12 A8 1E 16 16 16 16";

// Each byte takes three characters, a blank and two digits, so byte k's digits start at 3k+1; byte
// 58 starts at character 175.
std::string WithByte(std::string frame, std::size_t k, const char* digits) {
  frame.replace(3 * k + 1, 2, digits);
  return frame;
}

// Rows begin at 6. Each pair is one row's read value and its scaled value.
void ExpectShown(const protocol::CommConnect& w, const std::vector<std::pair<std::string, std::string>>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(6 + i);
    EXPECT_EQ(w.Grid.TextMatrix(6 + static_cast<int>(i), w.Columns.readValue), rows[i].first);
    EXPECT_EQ(w.Grid.TextMatrix(6 + static_cast<int>(i), w.Columns.scaled), rows[i].second);
  }
}

// The eleven BCD bytes split 2, 2, 3 and 4 across rows 6 to 9. The scaled column shows two
// decimals in rows 7 and 8 and none in rows 6 and 9.
TEST(Hvt512cReply, ShowsTheBcdDigits) {
  Bench b;
  LoadRows(b.w, {{"0001"}, {"0002"}, {"0003"}, {"0004"}});
  ChooseMeter(b.w, "4201", "HVT512C");
  b.w.ShowMode = protocol::kShowHex;
  b.w.CommState = 1;
  b.w.ReplyText = kReply;
  CheckReplyFor(b.w);
  ExpectShown(b.w, {{"1234", "1234"}, {"5678", "56.78"}, {"901234", "9012.34"}, {"56789012", "56789012"}});
  // The log holds the reply without its leading blank, then CR LF and the status line naming meter
  // 1#.
  EXPECT_EQ(b.w.CommLogText, std::string(kReply).substr(1) + "\r\nCRC校验正确       读取 1# 仪表的动态数据");
  EXPECT_EQ(b.w.CheckErrorCount, 0);
  // A handled reply is consumed: ReplyText is cleared and no error record is written.
  EXPECT_TRUE(b.w.ReplyText.empty());
  EXPECT_TRUE(b.window.errorRecords.empty());
}

class Hvt512cFailed : public ::testing::TestWithParam<FailedCase> {};

// A failed exchange is counted like every other protocol's and keeps the
// values of the last good reply.
TEST_P(Hvt512cFailed, CountsAndKeepsTheLastValues) {
  const auto& p = GetParam();
  Bench b;
  LoadRows(b.w, {{"0001"}, {"0002"}, {"0003"}, {"0004"}});
  ChooseMeter(b.w, "4201", "HVT512C");
  b.w.CommState = 1;
  b.w.ReplyText = kReply;
  CheckReplyFor(b.w);
  // The good reply comes first, so these rows already hold values that the failure must leave
  // alone.
  CheckFailedExchange(b, p, "");
  ExpectShown(b.w, {{"1234", "1234"}, {"5678", "56.78"}, {"901234", "9012.34"}, {"56789012", "56789012"}});
}

// Bytes 58 and 59 are the sum and the XOR, and byte 50 lies in the BCD data. The short text keeps
// 59 groups, which drops the XOR byte and everything after it.
INSTANTIATE_TEST_SUITE_P(
    Failures, Hvt512cFailed,
    ::testing::Values(FailedCase{"WrongSumByte", 1, WithByte(kReply, 58, "A9"), "CRC校验错误  ", 1, 0, 0},
                      FailedCase{"WrongXorByte", 1, WithByte(kReply, 59, "1F"), "CRC校验错误  ", 1, 0, 0},
                      FailedCase{"FlippedDataByte", 1, WithByte(kReply, 50, "77"), "CRC校验错误  ", 1, 0, 0},
                      FailedCase{"TooShort", 1, std::string(kReply).substr(0, 3 * 59), "CRC校验错误  ", 1, 0, 0},
                      FailedCase{"NoReply", 2, "", "仪表无应答  注意：仪表无应答或返回软件无法识别的数据", 0, 1, 0},
                      FailedCase{"Incomplete", 3, " AA AA", "数据不完整  注意：仪表无应答或返回软件无法识别的数据", 0, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace testsupport
