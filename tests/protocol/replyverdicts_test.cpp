// Every verdict of every reply check, as one table: the words the check
// appends to the exchange's log block after the reply line, the counter it
// moves and whether the block goes to the error record. The frames are
// composed here, their check codes computed by the test helpers (QM XOR and
// sum, LRC, CRC-16/Modbus, the OKTAV word, the HVT512C sum and XOR).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "binarygrid.h"
#include "pollwalk.h"

namespace testsupport {
namespace {

constexpr const char* kUnknown = "注意：仪表无应答或返回软件无法识别的数据";
constexpr const char* kNotOurs = "应答不符  注意：应答的仪表地址或功能码与指令不符,数据没有采用";

struct VerdictCase {
  std::string name;
  int code;
  int state;
  std::string reply;    // frame text
  std::string request;  // frame text of the request answered; empty: none known
  ExchangeEnd end;
};
void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }

// Failures every code with a reply check logs alike.
void AddTimeOuts(std::vector<VerdictCase>& cases, int code, const std::string& partial, bool recorded) {
  const std::string c = std::to_string(code);
  cases.push_back({c + "_NoReply", code, 2, "", "", {std::string("仪表无应答  ") + kUnknown, 0, 1, 0, recorded}});
  cases.push_back({c + "_Incomplete", code, 3, partial, "", {std::string("数据不完整  ") + kUnknown, 0, 0, 1, recorded}});
}

// QM codes 11 (XOR), 12 (sum) and 13 (XOR, "00" before CR).
std::string QmReply(int code, const std::string& body, bool wrongCheck = false) {
  std::string check = QmCheckCode(body, code == 12);
  if (wrongCheck) check[1] = check[1] == '0' ? '1' : '0';
  return protocol::HexByteText("@" + body + check + (code == 13 ? "00" : "") + "\r");
}

void AddQm(std::vector<VerdictCase>& cases, int code) {
  const std::string c = std::to_string(code);
  const std::string right = "CRC校验正确  ", wrong = "CRC校验错误  ";
  const std::string rd = "     读取 1# 仪表的动态数据", rr = "     读取 1# 仪表的静态数据",
                    re = "     读取 1# 仪表的指定参数的数值", refused = "     注意： 1# 仪表的通讯出错",
                    written = "     修改 1# 仪表的参数";
  cases.push_back({c + "_Rd", code, 1, QmReply(code, "01RDD204"), "", {right + rd}});
  cases.push_back({c + "_Rr", code, 1, QmReply(code, "01RRD204"), "", {right + rr}});
  cases.push_back({c + "_Re", code, 1, QmReply(code, "01RED204"), "", {right + re}});
  cases.push_back({c + "_WriteDone", code, 1, QmReply(code, "01##"), "", {right + written}});
  // The meter's refusal: recorded, not a check error.
  cases.push_back({c + "_Refused", code, 1, QmReply(code, "01**"), "", {right + refused, 0, 0, 0, true}});
  // A wrong check code: counted, named by the echo, recorded only for a
  // refusal.
  cases.push_back({c + "_RdWrongCheck", code, 1, QmReply(code, "01RDD204", true), "", {wrong + rd, 1}});
  cases.push_back({c + "_RrWrongCheck", code, 1, QmReply(code, "01RRD204", true), "", {wrong + rr, 1}});
  cases.push_back({c + "_ReWrongCheck", code, 1, QmReply(code, "01RED204", true), "", {wrong + re, 1}});
  cases.push_back({c + "_WriteDoneWrongCheck", code, 1, QmReply(code, "01##", true), "", {wrong + written, 1}});
  cases.push_back(
      {c + "_RefusedWrongCheck", code, 1, QmReply(code, "01**", true), "", {wrong + refused, 1, 0, 0, true}});
  cases.push_back({c + "_NoCommandWrongCheck", code, 1, QmReply(code, "01XX", true), "", {wrong, 1, 0, 0, true}});
  // A checked frame that echoes none of the commands: its check is right
  // and nothing more is said; recorded, counted nowhere.
  cases.push_back({c + "_NoCommand", code, 1, QmReply(code, "01XX"), "", {right, 0, 0, 0, true}});
  AddTimeOuts(cases, code, protocol::HexByteText("@01RD"), true);
}

// Modbus-ASCII codes 21 (LRC of the bytes) and 22 (LRC of the characters).
std::string AsciiReply(int code, const std::string& body, bool wrongCheck = false) {
  std::string lrc = walk::AsciiLrc(body, code == 22);
  if (wrongCheck) lrc[1] = lrc[1] == '0' ? '1' : '0';
  return protocol::HexByteText(":" + body + lrc + "\r\n");
}

void AddAscii(std::vector<VerdictCase>& cases, int code) {
  const std::string c = std::to_string(code);
  const std::string right = "CRC校验正确  ";
  cases.push_back({c + "_Read", code, 1, AsciiReply(code, "0103020064"), "", {right + "成功读取 1# 仪表的静态/动态数据"}});
  cases.push_back({c + "_WriteDone", code, 1, AsciiReply(code, "0106010000FA"), "", {right + "成功修改 1# 仪表的参数"}});
  // The meter's exceptions: logged with a right check and recorded, not
  // check errors.
  cases.push_back({c + "_Exception83", code, 1, AsciiReply(code, "018302"), "",
                   {right + "指令错误，读/写数据超出上下限范围！", 0, 0, 0, true}});
  cases.push_back({c + "_Exception88", code, 1, AsciiReply(code, "018802"), "", {right + "仪表系统忙！", 0, 0, 0, true}});
  cases.push_back({c + "_WrongCheck", code, 1, AsciiReply(code, "0103020064", true), "", {"CRC校验错误  ", 1}});
  cases.push_back({c + "_OtherUnit", code, 1, AsciiReply(code, "0203020064"),
                   protocol::HexByteText(":010300000001FB\r\n"), {kNotOurs, 1, 0, 0, true}});
  AddTimeOuts(cases, code, protocol::HexByteText(":0103"), true);
}

// Modbus-RTU codes 31 to 35 and 51: bytes with their CRC-16, low byte first.
std::string RtuReply(std::vector<std::uint8_t> bytes, bool wrongCheck = false) {
  const auto crc = walk::Crc16(bytes);
  bytes.push_back(static_cast<std::uint8_t>((crc & 0xFF) ^ (wrongCheck ? 1 : 0)));
  bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
  return walk::TextOf(bytes);
}

void AddRtu(std::vector<VerdictCase>& cases, int code) {
  const std::string c = std::to_string(code);
  const std::string right = "CRC校验正确  ";
  cases.push_back({c + "_Read", code, 1, RtuReply({0x01, 0x03, 0x02, 0x04, 0xD2}), "",
                   {right + "成功读取 1# 仪表的静态/动态数据"}});
  // Function 04 has no words of its own.
  cases.push_back({c + "_InputRead", code, 1, RtuReply({0x01, 0x04, 0x02, 0x00, 0x05}), "", {right}});
  cases.push_back({c + "_WriteDone", code, 1, RtuReply({0x01, 0x06, 0x00, 0x10, 0x04, 0xD2}), "",
                   {right + "成功修改 1# 仪表的参数"}});
  cases.push_back({c + "_WriteMultipleDone", code, 1, RtuReply({0x01, 0x10, 0x00, 0x10, 0x00, 0x02}), "",
                   {right + "成功修改 1# 仪表的参数"}});
  // The meter's exceptions 81 to 87: a right CRC and their text, neither a
  // check error nor recorded.
  cases.push_back({c + "_Exception82", code, 1, RtuReply({0x01, 0x82, 0x02}), "",
                   {right + "指令错误，指定地址(寄存器)无法执行该指令！"}});
  cases.push_back({c + "_Exception8302", code, 1, RtuReply({0x01, 0x83, 0x02}), "",
                   {right + "注意：读写指令中含有非法参数地址/长度超出范围    指令错误！"}});
  // The board's five-byte error answer carries no check code: recorded.
  cases.push_back({c + "_BoardError", code, 1, walk::TextOf({0x01, 0x88, 0x00, 0x00, 0x00}), "",
                   {"注意:该数据没有校验码  板卡返回错误信息！", 0, 0, 0, true}});
  // The test answers are recorded too.
  cases.push_back({c + "_Loopback", code, 1, RtuReply({0x01, 0x08, 0x00, 0x06, 0x12, 0x34}), "",
                   {right + "通讯测试成功", 0, 0, 0, true}});
  cases.push_back({c + "_BoardType", code, 1, RtuReply({0x01, 0x09, 0x00, 0x00, 0x00, 0x35}), "",
                   {right + "成功读取 1# 板卡的类型  PID板卡 ", 0, 0, 0, true}});
  cases.push_back({c + "_WrongCheck", code, 1, RtuReply({0x01, 0x03, 0x02, 0x04, 0xD2}, true), "",
                   {"CRC校验错误  ", 1, 0, 0, true}});
  cases.push_back({c + "_OtherUnit", code, 1, RtuReply({0x02, 0x03, 0x02, 0x04, 0xD2}),
                   RtuReply({0x01, 0x03, 0x00, 0x10, 0x00, 0x01}), {kNotOurs, 1, 0, 0, true}});
  AddTimeOuts(cases, code, " 01 03 04 00", true);
}

// OKTAV (41): ten bytes, their check word by the requests' rule (address +
// 256 x parameter + value + command); it keeps no error record.
void AddOktav(std::vector<VerdictCase>& cases) {
  // Address 1, parameter 12 hex: 81 81 52 12 00 00, check word 1253 hex.
  const std::string request = " 81 81 52 12 00 00 53 12";
  const unsigned sum = 1 + 256 * 0x12 + 0x8000 + 0x52;
  const auto reply = [&](unsigned word) {
    return walk::TextOf({0x34, 0x12, 0xFF, 0xFF, 0x05, 0x06, 0x00, 0x80, static_cast<std::uint8_t>(word & 0xFF),
                         static_cast<std::uint8_t>(word >> 8)});
  };
  const std::string read = "     读取 1# 仪表的静态数据";
  cases.push_back({"41_Read", 41, 1, reply(sum), request, {"CRC校验正确  " + read}});
  cases.push_back({"41_WordNotConfirmed", 41, 1, reply(sum + 1), request, {"校验字未确认  " + read}});
  AddTimeOuts(cases, 41, " 34 12", false);
}

// HVT512C (42): 34 bytes before 24 data bytes, their sum and XOR, 4 more.
std::string HvtReply(bool wrongCheck) {
  std::vector<std::uint8_t> bytes{0xFE, 0xFE, 0xFE, 0xFE, 0x68};
  while (bytes.size() < 34) bytes.push_back(static_cast<std::uint8_t>(0x20 + bytes.size()));
  std::uint8_t sum = 0, x = 0;
  for (std::uint8_t d : {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x12, 0x34,
                         0x56, 0x78, 0x90, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12}) {
    bytes.push_back(d);
    sum = static_cast<std::uint8_t>(sum + d);
    x ^= d;
  }
  bytes.push_back(static_cast<std::uint8_t>(sum + (wrongCheck ? 1 : 0)));
  bytes.push_back(x);
  for (int i = 0; i < 4; ++i) bytes.push_back(0x16);
  return walk::TextOf(bytes);
}

void AddHvt(std::vector<VerdictCase>& cases) {
  cases.push_back({"42_Read", 42, 1, HvtReply(false), "", {"CRC校验正确       读取 1# 仪表的动态数据"}});
  cases.push_back({"42_WrongCheck", 42, 1, HvtReply(true), "", {"CRC校验错误  ", 1}});
  AddTimeOuts(cases, 42, " FE FE", false);
}

std::vector<VerdictCase> EveryVerdict() {
  std::vector<VerdictCase> cases;
  for (int code : {11, 12, 13}) AddQm(cases, code);
  for (int code : {21, 22}) AddAscii(cases, code);
  for (int code : {31, 32, 33, 34, 35, 51}) AddRtu(cases, code);
  AddOktav(cases);
  AddHvt(cases);
  return cases;
}

class ReplyVerdicts : public testing::TestWithParam<VerdictCase> {};

TEST_P(ReplyVerdicts, LogCountersAndRecord) {
  const auto& p = GetParam();
  Bench b;
  // Rows 6 to 10: OKTAV writes 6 to 9 and reads from 10.
  LoadRows(b.w, {{"0010"}, {"0011"}, {"0012"}, {"0013"}, {"0012"}});
  ChooseMeter(b.w, std::to_string(p.code) + "01", "仪表");
  b.w.ShowMode = protocol::kShowHex;
  b.w.CurrentRow = 10;
  b.w.SentRequest = p.request;
  b.w.CommState = p.state;
  b.w.ReplyText = p.reply;
  ASSERT_TRUE(protocol::CheckReplyFor(b.w));

  ExpectExchangeEnd(b, p.reply, p.end);
}

INSTANTIATE_TEST_SUITE_P(EveryCode, ReplyVerdicts, testing::ValuesIn(EveryVerdict()),
                         [](const auto& info) { return info.param.name; });

// Code 23 has no reply check: nothing is judged, logged or counted.
TEST(ReplyVerdicts, Code23IsNotJudged) {
  Bench b;
  ChooseMeter(b.w, "2301", "仪表");
  b.w.CommState = 1;
  b.w.ReplyText = protocol::HexByteText(":0103020064\r\n");
  EXPECT_FALSE(protocol::CheckReplyFor(b.w));
  EXPECT_EQ(b.w.CommLogText, "");
  EXPECT_EQ(b.w.LogPane, "");
  EXPECT_EQ(b.w.CheckErrorCount + b.w.NoReplyCount + b.w.IncompleteCount, 0);
  EXPECT_TRUE(b.w.ReplyText.empty());
}

}  // namespace
}  // namespace testsupport
