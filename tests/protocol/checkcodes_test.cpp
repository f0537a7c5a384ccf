/*
 * Checks the check-code routines against fixed frames and, for CRC-16/MODBUS, against an
 * independent bitwise CRC over random frames. The in-place routines take spaced hex text, give it
 * one leading blank and append their check bytes; ExpectInPlace gets pairs of that text before and
 * after the call. The LRC and QM routines return their code as two hex digits, and the QM reply
 * tests accept or reject a whole reply.
 */
#include "protocol/checkcodes.h"

#include <gtest/gtest.h>

#include <random>

#include "inplacecases.h"

namespace protocol {
namespace {

using testsupport::ExpectInPlace;

// Plain bitwise CRC-16/MODBUS, independent of the table method.
std::uint16_t BitwiseCrc(const Bytes& bytes) {
  // Starts from 0xFFFF and shifts each byte out least significant bit first, XORing in 0xA001
  // whenever a 1 falls out.
  std::uint16_t crc = 0xFFFF;
  for (auto b : bytes) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

TEST(CrcTables, MatchThePublishedTables) {
  const std::uint8_t hi[] = {0x00, 0xC1, 0x81, 0x40, 0x01, 0xC0, 0x80, 0x41};
  const std::uint8_t lo[] = {0x00, 0xC0, 0xC1, 0x01, 0xC3, 0x03, 0x02, 0xC2};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(GetCrcTableHi(i), hi[i]) << i;
    EXPECT_EQ(GetCrcTableLo(i), lo[i]) << i;
  }
  EXPECT_EQ(GetCrcTableHi(255), 0x40);
  EXPECT_EQ(GetCrcTableLo(255), 0x40);
}

TEST(Crc16, KnownFrames) {
  // The CRC is appended low byte first, so the check value 4B37 is written as 37 4B.
  ExpectInPlace(AppendCrc16,
                {
                    {" 01 03 00 00 00 01", " 01 03 00 00 00 01 84 0A"},
                    {"01 03 00 00 00 01", " 01 03 00 00 00 01 84 0A"},  // blank put in front
                    {" 11 03 00 6B 00 03", " 11 03 00 6B 00 03 76 87"},  // Modbus standard
                    {" 31 32 33 34 35 36 37 38 39", " 31 32 33 34 35 36 37 38 39 37 4B"},  // check value 4B37
                    {" 01 03 00 10 00 03", " 01 03 00 10 00 03 04 0E"},
                    {" 01 06 00 10 04 D2", " 01 06 00 10 04 D2 0A 92"},
                });
  // The second argument is the last index covered, so 5 takes all six bytes; the result comes back
  // in frame order.
  EXPECT_EQ(MakeCrc16Modbus(Bytes{1, 3, 0, 0, 0, 1}, 5), "840A");
  EXPECT_EQ(MakeCrc16Modbus(Bytes{1, 3, 0, 0, 0, 1, 0x99}, 5), "840A") << "last index is inclusive";
}

TEST(Crc16, TableMethodAgreesWithBitwiseOverRandomFrames) {
  // A fixed seed keeps the 500 frames of 1 to 64 bytes the same on every run, so a failure can be
  // repeated.
  std::mt19937 random(12345);
  for (int n = 0; n < 500; ++n) {
    Bytes bytes(1 + random() % 64);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    const std::uint16_t crc = BitwiseCrc(bytes);
    std::string frame = HexByteText(bytes);
    AppendCrc16(frame);
    Bytes expected = bytes;
    expected.push_back(crc & 0xFF);
    expected.push_back(crc >> 8);
    ASSERT_EQ(frame, HexByteText(expected));
    ASSERT_EQ(Crc16Modbus(bytes.data(), bytes.size()), crc);
  }
}

// The code is 0x100 minus the sum of the hex pairs, with a colon in front skipped: "0103001" gives
// 01, 03, 00 and a lone 1, sum 5, code FB.
TEST(Lrc, ModbusAsciiSumOfPairs) {
  struct Case {
    const char* text;
    const char* lrc;
  } cases[] = {
      {":010300000001", "FB"},
      {"010300000001", "FB"},
      {"1103006B0003", "7E"},  // Modbus standard
      {"0100FF", "00"},
      {"0103", "FC"},
      {"01030", "FC"},   // 5 characters: 2 pairs
      {"0103001", "FB"},  // 7 characters: 4 pairs, the last a single digit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MakeLrcModbusAscii(c.text), c.lrc);
  }
}

TEST(Lrc, SumOfCharacterCodes) {
  // Sums character codes instead: "0103" is 0x30 + 0x31 + 0x30 + 0x33 = 0xC4, and 0x100 - 0xC4 =
  // 0x3C.
  EXPECT_EQ(MakeLrcOfCharacters("0103"), "3C");
  EXPECT_EQ(MakeLrcOfCharacters(":0103"), "3C");
  EXPECT_EQ(MakeLrcOfCharacters(""), "00");
}

TEST(ModbusAsciiFrame, DropsLeadingColonGroup) {
  std::string frame = " 3A 30 31";
  MakeCRCWordModBusAscii(frame);
  EXPECT_EQ(frame, " 30 31");
  frame = "30 31";
  MakeCRCWordModBusAscii(frame);
  EXPECT_EQ(frame, " 30 31");
}

TEST(RecorderCheckCode, NibblesBehindNine) {
  std::string text = "01 03 00 00 00 01";
  std::string result;
  EXPECT_EQ(MakeRecorderCheckCode(text, result), RecorderCheckStatus::Done);
  EXPECT_EQ(text, " 01 03 00 00 00 01");
  EXPECT_EQ(result, "95 99");

  text = " 01 03 00 00 00 01";
  EXPECT_EQ(MakeRecorderCheckCode(text, result), RecorderCheckStatus::Done);
  EXPECT_EQ(text, " 01 03 00 00 00 01") << "no second blank";
}

TEST(RecorderCheckCode, IllegalGroupKeepsResult) {
  std::string text = " 01 0G";
  std::string result = "unchanged";
  // A group that is not two hex digits returns IllegalGroup before the output string is written.
  EXPECT_EQ(MakeRecorderCheckCode(text, result), RecorderCheckStatus::IllegalGroup);
  EXPECT_EQ(result, "unchanged");
}

TEST(QmFrame, FromTypedCharacters) {
  // Returns the code and completes the text in place: first character made @, then the code and a
  // carriage return.
  std::string text = "@01RD";
  EXPECT_EQ(MakeQmFrame(text), "17");
  EXPECT_EQ(text, "@01RD17\r");

  text = "#01RR";
  EXPECT_EQ(MakeQmFrame(text), "01");
  EXPECT_EQ(text, "@01RR01\r") << "any first character becomes @";

  text = "@0";
  EXPECT_EQ(MakeQmFrame(text), "");
  EXPECT_EQ(text, "@0");
}

TEST(QmCheckCodes, XorAndSum) {
  ExpectInPlace(MakeCRCWordQm,
                {
                    {" 40 30 31 52 44", " 40 30 31 52 44 31 37"},  // 01RD17
                    {" 40 30 31 52 52", " 40 30 31 52 52 30 31"},  // 01RR01
                    {"40 30 31 52 44", " 40 30 31 52 44 31 37"},
                    {" 40 30 31 52 45 30 30 31 32 30 32", " 40 30 31 52 45 30 30 31 32 30 32 31 37"},
                    {" 40 30 31 52 45 30 30 31 30 30 41", " 40 30 31 52 45 30 30 31 30 30 41 36 36"},
                });
  ExpectInPlace(MakeCRCWordQmTwo, {{" 40 30 31 52 44", " 40 30 31 52 44 46 37"}});  // 01RDF7
}

TEST(QmCheckCodes, ReplyTest) {
  const std::string good = " 40 30 31 52 44 31 37 0D";
  EXPECT_TRUE(TestCRCWordQm(good));
  for (std::size_t k = 1; k < 7; ++k) {
    std::string bad = good;
    // Position 3k+2 is the second digit of byte k behind the leading blank; toggling it alters
    // bytes 1 to 6 in turn, and each change must fail.
    bad[3 * k + 2] = bad[3 * k + 2] == '0' ? '1' : '0';
    EXPECT_FALSE(TestCRCWordQm(bad)) << "byte " << k;
  }
  std::string otherStart = good;
  otherStart[1] = '2';
  otherStart[2] = '3';
  EXPECT_TRUE(TestCRCWordQm(otherStart)) << "the start character is not covered";
  EXPECT_FALSE(TestCRCWordQm(" 40 30 31 52 31 37 0D")) << "seven bytes are too short";
  EXPECT_TRUE(TestCRCWordQmTwo(" 40 30 31 52 44 46 37 0D"));
  // QmTwo accepts only its own code, so the plain QM reply above fails it.
  EXPECT_FALSE(TestCRCWordQmTwo(good));
}

}  // namespace
}  // namespace protocol
