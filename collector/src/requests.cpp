/*
 * Builds the request frames of a station's serial exchange. BuildReadRequest clears
 * station.Request and lets the current meter's device entry format a read command. Formatting also
 * sets the meter's ReplyLength and StartRegister and may fold its RequestPhase back to 1 or 4. The
 * entry's check code is then appended. BuildWriteRequest pops the head of the write queue, makes
 * its meter current and lets EncodeWrite fill a WriteTarget for the entry's write framer. The
 * WriteTarget holds address, register code, value, and either a decimal factor or an integer text
 * value. RequestPhase carries the read cycle from one call to the next.
 */
#include "requests.h"

#include <cmath>
#include <cstdint>

#include "primitives/crc16.h"
#include "textformat.h"
#include "valuecodes.h"

namespace trellan {
namespace {

// STX and ETX bracket each text-protocol frame, which then ends in CR LF.
constexpr char kStx = '\x02';
constexpr char kEtx = '\x03';

// Value of one hex digit in either case, or -1 for any other character.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Scale factor of a two-byte write from its decimals value.
double DecimalFactor(const CMeter& meter, const CMeterValue& v, bool requireWritable) {
  // No decimals register, or a value that must be writable but is not, leaves the write unscaled
  // with factor 1.
  if (v.DecimalsRegister <= 0 || (requireWritable && !(v.ValueFlags & kWritable))) return 1.0;
  CMeterValue* d = meter.FindByRegister(v.DecimalsRegister);
  if (d == nullptr) return 1.0;
  // Refreshes a constant decimals value from the low hex digit of its register code before it is
  // used.
  if (IsConstantFlags(d->ValueFlags)) d->CurrentValue = d->RegisterCode & 0x0F;
  // Decimals below 5 give 10 to their whole part: 2 gives 100, so 12.34 is sent as 1234. Five or
  // more leave the factor at 1.
  return d->CurrentValue < 5 ? std::pow(10.0, std::trunc(d->CurrentValue)) : 1.0;
}

// The register word of a one- or two-byte value for the binary and
// Modbus-ASCII frames.
std::optional<std::uint16_t> RegisterWord(const WriteTarget& t, bool twosComplement, long long oneByteMax) {
  switch (WidthOf(t.RegisterCode)) {
    case 0x1000: {
      // One-byte values are truncated into 0..oneByteMax without decimal scaling; out of range or
      // NaN gives nothing.
      const auto k = TruncInRange(t.Value, 0, oneByteMax);
      if (!k) return std::nullopt;
      return static_cast<std::uint16_t>(*k);
    }
    case 0x2000:
      // Two-byte values are scaled by Factor first: Factor 10 and 2.5 give 25. In two's complement
      // -5 becomes 0xFFFB, in sign-magnitude 0x8005.
      return twosComplement ? TwosComplementWord(t.Factor * t.Value) : SignMagnitudeWord(t.Factor * t.Value);
    default:
      return std::nullopt;  // no register form is known for other widths
  }
}

std::optional<std::string> FrameRtu(const WriteTarget& t, bool twosComplement) {
  const auto word = RegisterWord(t, twosComplement, 0xFF);
  if (!word) return std::nullopt;
  const int reg = RegisterOf(t.RegisterCode);
  // Modbus function 0x06 frame: address, function, register high and low, word high and low.
  const char bytes[6] = {static_cast<char>(t.Address & 0xFF), 0x06, static_cast<char>(reg >> 8),
                         static_cast<char>(reg & 0xFF), static_cast<char>(*word >> 8),
                         static_cast<char>(*word & 0xFF)};
  std::string frame(bytes, sizeof bytes);
  // The CRC follows the six bytes, low byte first.
  AppendRtuCrc(frame);
  return frame;
}

}  // namespace

void FormatRtuRead(CMeter& meter, std::string& text) {
  int group = 2;
  // Phases 1-3 read group 1. Phases 4-6 read group 2 and are held at 4. Any other phase reads
  // group 2 and restarts the cycle at 1.
  if (meter.RequestPhase >= 1 && meter.RequestPhase <= 3) {
    group = 1;
  } else if (meter.RequestPhase >= 4 && meter.RequestPhase <= 6) {
    meter.RequestPhase = 4;
  } else {
    meter.RequestPhase = 1;
  }
  // The block opens at the first group value whose code is above StartRegister, so a reset to -1
  // lets the group's first value open it.
  int n = ComputeModbusBlock(meter, group);
  if (n == 0) {  // past the group's last block: start again at its first
    meter.StartRegister = -1;
    n = ComputeModbusBlock(meter, group);
  }
  if (n == 0) {
    // An empty group would be asked for forever and never move the phase
    // on; the other group keeps the meter's values coming.
    meter.StartRegister = -1;
    n = ComputeModbusBlock(meter, group == 1 ? 2 : 1);
  }
  // At most 20 values per request, each given 4 reply bytes: 20 values expect 80 bytes.
  if (n > 20) n = 20;
  // The whole register goes out: a high byte of 0 would read another one.
  const int reg = RegisterOf(meter.StartRegister);
  // Function 0x03 read, with the value count as a big-endian word whose high byte is 0.
  const char bytes[6] = {static_cast<char>(meter.BusAddress & 0xFF), 0x03, static_cast<char>(reg >> 8),
                         static_cast<char>(reg & 0xFF), 0x00, static_cast<char>(n)};
  text.append(bytes, sizeof bytes);
  meter.ReplyLength = 4 * n;
}

void FormatModbusAsciiRead(CMeter& meter, std::string& text) {
  const int address = meter.BusAddress;
  const int phase = meter.RequestPhase;
  // Modbus-ASCII carries upper-case hex digits only.
  if (phase >= 1 && phase <= 3) {
    // Each phase range sends a fixed read command for the bus address and records the start
    // register and reply length that go with it.
    text += Format(":%02X03080E000F", address);
    meter.StartRegister = 0x580E;
    meter.ReplyLength = 40;
  } else if (phase == 4 || phase == 5) {
    text += Format(":%02X030800000A", address);
    meter.StartRegister = 0x1800;
    meter.ReplyLength = 40;
  } else {
    text += Format(":%02X0303000022", address);
    meter.StartRegister = 0x2300;
    meter.ReplyLength = 60;
    // Phase 6 returns to 4, and any phase outside 1-6 returns to 1. Phases 1-5 are left as they
    // are.
    meter.RequestPhase = phase == 6 ? 4 : 1;
  }
}

void FormatQmRead(CMeter& meter, std::string& text) {
  int group = 2;
  if (meter.RequestPhase >= 1 && meter.RequestPhase <= 3) {
    group = 1;
    text += Format("@%02xRR", static_cast<int>(meter.BusAddress));
  } else {
    // Phases 4-8 are held at 4, and any other phase outside 1-3 restarts at 1. Both read group 2
    // with "RD".
    meter.RequestPhase = meter.RequestPhase >= 4 && meter.RequestPhase <= 8 ? 4 : 1;
    text += Format("@%02xRD", static_cast<int>(meter.BusAddress));
  }
  // StartRegister becomes the group's first register code, or 0 for an empty group.
  // ComputeGroupSpan also sets ReplyLength and EndRegister.
  meter.StartRegister = ComputeGroupSpan(meter, group);
  meter.DeviceType = 0;
}

void FormatRecorderRead(CMeter& meter, std::string& text) {
  text += Format("@%02xRE080001", static_cast<int>(meter.BusAddress));
}

void FormatTextRead(CMeter& meter, std::string& text) {
  // The text read frame: STX, the address as two lower-case hex digits, a fixed command, ETX and
  // CR LF.
  text += kStx + Format("%02x00XRS,455W,1", static_cast<int>(meter.BusAddress)) + kEtx + "\r\n";
}

void FormatReadCommand(CMeter& meter, std::string& text) {
  // 80 stays the reply length for formatters that set none of their own, such as the recorder and
  // text reads.
  meter.ReplyLength = 80;
  DeviceEntryOf(meter.DeviceType).FormatRead(meter, text);
}

void BuildReadRequest(CStation& station) {
  station.Request.clear();
  CMeter& meter = *station.CurrentMeter;
  // The row of the type asked for: a QM meter turns type 0 while formatting.
  const DeviceEntry& entry = DeviceEntryOf(meter.DeviceType);
  FormatReadCommand(meter, station.Request);
  // The check covers the whole command. An entry without AppendCheck sends the command as
  // formatted.
  if (entry.AppendCheck != nullptr) entry.AppendCheck(station.Request);
}

int ComputeGroupSpan(CMeter& meter, int group) {
  // Each group value, and each constant after the group's first value, adds twice its width digit:
  // widths 2 and 4 give 4 + 8 = 12 bytes.
  meter.ReplyLength = 0;
  int first = 0;
  bool found = false;
  for (const auto& v : meter.Values) {
    const bool inGroup = (v->ValueFlags & kGroupMask) == group;
    if (inGroup && !found) {
      first = v->RegisterCode;
      found = true;
    }
    if (inGroup || (found && IsConstantFlags(v->ValueFlags)))
      meter.ReplyLength += 2 * ((v->RegisterCode >> 12) & 0x0F);
  }
  // EndRegister is the last value of the whole list, whatever its group.
  if (!meter.Values.empty()) meter.EndRegister = meter.Values.back()->RegisterCode;
  return first;
}

int ComputeModbusBlock(CMeter& meter, int group) {
  meter.ReplyLength = 0;
  int count = 0;
  bool started = false;
  int expected = 0;
  const CMeterValue* stoppedAt = nullptr;
  for (const auto& v : meter.Values) {
    const bool inGroup = (v->ValueFlags & kGroupMask) == group;
    // Only a group value above StartRegister can open the block; StartRegister then becomes its
    // code.
    if (inGroup && !started && meter.StartRegister < v->RegisterCode) {
      meter.StartRegister = v->RegisterCode;
      expected = v->RegisterCode;
      started = true;
    }
    // Once started, group values and constants must follow each other without a gap, each at the
    // register where the previous one ended.
    if (started && (inGroup || IsConstantFlags(v->ValueFlags))) {
      // The first comparison uses the opening code masked to 12 bits, so the opening value always
      // passes when RegisterOf yields those bits.
      if (RegisterOf(v->RegisterCode) != (expected & 0x0FFF)) {
        stoppedAt = v.get();
        break;
      }
      ++count;
      // The next register is this one plus its width shifted down 13 bits: 0x2000 adds 1, 0x4000
      // adds 2, 0x6000 adds 3 and 0x1000 adds 0.
      expected = RegisterOf(v->RegisterCode) + (WidthOf(v->RegisterCode) >> 13);
    }
  }
  // EndRegister is the code of the value that broke the run, or the last value's code when none
  // did. ReplyLength stays 0 here and is set by FormatRtuRead.
  if (stoppedAt != nullptr) {
    meter.EndRegister = stoppedAt->RegisterCode;
  } else if (!meter.Values.empty()) {
    meter.EndRegister = meter.Values.back()->RegisterCode;
  }
  return count;
}

std::optional<std::string> FrameQmWrite(const WriteTarget& t) {
  std::string digits;
  int bytes = 0;
  switch (WidthOf(t.RegisterCode)) {
    case 0x1000: {
      const auto k = TruncInRange(t.Value, 0, 0xFF);
      if (!k) return std::nullopt;
      digits = Format("%02llX", *k);
      bytes = 1;
      break;
    }
    case 0x2000: {
      // Two-byte QM values are sign-magnitude after Factor scaling, sent low byte first.
      const auto word = SignMagnitudeWord(t.Factor * t.Value);
      if (!word) return std::nullopt;
      digits = Format("%02X%02X", *word & 0xFF, *word >> 8);  // low byte first
      bytes = 2;
      break;
    }
    case 0x4000: {
      // Four- and six-byte floats take the unscaled value.
      const auto code = EncodeCustomFloat4(t.Value);
      if (!code) return std::nullopt;
      digits = Format("%08X", *code);
      bytes = 4;
      break;
    }
    case 0x6000: {
      const auto code = EncodeFloat6(t.Value);
      if (!code) return std::nullopt;
      digits = *code;
      bytes = 6;
      break;
    }
    default:
      return std::nullopt;  // no write command is known for this width
  }
  // Header: '@', the address, 'W', the byte count and the register as four hex digits, then the
  // data. Address 1 with a one-byte 5 at register 0x10 gives "@01W1001005" before the check.
  std::string frame = Format("@%02XW%d%04X", t.Address, bytes, RegisterOf(t.RegisterCode)) + digits;
  AppendQmXorCheck(frame);
  return frame;
}

std::optional<std::string> FrameTextWrite(const WriteTarget& t) {
  // RegisterCode in lower-case hex without its first digit: 0x2010 gives "2010", sent as "010".
  const std::string code = Format("%x", static_cast<unsigned>(t.RegisterCode));
  // The value sent is TextValue, the integer made by EncodeWrite, not Value.
  return std::string(1, kStx) + Format("%02x00XWS,", t.Address) + code.substr(1) + Format("W,%lld", t.TextValue) +
         kEtx + "\r\n";
}

std::optional<std::string> FrameRtuWrite(const WriteTarget& t) { return FrameRtu(t, true); }
std::optional<std::string> FrameRtuSignMagnitudeWrite(const WriteTarget& t) { return FrameRtu(t, false); }

std::optional<std::string> FrameModbusAsciiWrite(const WriteTarget& t) {
  // One-byte values may fill the word (0..0xFFFF); two-byte values are sign-magnitude.
  const auto word = RegisterWord(t, false, 0xFFFF);
  if (!word) return std::nullopt;
  // ':' then address, function 06, register and word as four hex digits each, then the LRC and CR
  // LF.
  std::string frame = Format(":%02X06%04X%04X", t.Address, RegisterOf(t.RegisterCode), static_cast<unsigned>(*word));
  AppendModbusLrc(frame);
  return frame;
}

std::optional<std::string> EncodeWrite(const CMeter& m, const CMeterValue& v, double x, int type301Decimals) {
  // A value carrying the constant mark is never written.
  if (HasConstantMark(v.ValueFlags)) return std::nullopt;
  const DeviceEntry& entry = DeviceEntryOf(m.DeviceType);
  WriteTarget target;
  target.Address = m.BusAddress;
  target.RegisterCode = v.RegisterCode;
  target.Value = x;
  if (entry.DecimalsFromText) {
    double scaled = x;
    // With a decimals register present, the value is multiplied by 10^type301Decimals: 2 decimals
    // turn 1.5 into 150. It is then truncated into 32-bit range.
    if (v.DecimalsRegister > 0 && m.FindByRegister(v.DecimalsRegister) != nullptr)
      scaled *= std::pow(10.0, type301Decimals);
    const auto k = TruncInRange(scaled, INT32_MIN, INT32_MAX);
    if (!k) return std::nullopt;
    target.TextValue = *k;
  } else if (WidthOf(v.RegisterCode) == 0x2000) {
    // DecimalsSkipConstants is passed as DecimalFactor's requireWritable.
    target.Factor = DecimalFactor(m, v, entry.DecimalsSkipConstants);
  }
  return entry.FrameWrite(target);
}

WriteBuild BuildWriteRequest(CStation& station, int type301Decimals) {
  if (station.WriteQueue.empty()) return WriteBuild::QueueEmpty;
  // Copied before the pop, which destroys the queue's element.
  const QueuedWrite write = station.WriteQueue.front();
  station.WriteQueue.pop_front();
  CMeterValue& v = *write.Value;
  // The pending mark goes with the last queued write of the value; a
  // constant's flags keep their mark whatever happens.
  if (!HasConstantMark(v.ValueFlags) && !station.IsQueued(&v)) v.ValueFlags &= ~kWritePending;
  CMeter& m = *v.ParentMeter;
  // The reply is judged by the protocol of the meter written to, which on a
  // line of mixed meters need not be the one read last.
  station.CurrentMeter = &m;
  auto frame = EncodeWrite(m, v, write.Wanted, type301Decimals);
  if (!frame) {
    // A refused write leaves an empty request. Its value is already off the queue and, unless
    // queued again, no longer marked pending.
    station.Request.clear();
    return WriteBuild::Refused;
  }
  station.Request = std::move(*frame);
  // After a write the meter's read cycle starts again at phase 1.
  m.RequestPhase = 1;
  station.ExchangeMode = 3;
  return WriteBuild::Built;
}

void AppendQmXorCheck(std::string& text) {
  if (text.size() < 5) {
    text.clear();
    return;
  }
  // Upper-cases first, so the check covers the characters actually sent.
  text = ToUpperAscii(std::move(text));
  unsigned x = 0;
  // XOR of every character after the first. For "@01RR", 0x30^0x31^0x52^0x52 = 0x01, appended as
  // "01" and CR.
  for (std::size_t i = 1; i < text.size(); ++i) x ^= static_cast<unsigned char>(text[i]);
  text += Format("%02X\r", x);
}

void AppendModbusLrc(std::string& text) {
  unsigned sum = 0;
  const std::size_t pairs = text.size() / 2;
  // Sums the hex byte pairs after the leading character. The bound 2p+2 < size drops an unpaired
  // last character, and non-hex digits count as 0.
  for (std::size_t p = 0; p < pairs && 2 * p + 2 < text.size(); ++p) {
    const std::size_t i = 2 * p + 1;
    const int a = HexDigit(text[i]);
    const int b = HexDigit(text[i + 1]);
    sum += static_cast<unsigned>((a < 0 ? 0 : a) * 16 + (b < 0 ? 0 : b));
  }
  // The LRC is the two's complement of the sum's low byte: ":0103" sums 1 + 3 = 4 and appends "FC"
  // and CR LF.
  text += Format("%02X\r\n", (256 - (sum & 0xFF)) & 0xFF);
}

void AppendRtuCrc(std::string& bytes) {
  const std::uint16_t crc =
      primitives::Crc16Modbus(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  // Low byte first, then high.
  bytes.push_back(static_cast<char>(crc & 0xFF));
  bytes.push_back(static_cast<char>(crc >> 8));
}

}  // namespace trellan
