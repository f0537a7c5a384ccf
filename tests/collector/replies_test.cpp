/*
 * Checks the reply handling of the collector one step at a time against tables of hand-built
 * replies. CheckReply sorts a raw reply by device type into good, check error or incomplete.
 * NormalizeReply rewrites a read reply into a station-and-address header followed by its data.
 * DecodeValue takes one value off the front of that data, and ParseValues walks the registers of
 * the station's current meter. StoreReading then applies decimals, formulas, pending writes and
 * totals to what was decoded.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>

#include "builders.h"
#include "replies.h"

using namespace trellan;
using trellantest::MakeMeter;
using trellantest::MakeStation;

// Incomplete means the bytes so far could still become a good reply and more should be read. Check
// error means no further bytes can make them good: a wrong check, a stray character or an unknown
// function.
TEST(ReplyCheck, VerdictsByDeviceType) {
  struct Case {
    const char* name;
    int type;
    std::string reply;
    ReplyVerdict verdict;
  } cases[] = {
      {"QM good", 0, "@01RD0F8069\r", kGood},
      {"QM good, LF end", 0, "@01RD0F8069\n", kGood},
      {"QM one check digit off", 0, "@01RD0F8068\r", kCheckError},
      {"QM data byte flipped", 0, "@01RD0F8169\r", kCheckError},
      {"QM control character", 0, "@01RD\x01" "F8069\r", kCheckError},
      {"QM no terminator yet", 0, "@01RD0F8069", kIncomplete},
      {"QM too short", 0, "@01##\r", kIncomplete},
      {"QM stray start", 0, "#01RD0F8069\r", kIncomplete},
      {"framed text ends with LF", 301, "\x02" "0100XRS,12\x03\r\n", kGood},
      {"framed text not yet", 301, "\x02" "0100XRS,12\x03\r", kIncomplete},
      {"Modbus-ASCII good", 303, ":0103040064FFFF96\r\n", kGood},
      {"Modbus-ASCII good, lower case LRC", 303, ":0103040064ffff96\r\n", kGood},
      {"Modbus-ASCII wrong LRC", 303, ":0103040064FFFF97\r\n", kCheckError},
      // "/" in place of a "0": the sum is the same, the frame is garbled.
      {"Modbus-ASCII character that is no hex digit", 303, ":010304/00004D222\r\n", kCheckError},
      {"Modbus-ASCII LRC digit that is no hex digit", 303, ":0103040064FFFF9G\r\n", kCheckError},
      {"Modbus-ASCII start that is no colon", 303, ";0103040064FFFF96\r\n", kCheckError},
      // A lone digit behind the last pair is left out of the LRC.
      {"Modbus-ASCII odd number of digits", 303, ":010304000004D0224\r\n", kCheckError},
      // The ":" taken into the LRC (hand sums): its code 3A added to the
      // sum; the pairs read from the ":" on, a lone last digit worth itself
      // or left out.
      {"Modbus-ASCII LRC with the colon's code", 303, ":0103040064FFFF5C\r\n", kCheckError},
      {"Modbus-ASCII LRC of pairs from the colon", 303, ":0103040064FFFF1D\r\n", kCheckError},
      {"Modbus-ASCII LRC of pairs from the colon, last digit left out", 303, ":0103040064FFFF2C\r\n",
       kCheckError},
      {"Modbus-ASCII no LF yet", 303, ":0103040064FFFF96\r", kIncomplete},
      {"Modbus-RTU read good", 302, "0103040064FFFFBA5C", kGood},
      {"Modbus-RTU read CRC flipped", 312, "0103040064FFFFBA5D", kCheckError},
      // The CRC of another rule (worked out from each rule's definition):
      // CRC-16/USB, CRC-16/ARC, the register pair started 00 FF or FF 00,
      // 8005 unreflected in the right-shifting loop, CRC-16/CMS, the two
      // tables the wrong way round.
      {"Modbus-RTU CRC-16/USB", 302, "0103040064FFFF45A3", kCheckError},
      {"Modbus-RTU CRC from zero", 302, "0103040064FFFFA15C", kCheckError},
      {"Modbus-RTU CRC from 00FF", 302, "0103040064FFFFAE53", kCheckError},
      {"Modbus-RTU CRC from FF00", 302, "0103040064FFFFB553", kCheckError},
      {"Modbus-RTU CRC of 8005 unreflected", 302, "0103040064FFFFDDBF", kCheckError},
      {"Modbus-RTU CRC-16/CMS", 302, "0103040064FFFF2E57", kCheckError},
      {"Modbus-RTU CRC of the tables swapped", 302, "0103040064FFFF8280", kCheckError},
      {"Modbus-RTU read one byte short", 302, "0103040064FFFFBA", kIncomplete},
      {"Modbus-RTU too short", 302, "010", kIncomplete},
      {"Modbus-RTU write echo", 302, "01060010002A09D0", kGood},
      {"Modbus-RTU write echo half there", 302, "01060010", kIncomplete},
      {"Modbus-RTU write echo CRC flipped", 302, "01060010002A09D1", kCheckError},
      {"Modbus-RTU exception", 302, "018302C0F1", kGood},
      {"Modbus-RTU exception half there", 302, "018302", kIncomplete},
      // Any other function byte is noise on the line, whatever its CRC.
      {"Modbus-RTU function 04 with a right CRC", 302, "0104020064B8DB", kCheckError},
      {"Modbus-RTU function 10", 312, "0110036DC1", kCheckError},
      {"Modbus-RTU function not hex", 302, "01G3040064FFFFBA5C", kCheckError},
  };
  // SCOPED_TRACE puts the case's name on any failing expectation, so a failure names the row that
  // broke.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckReply(c.type, c.reply), c.verdict);
  }
}

// For mode 2 the header is the station number and the meter address as two lowercase hex pairs
// each. Station 3 with address 0x1F gives "031f", so "@1FRD0F8069\r" keeps only its data "0F80".
TEST(ReplyForm, NormalisedToStationAndAddressHeader) {
  struct Case {
    const char* name;
    int type;
    int exchangeMode;
    std::string reply;
    std::string normalised;
  } cases[] = {
      {"QM", 0, 2, "@1FRD0F8069\r", "031f0F80"},
      {"Modbus-RTU", 302, 2, "1F03040064FFFFBA5C", "031f0064FFFF"},
      {"Modbus-ASCII", 303, 2, ":1F03040064FFFF96\r\n", "031f0064FFFF"},
      {"Modbus-RTU exception", 302, 2, "1F8302C0F1", "031f"},
      {"write reply unchanged", 0, 3, "@1F##01\r", "@1F##01\r"},
      {"recorder board unchanged", 304, 2, "@1FRE0000\r", "@1FRE0000\r"},
  };
  // Each case builds a fresh station, so no meter or mode carries over from the row before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto station = MakeStation(3);
    station->CurrentMeter = &station->AddMeter(MakeMeter(c.type, 0x1F, {}));
    // Mode 3 in the write-reply row leaves the reply as it came, and so does type 304 in mode 2.
    station->ExchangeMode = c.exchangeMode;
    std::string reply = c.reply;
    NormalizeReply(*station, reply);
    EXPECT_EQ(reply, c.normalised);
  }
}

// `rest` shows how much DecodeValue took off the front of the reply. In "one byte", "C8AB" yields
// 200 and leaves "AB". An unknown width leaves everything, while short or non-hex data empties the
// reply and yields no value.
TEST(ValueDecoding, FormsByWidthAndType) {
  struct Case {
    const char* name;
    int type;
    std::int32_t code;
    std::string data;
    std::optional<double> value;
    std::string rest;
  } cases[] = {
      {"one byte", 0, 0x1001, "C8AB", 200, "AB"},
      {"QM two bytes sign and magnitude", 0, 0x2010, "0F80", -15, ""},
      {"Modbus-RTU two's complement", 302, 0x2010, "FFFF", -1, ""},
      {"Modbus-RTU sign and magnitude", 312, 0x2010, "FFFF", -32767, ""},
      {"Modbus-RTU high byte first", 302, 0x2010, "0102", 258, ""},
      {"Modbus-ASCII unsigned below 307", 303, 0x2300, "FFFF", 65535, ""},
      {"Modbus-ASCII two's complement 307-318", 303, 0x2310, "FFFF", -1, ""},
      {"QM IEEE single zero", 0, 0x4010, "00000000", 0.0, ""},
      {"QM IEEE single 50", 0, 0x4010, "42480000", 50.0, ""},
      {"Modbus-ASCII negative low word", 303, 0x4319, "FFFFFFFE", -1, ""},
      {"Modbus-ASCII thousandths", 303, 0x4320, "0001E240", 123, ""},
      {"Modbus-ASCII low bytes of two registers", 303, 0x5200, "00AB00CD", 0xABCD, ""},
      {"six-byte float", 0, 0x6010, "02C000000000", 3.0, ""},
      {"six-byte float, negative exponent", 0, 0x6010, "FE8000000000", -0.125, ""},
      {"pair of four-byte floats", 0, 0x8010, "02C0000001800000", 301, ""},
      {"unknown width consumes nothing", 0, 0x3010, "0F80", std::nullopt, "0F80"},
      {"short data", 0, 0x2010, "0F8", std::nullopt, ""},
      {"not hex", 0, 0x2010, "0G80", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto station = MakeStation(1);
    station->CurrentMeter = &station->AddMeter(MakeMeter(c.type, 1, {}));
    // The decimals counter is shared with the parser and passed by reference. Each case starts it
    // at zero.
    std::atomic<int> decimals{0};
    std::string reply = c.data;
    EXPECT_EQ(DecodeValue(*station, reply, c.code, decimals), c.value);
    EXPECT_EQ(reply, c.rest);
  }
}

namespace {

// `meter` made the station's current one, its reply `reply` parsed from
// register `start` on.
void ParseFrom(CStation& station, CMeter& meter, int start, const std::string& reply,
               std::atomic<int>& decimals) {
  // The order matters: ParseValues reads the current meter, its start register and the station's
  // reply, so all three are set before the call.
  station.CurrentMeter = &meter;
  meter.StartRegister = start;
  station.Reply = reply;
  ParseValues(station, decimals);
}

}  // namespace

// Type 301 replies carry their values as comma-separated text after the header.
TEST(ValueDecoding, TextValuesSplitAtCommasAndSetTheFramedDecimals) {
  auto station = MakeStation(1);
  CMeter& meter = station->AddMeter(MakeMeter(301, 1, {{0xF001, 0x42}, {0xF002, 0x42}, {0xF003, 0x42}}));
  std::atomic<int> decimals{0};
  ParseFrom(*station, meter, 0xF001, "0101,12,3.5,7", decimals);
  EXPECT_EQ(meter.Values[0]->CurrentValue, 12);
  EXPECT_EQ(meter.Values[1]->CurrentValue, 3.5);
  EXPECT_EQ(meter.Values[2]->CurrentValue, 7);
  // The parse also sets the shared decimals counter, and the test expects it to read 7 afterwards.
  EXPECT_EQ(decimals, 7);
  EXPECT_EQ(meter.MeterStatus, kAnswered);
}

// QM part: "0101" is the header, "0F80" decodes to -15 for 0x2011, and "0G80" is no hex, so
// parsing stops there. 0x2012 keeps kNoData. 0x2010 lies before the start register and is never
// touched.
TEST(ValueDecoding, ParseStopsAtTheFirstFailureAndRtuBlocksEndThePhase) {
  auto station = MakeStation(1);
  CMeter& qm = station->AddMeter(MakeMeter(0, 1, {{0x2010, 0x42}, {0x2011, 0x42}, {0x2012, 0x42}}));
  std::atomic<int> decimals{0};
  ParseFrom(*station, qm, 0x2011, "01010F800G80", decimals);
  EXPECT_EQ(qm.Values[0]->CurrentValue, kNoData);  // before the start register
  EXPECT_EQ(qm.Values[1]->CurrentValue, -15);
  EXPECT_EQ(qm.Values[2]->CurrentValue, kNoData);

  CMeter& rtu = station->AddMeter(MakeMeter(302, 2, {{0x2010, 0x41}, {0x2011, 0x41}}));
  // With EndRegister at the last register, reaching it ends the block.
  rtu.EndRegister = 0x2011;
  ParseFrom(*station, rtu, 0x2010, "01020064FFFF", decimals);
  EXPECT_EQ(rtu.Values[0]->CurrentValue, 100);
  EXPECT_EQ(rtu.Values[1]->CurrentValue, -1);
  // After the block ends, the start register is reset to -1 and the meter moves to request phase
  // 2. Here 0064 gave 100 and FFFF gave -1 in two's complement.
  EXPECT_EQ(rtu.StartRegister, -1);
  EXPECT_EQ(rtu.RequestPhase, 2);
}

// Neither a framed 301 reply nor an "RE" recorder reply is matched to the type 301 meter, so
// FindReplyMeter returns null for both.
TEST(ValueDecoding, FramedAndRecorderRepliesMatchNoMeter) {
  for (std::string reply : {std::string("\x02" "0100XRS,12\x03\r\n"), std::string("@01RE0000\r")}) {
    auto station = MakeStation(1);
    station->AddMeter(MakeMeter(301, 1, {}));
    EXPECT_EQ(FindReplyMeter(*station, reply), nullptr);
  }
}

// Values[1] takes its decimals from register 0x1001, which Values[0] holds. Values[3] takes its
// decimals from 0x1003.
TEST(StoredReading, DecimalsFormulaAndTotals) {
  auto meter = MakeMeter(0, 1, {{0x1001, 0x41}, {0x2010, 0x42, 0x1001}, {0x1003, 0xB0}, {0x2011, 0x42, 0x1003}});
  meter->Values[0]->CurrentValue = 2;
  // With 2 decimals, a raw 1234 is stored as 12.34.
  StoreReading(*meter, *meter->Values[1], 1234, 0);
  EXPECT_DOUBLE_EQ(meter->Values[1]->CurrentValue, 12.34);
  StoreReading(*meter, *meter->Values[3], 1234, 0);
  EXPECT_DOUBLE_EQ(meter->Values[3]->CurrentValue, 1.234);
  // A count of -1 multiplies instead of dividing: 12 becomes 120.
  meter->Values[0]->CurrentValue = -1;  // a negative count multiplies
  StoreReading(*meter, *meter->Values[1], 12, 0);
  EXPECT_DOUBLE_EQ(meter->Values[1]->CurrentValue, 120);

  // v gets the formula flag and the four coefficients, and is read from a raw 4. The test expects
  // 13.
  CMeterValue& v = *meter->Values[1];
  v.ValueFlags = kFormula | 0x02;
  v.DecimalsRegister = 0;
  v.CoefA = 2;
  v.CoefB = 1;
  v.CoefC = 4;
  v.CoefD = 1;
  StoreReading(*meter, v, 4, 0);
  EXPECT_EQ(v.CurrentValue, 13);
  auto station = MakeStation(1);
  CMeter& attached = station->AddMeter(std::move(meter));
  // kWritePending alone does not hold back the new reading, which replaces the old value with 4.
  // This needs the meter attached to a station, whose write queue is consulted.
  v.ValueFlags |= kWritePending;  // a mark without a queued write holds nothing back
  StoreReading(attached, v, 4, 0);
  EXPECT_EQ(v.CurrentValue, 4);
  // With a write of 6 queued for v, a reading of 4 leaves the 6 in place until SetValue with true
  // overwrites it.
  station->WriteQueue.push_back({&v, 6});  // a queued write keeps its value in view
  v.CurrentValue = 6;
  StoreReading(attached, v, 4, 0);
  EXPECT_EQ(v.CurrentValue, 6);
  SetValue(v, 4, true);
  EXPECT_EQ(v.CurrentValue, 4);
  // A formula over a negative raw value yields NaN here rather than a number.
  v.ValueFlags = kFormula;
  StoreReading(attached, v, -4, 0);
  EXPECT_TRUE(std::isnan(v.CurrentValue));

  // Fifty values with codes 0x4016 at index 10 and 0x401A at index 11.
  std::vector<trellantest::ValueSpec> fifty(50, {0x2000, 0x42});
  fifty[10] = {0x4016, 0x42};
  fifty[11] = {0x401A, 0x42};
  auto totals = MakeMeter(0, 1, fifty);
  StoreReading(*totals, *totals->Values[10], 1000, 0);
  StoreReading(*totals, *totals->Values[11], 0.5, 0);
  // The last value holds the sum of the two stored readings: 1000 + 0.5 = 1000.5.
  EXPECT_EQ(totals->Values[49]->CurrentValue, 1000.5);
}
