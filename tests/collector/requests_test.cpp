/*
 * Checks the collector's request builders against exact bytes: read requests by device type and
 * polling phase, Modbus block sizing, write requests by value width and device type, and the two
 * check-code helpers. Each table row builds a fresh station with one meter through the shared
 * builders and runs a builder once. It then compares the request through Hex, which prints each
 * byte, so a mismatch shows where the frames part.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "builders.h"
#include "requests.h"

using namespace trellan;
using trellantest::Hex;
using trellantest::MakeMeter;
using trellantest::MakeStation;
using trellantest::ValueSpec;

namespace {

// Shared value sets. Their register codes decide which group a phase reads: QM rows at phase 1
// start at 0x2010, and at phase 4 they start at 0x4020.
const std::vector<ValueSpec> kQmValues = {{0x2010, 0x41}, {0x2011, 0x41}, {0x4020, 0x42}};
const std::vector<ValueSpec> kRtuValues = {{0x2010, 0x41}, {0x2011, 0x41}, {0x2012, 0x41}, {0x2030, 0x42}};
// This set lacks the 0x2030 value, so the RTU row at phase 4 finds its own group empty and reads
// the 0x2010 block instead.
const std::vector<ValueSpec> kRtuGroupOneOnly = {{0x2010, 0x41}, {0x2011, 0x41}, {0x2012, 0x41}};

// One read row holds the meter set up before the build and what the builder must leave on it for
// the next poll. Most rows pass -1 as the start register, and the recorder-board and framed-text
// rows still expect -1 afterwards.
struct ReadCase {
  const char* name;
  int type;
  int address;
  int phase;
  int startRegister;
  std::vector<ValueSpec> values;
  std::string frame;
  int replyLength;
  int startAfter;
  int phaseAfter;
};

}  // namespace

TEST(ReadRequest, FramesByDeviceTypeAndPhase) {
  // The phase columns trace each device's cycle. QM phase 8 reads group 2 and leaves the phase at
  // 4, while phase 9 reads the same group but resets it to 1. Modbus-ASCII phases 6 and 7 read the
  // same block and leave 4 and 1.
  const ReadCase cases[] = {
      {"QM group 1", 1, 1, 1, -1, kQmValues, "@01RR01\r", 8, 0x2010, 1},
      {"QM group 2", 0, 1, 4, -1, kQmValues, "@01RD17\r", 8, 0x4020, 4},
      {"QM phase 8 stays in group 2", 0, 1, 8, -1, kQmValues, "@01RD17\r", 8, 0x4020, 4},
      {"QM phase 9 starts over", 0, 1, 9, -1, kQmValues, "@01RD17\r", 8, 0x4020, 1},
      {"QM address upper case", 0, 0x1A, 1, -1, kQmValues, "@1ARR70\r", 8, 0x2010, 1},
      {"recorder board", 304, 1, 1, -1, {}, "@01RE0800011F\r", 80, -1, 1},
      {"framed text, lower case", 301, 0x1A, 1, -1, {}, "\x02" "1a00XRS,455W,1\x03\r\n", 80, -1, 1},
      {"Modbus-ASCII block 080E", 303, 1, 1, -1, {}, ":0103080E000FD7\r\n", 40, 0x580E, 1},
      {"Modbus-ASCII block 0800", 303, 1, 5, -1, {}, ":010308000 00AEA\r\n", 40, 0x1800, 5},
      {"Modbus-ASCII block 0300 back to 4", 303, 1, 6, -1, {}, ":0103030000 22D7\r\n", 60, 0x2300, 4},
      {"Modbus-ASCII block 0300 back to 1", 303, 1, 7, -1, {}, ":0103030000 22D7\r\n", 60, 0x2300, 1},
      {"Modbus-ASCII LRC of a zero sum, upper-case address", 303, 0xD8, 1, -1, {}, ":D803080E000F00\r\n", 40, 0x580E, 1},
      {"Modbus-RTU first block", 302, 1, 1, -1, kRtuValues,
       std::string("\x01\x03\x00\x10\x00\x03\x04\x0E", 8), 12, 0x2010, 1},
      {"Modbus-RTU wraps past the last block", 312, 1, 2, 0x2012, kRtuValues,
       std::string("\x01\x03\x00\x10\x00\x03\x04\x0E", 8), 12, 0x2010, 2},
      {"Modbus-RTU empty group reads the other", 302, 1, 4, -1, kRtuGroupOneOnly,
       std::string("\x01\x03\x00\x10\x00\x03\x04\x0E", 8), 12, 0x2010, 4},
      {"Modbus-RTU register above 0xFF keeps its high byte", 302, 1, 1, -1, {{0x2123, 0x41}},
       std::string("\x01\x03\x01\x23\x00\x01\x74\x3C", 8), 4, 0x2123, 1},
  };
  // Each row gets its own station, so nothing a previous build left on a station or meter carries
  // over.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto station = MakeStation(1);
    CMeter& meter = station->AddMeter(MakeMeter(c.type, c.address, c.values));
    meter.RequestPhase = c.phase;
    meter.StartRegister = c.startRegister;
    // BuildReadRequest takes only the station, so the meter to poll is given through CurrentMeter.
    station->CurrentMeter = &meter;
    std::string frame = c.frame;
    // Rows may split a frame with spaces for reading. Erasing them gives the bytes the builder
    // must produce.
    std::erase(frame, ' ');
    BuildReadRequest(*station);
    EXPECT_EQ(Hex(station->Request), Hex(frame));
    EXPECT_EQ(meter.ReplyLength, c.replyLength);
    EXPECT_EQ(meter.StartRegister, c.startAfter);
    EXPECT_EQ(meter.RequestPhase, c.phaseAfter);
  }
}

// A type-1 meter is rewritten to type 0 by its first read build. ComputeModbusBlock returns a
// register count and leaves EndRegister set.
TEST(ReadRequest, QmMeterBecomesTypeZeroAndRtuBlocksStopAtAGap) {
  auto station = MakeStation(1);
  CMeter& qm = station->AddMeter(MakeMeter(1, 1, kQmValues));
  station->CurrentMeter = &qm;
  BuildReadRequest(*station);
  EXPECT_EQ(qm.DeviceType, 0);

  // 0x2010 and 0x4011 (two registers) are contiguous up to 0x2013; 0x2020 starts the next block.
  CMeter& rtu = station->AddMeter(MakeMeter(302, 1, {{0x2010, 0x41}, {0x4011, 0x41}, {0x2013, 0x41}, {0x2020, 0x41}}));
  // At phase 1 the block from the first code counts three registers, and EndRegister is left at
  // 0x2020.
  EXPECT_EQ(ComputeModbusBlock(rtu, 1), 3);
  EXPECT_EQ(rtu.EndRegister, 0x2020);
  // The next block starts above the last start by whole codes, width included.
  rtu.StartRegister = 0x2013;
  EXPECT_EQ(ComputeModbusBlock(rtu, 1), 2);
  EXPECT_EQ(rtu.StartRegister, 0x4011);
  rtu.StartRegister = 0x4011;
  // From 0x4011, the highest code in the list, no block remains and the count is 0.
  EXPECT_EQ(ComputeModbusBlock(rtu, 1), 0);
}

namespace {

// One write row: the meter's type and values, the number to send, and the decimals argument passed
// to BuildWriteRequest. An empty frame means the builder must refuse.
struct WriteCase {
  const char* name;
  int type;
  std::vector<ValueSpec> values;  // the first is written
  double value;
  int type301Decimals;
  std::string frame;  // empty: refused
};

// A constant at code 0x1001 that several written values name in their third field. The two
// framed-text rows show its effect: with it, 12.5 goes out as 125; without it, 12.5 goes out as
// 12.
const ValueSpec kOneDecimalConstant{0x1001, 0xB1};

}  // namespace

TEST(WriteRequest, FramesByWidthAndDeviceType) {
  const WriteCase cases[] = {
      {"QM two bytes, sign and magnitude, low byte first", 0, {{0x2010, 0x41, 0x1001}, kOneDecimalConstant},
       -1.5, 0, "@01W200100F801B\r"},
      {"Modbus-RTU two's complement", 302, {{0x2010, 0x41, 0x1001}, kOneDecimalConstant}, -1.5, 0,
       std::string("\x01\x06\x00\x10\xFF\xF1\x08\x7B", 8)},
      {"Modbus-ASCII high byte first", 303, {{0x2010, 0x41}}, 42, 0, ":01060010002ABF\r\n"},
      {"Modbus-ASCII one byte as a word", 303, {{0x1005, 0x41}}, 65535, 0, ":01060005FFFFF6\r\n"},
      {"QM one byte", 0, {{0x1005, 0x41}}, 255, 0, "@01W10005FF62\r"},
      {"QM four bytes 0.75", 0, {{0x4020, 0x41}}, 0.75, 0, "@01W4002000C0000013\r"},
      {"QM four bytes 3.0", 0, {{0x4020, 0x41}}, 3.0, 0, "@01W4002002C0000011\r"},
      {"QM four bytes -0.125", 0, {{0x4020, 0x41}}, -0.125, 0, "@01W40020C280000019\r"},
      {"QM six bytes", 0, {{0x6020, 0x41}}, 3.0, 0, "@01W6002002C00000000013\r"},
      {"QM six bytes -0.125", 0, {{0x6020, 0x41}}, -0.125, 0, "@01W60020FE800000000069\r"},
      {"type 1 writes a whole QM frame", 1, {{0x2010, 0x41}}, 5, 0, "@01W20010050060\r"},
      {"framed text with decimals", 301, {{0x2455, 0x41, 0x1001}, kOneDecimalConstant}, 12.5, 1,
       "\x02" "0100XWS,455W,125\x03\r\n"},
      {"framed text without decimals register", 301, {{0x2455, 0x41}}, 12.5, 1,
       "\x02" "0100XWS,455W,12\x03\r\n"},
      {"two bytes too large for sign and magnitude", 0, {{0x2010, 0x41}}, 40000, 0, ""},
      {"two bytes below the two's complement range", 302, {{0x2010, 0x41}}, -40000, 0, ""},
      {"one byte negative", 0, {{0x1005, 0x41}}, -1, 0, ""},
      {"four-byte exponent past six bits", 0, {{0x4020, 0x41}}, 1e30, 0, ""},
      {"six-byte 1e20 past six exponent bits", 0, {{0x6020, 0x41}}, 1e20, 0, ""},
      {"six-byte 1e-30 past six exponent bits", 0, {{0x6020, 0x41}}, 1e-30, 0, ""},
      {"six-byte 1e300", 0, {{0x6020, 0x41}}, 1e300, 0, ""},
      {"six-byte infinity", 0, {{0x6020, 0x41}}, INFINITY, 0, ""},
      {"a constant has no register", 0, {{0x1003, 0xB1}}, 3, 0, ""},
      {"Modbus-ASCII four bytes", 303, {{0x4020, 0x41}}, 1, 0, ""},
      {"not a number", 0, {{0x2010, 0x41}}, std::nan(""), 0, ""},
      {"Modbus-RTU four bytes", 302, {{0x4020, 0x41}}, 1, 0, ""},
      {"text width", 0, {{0xF020, 0x41}}, 1, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto station = MakeStation(1);
    CMeter& meter = station->AddMeter(MakeMeter(c.type, 1, c.values));
    // A phase other than 1, so a built write can be seen resetting it to 1.
    meter.RequestPhase = 3;
    CMeterValue& v = *meter.Values[0];
    // The flags are kept so the check below can require kWritePending cleared, except on
    // constants, whose flags must stay as they were.
    const std::int32_t flags = v.ValueFlags;
    v.CurrentValue = kNoData;  // what a no-answer mark leaves: the queued value goes out
    v.ValueFlags |= kWritePending;
    // One queued write per row. The builder must pop it whether it builds or refuses.
    station->WriteQueue.push_back({&v, c.value});
    const WriteBuild built = BuildWriteRequest(*station, c.type301Decimals);
    EXPECT_TRUE(station->WriteQueue.empty());
    EXPECT_EQ(v.ValueFlags, IsConstantFlags(flags) ? flags : flags & ~kWritePending);
    // The test never sets CurrentMeter, so the builder itself points it at the written value's
    // meter.
    EXPECT_EQ(station->CurrentMeter, &meter);
    if (c.frame.empty()) {
      EXPECT_EQ(built, WriteBuild::Refused);
      EXPECT_TRUE(station->Request.empty());
      continue;
    }
    EXPECT_EQ(built, WriteBuild::Built);
    EXPECT_EQ(Hex(station->Request), Hex(c.frame));
    EXPECT_EQ(meter.RequestPhase, 1);
    EXPECT_EQ(station->ExchangeMode, 3);
  }
  // With nothing queued the result is QueueEmpty, which differs from a refusal.
  auto station = MakeStation(1);
  EXPECT_EQ(BuildWriteRequest(*station, 0), WriteBuild::QueueEmpty);
}

TEST(CheckCodes, ShortQmTextIsEmptiedAndCrcMatchesTheStandardExample) {
  std::string shortText = "@01R";
  AppendQmXorCheck(shortText);
  // A four-character text is too short for the check, so the helper empties it instead of
  // appending.
  EXPECT_EQ(shortText, "");
  std::string rtu("\x01\x03\x00\x00\x00\x02", 6);
  // Two check bytes are appended after the six data bytes.
  AppendRtuCrc(rtu);
  EXPECT_EQ(Hex(rtu.substr(6)), "C4 0B");
}
