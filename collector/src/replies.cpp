/*
 * Judges, reshapes and decodes device replies. The Check functions judge a reply by protocol: text
 * lines, Modbus RTU hex digits with a CRC, Modbus ASCII with an LRC, and '@' frames with an XOR
 * sum. NormalizeReply turns a framed reply into a four-digit hex header plus payload. ParseValues
 * strips that header to find the meter, then has DecodeValue consume values from the reply's front
 * and StoreReading scale and store each.
 */
#include "replies.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "requests.h"
#include "primitives/crc16.h"
#include "textformat.h"
#include "valuecodes.h"

namespace trellan {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes of a text of hex pairs; nothing when a pair is not hex.
std::optional<std::vector<std::uint8_t>> HexBytes(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  // A lone last digit is ignored, and empty text gives an empty vector: "ABC" gives {0xAB}.
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    const int hi = HexValue(text[i]);
    const int lo = HexValue(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return bytes;
}

double ParseDecimal(std::string_view text) {
  // from_chars takes neither leading blanks nor '+', so both are skipped first. Trailing text is
  // ignored and unparsable text gives 0.0: " +12.5V" gives 12.5.
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < text.size() && text[i] == '+') ++i;
  double value = 0;
  const auto result = std::from_chars(text.data() + i, text.data() + text.size(), value);
  return result.ec == std::errc() ? value : 0.0;
}

// Length of a complete Modbus-RTU write echo or exception reply, in hex
// digits; 0 for any other function.
std::size_t RtuReplyDigits(int function) {
  if (function == 0x06) return 16;     // echo: address, function, register, value, CRC
  if (function & 0x80) return 10;      // exception: address, function, code, CRC
  return 0;
}

// lo is the low byte. ByRegister reads registers below 0x307 unsigned (lo 0x34, hi 0x12 gives
// 4660) and 0x307 to 0x318 as two's complement; TwosComplement does so for every register (hi
// 0xFF, lo 0xFE gives 32766 - 32768 = -2). Anything else is sign and magnitude (hi 0x80, lo 0x05
// gives -5).
double TwoBytes(TwoByteForm form, int reg, std::uint8_t lo, std::uint8_t hi) {
  const double magnitude = lo + (hi & 0x7F) * 256.0;
  if (form == TwoByteForm::ByRegister) {
    if (reg < 0x307) return lo + hi * 256.0;
    if (reg <= 0x318 && (hi & 0x80)) return magnitude - 32768;
  }
  if (form == TwoByteForm::TwosComplement && (hi & 0x80)) return magnitude - 32768;
  return (hi & 0x80) ? -magnitude : magnitude;
}

// The low six bits of c0 are a power of two (above 20 taken as 0) applied to a 24-bit fraction
// below 1. With signs, bit 0x40 negates the power and 0x80 the value: c0 0x03 with 80 00 00 gives
// 0.5 * 2^3 = 4.
double CustomFloatPart(std::uint8_t c0, const std::uint8_t* c, bool signs) {
  int e = c0 & 0x3F;
  if (e > 20) e = 0;
  if (signs && (c0 & 0x40)) e = -e;
  const double fraction = (c[0] * 65536.0 + c[1] * 256.0 + c[2]) / 16777216.0;
  const double value = std::ldexp(fraction, e);
  return signs && (c0 & 0x80) ? -value : value;
}

}  // namespace

bool CheckRtuCrc(std::string_view replyHex) {
  // The last four digits are the CRC, low byte first, over the bytes spelled by the digits before
  // them.
  if (replyHex.size() < 4) return false;
  const auto body = HexBytes(replyHex.substr(0, replyHex.size() - 4));
  const auto tail = HexBytes(replyHex.substr(replyHex.size() - 4));
  if (!body || !tail || tail->size() != 2) return false;
  const std::uint16_t crc = primitives::Crc16Modbus(body->data(), body->size());
  return (*tail)[0] == (crc & 0xFF) && (*tail)[1] == (crc >> 8);
}

ReplyVerdict CheckTextReply(std::string_view reply) {
  return reply.size() >= 4 && reply.back() == '\n' ? kGood : kIncomplete;
}

ReplyVerdict CheckRtuReply(std::string_view reply) {
  const std::size_t n = reply.size();
  if (n < 4) return kIncomplete;
  const int hi = HexValue(reply[2]);
  const int lo = HexValue(reply[3]);
  if (hi < 0 || lo < 0) return kCheckError;
  const int function = hi * 16 + lo;
  if (function != 0x03) {
    // A write echo or an exception: judged once it is all there, so that
    // its tail is not left for the next request and a garbled echo is no
    // success.
    const std::size_t whole = RtuReplyDigits(function);
    if (whole == 0) return kCheckError;
    if (n < whole) return kIncomplete;
    return CheckRtuCrc(reply.substr(0, whole)) ? kGood : kCheckError;
  }
  if (n < 6) return kIncomplete;
  // A read reply is address, function and byte count c (two digits each), 2c data digits and a
  // four-digit CRC: c = 4 needs 18 digits.
  const int c = HexValue(reply[4]) * 16 + HexValue(reply[5]);
  if (c < 0 || 2 * static_cast<std::size_t>(c) + 10 > n) return kIncomplete;
  return CheckRtuCrc(reply) ? kGood : kCheckError;
}

ReplyVerdict CheckModbusAsciiReply(std::string_view reply) {
  const std::size_t n = reply.size();
  if (n < 4 || reply.back() != '\n') return kIncomplete;
  // The LRC skips the first character, counts one that is no hex digit as 0
  // and leaves a last lone digit out: a garbled start or digit, or a digit
  // too many or too few, must not pass because of that.
  if (reply.front() != ':' || (n - 3) % 2 != 0) return kCheckError;
  for (char c : reply.substr(1, n - 3))
    if (HexValue(c) < 0) return kCheckError;
  // The frame is rebuilt from all but its last four characters with AppendModbusLrc and compared,
  // ignoring letter case, with the reply.
  std::string expected(reply.substr(0, n - 4));
  AppendModbusLrc(expected);
  return ToUpperAscii(expected) == ToUpperAscii(std::string(reply)) ? kGood : kCheckError;
}

ReplyVerdict CheckQmReply(std::string_view reply) {
  const std::size_t n = reply.size();
  if (n < 7 || reply.front() != '@' || (reply.back() != '\r' && reply.back() != '\n')) return kIncomplete;
  unsigned x = 0;
  // XORs the characters between '@' and the last three (two digits and the end character):
  // "@ABC40\r" passes, since 0x41 ^ 0x42 ^ 0x43 = 0x40. Format gives upper-case digits, so
  // lower-case ones fail.
  for (std::size_t i = 1; i <= n - 4; ++i) {
    const auto c = static_cast<unsigned char>(reply[i]);
    if (c < 0x21 || c > 0x7F) return kCheckError;
    x ^= c;
  }
  return Format("%02X", x) == reply.substr(n - 3, 2) ? kGood : kCheckError;
}

ReplyVerdict CheckReply(int type, std::string_view reply) {
  if (reply.size() < 4) return kIncomplete;
  return DeviceEntryOf(type).CheckReply(reply);
}

bool CarriesReadData(int type, std::string_view reply) {
  if (!DeviceEntryOf(type).HexReply) return true;
  return reply.size() >= 4 && reply.substr(2, 2) == "03";
}

void NormalizeReply(const CStation& station, std::string& reply) {
  const CMeter& meter = *station.CurrentMeter;
  const DeviceEntry& entry = DeviceEntryOf(meter.DeviceType);
  if (station.ExchangeMode == 3 || entry.FrameChars == 0) return;
  // The station number is not read back; a byte keeps the header 4 digits.
  const std::string header =
      Format("%02x%02x", static_cast<int>(station.StationNumber & 0xFF), static_cast<int>(meter.BusAddress));
  const std::size_t n = reply.size();
  // The payload is n - FrameChars characters from DataFrom, or nothing when the reply is not
  // longer than FrameChars. Station 0x1A3 and bus address 5 give the header "a305".
  reply = header + (n > entry.FrameChars ? reply.substr(entry.DataFrom, n - entry.FrameChars) : std::string());
}

CMeter* FindReplyMeter(CStation& station, std::string& reply) {
  if (reply.size() < 6) return nullptr;
  // The header is removed even when it is not hex. Its second byte is the bus address, and the
  // first meter with that address is marked answered.
  const auto head = HexBytes(std::string_view(reply).substr(0, 4));
  reply.erase(0, 4);
  if (!head) return nullptr;
  const int address = (*head)[1];
  for (const auto& m : station.Meters) {
    if (m->BusAddress == address) {
      m->MeterStatus = kAnswered;
      return m.get();
    }
  }
  return nullptr;
}

std::optional<double> DecodeValue(CStation& station, std::string& reply, std::int32_t registerCode,
                                  std::atomic<int>& type301Decimals) {
  const DeviceEntry& entry = DeviceEntryOf(station.CurrentMeter->DeviceType);
  const int reg = RegisterOf(registerCode);
  const int width = WidthOf(registerCode);
  // Text value: one leading character is dropped, then the text up to a comma within the next four
  // characters is taken, leaving the comma for the next value. ",12.5,3" gives 12.5 and leaves
  // ",3", which gives 3.
  if (width == 0xF000) {
    reply.erase(0, 1);
    const auto comma = reply.find(',');
    std::string text;
    if (comma != std::string::npos && comma >= 1 && comma <= 4) {
      text = reply.substr(0, comma);
      reply.erase(0, comma);
    } else {
      text = std::move(reply);
      reply.clear();
    }
    const double value = ParseDecimal(text);
    if (entry.DecimalsFromText) {
      if (const auto whole = TruncInRange(value, -1000, 1000)) type301Decimals = static_cast<int>(*whole);
    }
    return value;
  }
  std::size_t digits = 0;
  switch (width) {
    case 0x1000: digits = 2; break;
    case 0x2000: digits = 4; break;
    case 0x4000:
    case 0x5000: digits = 8; break;
    case 0x6000: digits = 12; break;
    case 0x8000: digits = 16; break;
    default: return std::nullopt;
  }
  std::string taken = reply.substr(0, digits);
  reply.erase(0, digits);
  if (taken.size() < digits) return std::nullopt;
  if (width == 0x5000) {
    // Four bytes are read but only two kept. With AsciiLongForms these are bytes 3 and 1, so
    // "11223344" becomes "4422"; otherwise the first two.
    taken = entry.AsciiLongForms ? taken.substr(6, 2) + taken.substr(2, 2) : taken.substr(0, 4);
  }
  // The first byte is the low one, so the swap turns "1234" into low 0x34, high 0x12.
  if (width == 0x2000 && entry.SwapsWordBytes) taken = taken.substr(2, 2) + taken.substr(0, 2);
  const auto b = HexBytes(taken);
  if (!b) return std::nullopt;
  switch (width) {
    case 0x1000:
      return (*b)[0];
    case 0x2000:
    case 0x5000:
      return TwoBytes(entry.TwoBytes, reg, (*b)[0], (*b)[1]);
    case 0x4000: {
      if (!entry.AsciiLongForms) {
        const std::uint32_t bits = (std::uint32_t{(*b)[0]} << 24) | ((*b)[1] << 16) | ((*b)[2] << 8) | (*b)[3];
        return static_cast<double>(std::bit_cast<float>(bits));
      }
      // A first byte of 0xFF marks a negative value. Registers up to 0x319 use the low 16 bits (FF
      // FF FF FE gives -(65535 - 65534) = -1); others use the 31-bit value in thousands,
      // truncated: 00 0F 42 40 gives 1000.
      const double sign = (*b)[0] == 0xFF ? -1.0 : 1.0;
      const double low = (*b)[2] * 256.0 + (*b)[3];
      if (reg <= 0x319) return sign < 0 ? -(65535 - low) : low;
      const double whole = ((*b)[0] & 0x7F) * 16777216.0 + (*b)[1] * 65536.0 + low;
      return sign * std::trunc(whole / 1000);
    }
    case 0x6000:
      return DecodeFloat6(b->data());
    default:  // 0x8000: a pair of four-byte floats, the first in hundreds
      return CustomFloatPart((*b)[0], b->data() + 1, true) * 100 +
             CustomFloatPart((*b)[4], b->data() + 5, false);
  }
}

void SetValue(CMeterValue& value, double x, bool applyFormula) {
  value.CurrentValue = x;
  // y = A*x + B*sqrt(C*x) + D, skipped while a write is pending: A 2, B 0, D 1 and x 3 give 7.
  if (applyFormula && !(value.ValueFlags & kWritePending) && (value.ValueFlags & kFormula))
    value.CurrentValue = value.CoefA * x + value.CoefB * std::pow(value.CoefC * x, 0.5) + value.CoefD;
}

void StoreReading(CMeter& meter, CMeterValue& value, double x, int type301Decimals) {
  // A value waiting to be written holds the value to write: a reading that
  // arrives first must not replace it (the write would send the old value).
  // (A pending mark without a queued write, as an archive may bring one,
  // holds nothing back.)
  if ((value.ValueFlags & kWritePending) && !HasConstantMark(value.ValueFlags) && meter.ParentStation != nullptr &&
      meter.ParentStation->IsQueued(&value))
    return;
  const DeviceEntry& entry = DeviceEntryOf(meter.DeviceType);
  if (value.DecimalsRegister > 0) {
    if (CMeterValue* d = meter.FindByRegister(value.DecimalsRegister, entry.DecimalsSkipConstants)) {
      // DecimalsFromText divides by 10 to the count read from text, so 2 turns 1234 into 12.34.
      // Otherwise a constant decimals value takes its count from its code's low four bits, and a
      // count of 5 or more leaves x unscaled.
      if (entry.DecimalsFromText) {
        x /= std::pow(10.0, type301Decimals);
      } else {
        if (IsConstantFlags(d->ValueFlags)) d->CurrentValue = d->RegisterCode & 0x0F;
        const double count = std::trunc(d->CurrentValue);
        if (count < 5) x /= std::pow(10.0, count);
      }
    }
  }
  SetValue(value, x, true);
  value.LastReading = value.CurrentValue;
  // For these two registers, on a meter with at least 50 values, value 49 holds the sum of values
  // 10 and 11.
  if ((value.RegisterCode == 0x4016 || value.RegisterCode == 0x401A) && meter.Values.size() > 49) {
    CMeterValue& sum = *meter.Values[49];
    SetValue(sum, meter.Values[10]->CurrentValue + meter.Values[11]->CurrentValue, true);
    sum.LastReading = sum.CurrentValue;
  }
}

void ParseValues(CStation& station, std::atomic<int>& type301Decimals) {
  CMeter* meter = FindReplyMeter(station, station.Reply);
  if (meter == nullptr) return;
  CMeter& current = *station.CurrentMeter;
  const int start = meter->StartRegister;
  bool decoding = false;
  for (const auto& v : meter->Values) {
    // Values before the one at the meter's StartRegister are skipped. From there, each decodes in
    // turn until the reply is empty or a value fails.
    if (!decoding && v->RegisterCode != start) continue;
    decoding = true;
    if (station.Reply.empty()) break;
    const auto x = DecodeValue(station, station.Reply, v->RegisterCode, type301Decimals);
    if (!x) break;
    // Progress goes to the station's current meter, the reading to the meter the header named.
    // Reaching EndRegister, unless the device steps its own phase, clears StartRegister and
    // advances RequestPhase.
    current.StartRegister = v->RegisterCode;
    if (current.StartRegister == current.EndRegister && !DeviceEntryOf(current.DeviceType).StepsPhase) {
      current.StartRegister = -1;
      ++current.RequestPhase;
    }
    StoreReading(*meter, *v, *x, type301Decimals);
  }
}

}  // namespace trellan
