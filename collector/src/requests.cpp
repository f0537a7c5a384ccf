#include "requests.h"

#include <cmath>
#include <cstdint>

#include "textformat.h"
#include "valuecodes.h"

namespace trellan {
namespace {

constexpr char kStx = '\x02';
constexpr char kEtx = '\x03';

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void FormatRtuRead(CMeter& meter, std::string& text) {
  int group = 2;
  if (meter.RequestPhase >= 1 && meter.RequestPhase <= 3) {
    group = 1;
  } else if (meter.RequestPhase >= 4 && meter.RequestPhase <= 6) {
    meter.RequestPhase = 4;
  } else {
    meter.RequestPhase = 1;
  }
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
  if (n > 20) n = 20;
  const char bytes[6] = {static_cast<char>(meter.BusAddress & 0xFF), 0x03, 0x00,
                         static_cast<char>(meter.StartRegister & 0xFF), 0x00, static_cast<char>(n)};
  text.append(bytes, sizeof bytes);
  meter.ReplyLength = 4 * n;
}

void FormatModbusAsciiRead(CMeter& meter, std::string& text) {
  const int address = meter.BusAddress;
  const int phase = meter.RequestPhase;
  if (phase >= 1 && phase <= 3) {
    text += Format(":%02x03080E000F", address);
    meter.StartRegister = 0x580E;
    meter.ReplyLength = 40;
  } else if (phase == 4 || phase == 5) {
    text += Format(":%02x030800000A", address);
    meter.StartRegister = 0x1800;
    meter.ReplyLength = 40;
  } else {
    text += Format(":%02x0303000022", address);
    meter.StartRegister = 0x2300;
    meter.ReplyLength = 60;
    meter.RequestPhase = phase == 6 ? 4 : 1;
  }
}

void FormatQmRead(CMeter& meter, std::string& text) {
  int group = 2;
  if (meter.RequestPhase >= 1 && meter.RequestPhase <= 3) {
    group = 1;
    text += Format("@%02xRR", static_cast<int>(meter.BusAddress));
  } else {
    meter.RequestPhase = meter.RequestPhase >= 4 && meter.RequestPhase <= 8 ? 4 : 1;
    text += Format("@%02xRD", static_cast<int>(meter.BusAddress));
  }
  meter.StartRegister = ComputeGroupSpan(meter, group);
  meter.DeviceType = 0;
}

// Scale factor of a two-byte write from its decimals value.
double DecimalFactor(const CMeter& meter, const CMeterValue& v, bool requireWritable) {
  if (v.DecimalsRegister <= 0 || (requireWritable && !(v.ValueFlags & kWritable))) return 1.0;
  CMeterValue* d = meter.FindByRegister(v.DecimalsRegister);
  if (d == nullptr) return 1.0;
  if (IsConstantFlags(d->ValueFlags)) d->CurrentValue = d->RegisterCode & 0x0F;
  return d->CurrentValue < 5 ? std::pow(10.0, std::trunc(d->CurrentValue)) : 1.0;
}

struct ValueText {
  bool ok = true;
  std::string text;     // the value's digits as the QM and Modbus-ASCII frames carry them
  std::uint8_t hi = 0;  // Modbus-RTU register value
  std::uint8_t lo = 0;
};

WriteBuild Build301Write(CStation& station, CMeterValue& v, const CMeter& m, int decimals) {
  double x = v.CurrentValue;
  if (v.DecimalsRegister > 0 && m.FindByRegister(v.DecimalsRegister) != nullptr)
    x *= std::pow(10.0, decimals);
  const auto k = TruncInRange(x, INT32_MIN, INT32_MAX);
  if (!k) return WriteBuild::Refused;
  const std::string code = Format("%x", static_cast<unsigned>(v.RegisterCode));
  station.Request = std::string(1, kStx) + Format("%02x00XWS,", static_cast<int>(m.BusAddress)) +
                    code.substr(1) + Format("W,%lld", *k) + kEtx + "\r\n";
  return WriteBuild::Built;
}

}  // namespace

void FormatReadCommand(CMeter& meter, std::string& text) {
  meter.ReplyLength = 80;
  const int type = meter.DeviceType;
  if (type == kType301Frame) {
    text += kStx + Format("%02x00XRS,455W,1", static_cast<int>(meter.BusAddress)) + kEtx + "\r\n";
  } else if (IsRtuType(type)) {
    FormatRtuRead(meter, text);
  } else if (type == kTypeModbusAscii) {
    FormatModbusAsciiRead(meter, text);
  } else if (type == kTypeRecorderBoard) {
    text += Format("@%02xRE080001", static_cast<int>(meter.BusAddress));
  } else {
    FormatQmRead(meter, text);
  }
}

void BuildReadRequest(CStation& station) {
  station.Request.clear();
  CMeter& meter = *station.CurrentMeter;
  FormatReadCommand(meter, station.Request);
  const int type = meter.DeviceType;
  if (IsRtuType(type)) {
    AppendRtuCrc(station.Request);
  } else if (type == kTypeModbusAscii) {
    AppendModbusLrc(station.Request);
  } else if (type != kType301Frame) {
    AppendQmXorCheck(station.Request);
  }
}

int ComputeGroupSpan(CMeter& meter, int group) {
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
    if (inGroup && !started && meter.StartRegister < v->RegisterCode) {
      meter.StartRegister = v->RegisterCode;
      expected = v->RegisterCode;
      started = true;
    }
    if (started && (inGroup || IsConstantFlags(v->ValueFlags))) {
      if (RegisterOf(v->RegisterCode) != (expected & 0x0FFF)) {
        stoppedAt = v.get();
        break;
      }
      ++count;
      expected = RegisterOf(v->RegisterCode) + (WidthOf(v->RegisterCode) >> 13);
    }
  }
  if (stoppedAt != nullptr) {
    meter.EndRegister = stoppedAt->RegisterCode;
  } else if (!meter.Values.empty()) {
    meter.EndRegister = meter.Values.back()->RegisterCode;
  }
  return count;
}

WriteBuild BuildWriteRequest(CStation& station, int type301Decimals) {
  if (station.WriteQueue.empty()) return WriteBuild::QueueEmpty;
  CMeterValue& v = *station.WriteQueue.front();
  station.WriteQueue.pop_front();
  v.ValueFlags &= ~kWritePending;
  CMeter& m = *v.ParentMeter;
  // The reply is judged by the protocol of the meter written to, which on a
  // line of mixed meters need not be the one read last.
  station.CurrentMeter = &m;
  const int type = m.DeviceType;
  const int address = m.BusAddress;
  const int reg = RegisterOf(v.RegisterCode);
  const double x = v.CurrentValue;

  WriteBuild built = WriteBuild::Built;
  if (type == kType301Frame) {
    built = Build301Write(station, v, m, type301Decimals);
  } else {
    ValueText s;
    std::string& request = station.Request;
    const bool rtu = IsRtuType(type);
    switch (WidthOf(v.RegisterCode)) {
      case 0x1000: {
        const auto k = TruncInRange(x, 0, type == kTypeModbusAscii ? 0xFFFF : 0xFF);
        s.ok = k.has_value();
        if (k) {
          s.text = Format(type == kTypeModbusAscii ? "%04llX" : "%02llX", *k);
          s.lo = static_cast<std::uint8_t>(*k & 0xFF);
        }
        request = Format("@%02XW1%04X", address, reg);
        break;
      }
      case 0x2000: {
        const double factor = DecimalFactor(m, v, type == kTypeRtuSignMagnitude);
        const auto k = type == kTypeRtu ? TruncInRange(factor * x, -32768, 65535)
                                        : TruncInRange(factor * x, -32767, 32767);
        s.ok = k.has_value();
        if (k) {
          long long word = *k;
          if (type == kTypeRtu && word < 0) {
            word += 65536;
          } else if (word < 0) {
            word = -word | 0x8000;
          }
          s.hi = static_cast<std::uint8_t>(word >> 8);
          s.lo = static_cast<std::uint8_t>(word & 0xFF);
          s.text = (type == kTypeRtu || type == kTypeModbusAscii) ? Format("%02X%02X", s.hi, s.lo)
                                                                 : Format("%02X%02X", s.lo, s.hi);
        }
        request = Format("@%02XW2%04X", address, reg);
        break;
      }
      case 0x4000: {
        const auto code = EncodeCustomFloat4(x);
        s.ok = code.has_value() && !rtu && type != kTypeModbusAscii;
        if (s.ok) request = Format("@%02XW4%04X%08X", address, reg, *code);
        break;
      }
      case 0x6000:
        s.ok = !rtu && type != kTypeModbusAscii && std::isfinite(x);
        s.text = EncodeFloat6(x) + "?";
        request = Format("@%02XW6%04X", address, reg);
        break;
      default:
        s.ok = false;  // no write command is known for this width
        break;
    }
    if (!s.ok) {
      built = WriteBuild::Refused;
    } else if (type == kTypeModbusAscii) {
      request = Format(":%02x06%04x", address, reg) + s.text;
      AppendModbusLrc(request);
    } else if (type == kTypeQmNoValueWrite) {
      // The request stays as the width made it: no value text, no check code.
    } else if (rtu) {
      const char bytes[6] = {static_cast<char>(address & 0xFF), 0x06, static_cast<char>(reg >> 8),
                             static_cast<char>(reg & 0xFF), static_cast<char>(s.hi),
                             static_cast<char>(s.lo)};
      request.assign(bytes, sizeof bytes);
      AppendRtuCrc(request);
    } else {
      request += s.text;
      AppendQmXorCheck(request);
    }
  }
  if (built == WriteBuild::Refused) {
    station.Request.clear();
    return built;
  }
  m.RequestPhase = 1;
  station.ExchangeMode = 3;
  return built;
}

void AppendQmXorCheck(std::string& text) {
  if (text.size() < 5) {
    text.clear();
    return;
  }
  text = ToUpperAscii(std::move(text));
  unsigned x = 0;
  for (std::size_t i = 1; i < text.size(); ++i) x ^= static_cast<unsigned char>(text[i]);
  text += Format("%02X\r", x);
}

void AppendModbusLrc(std::string& text) {
  unsigned sum = 0;
  const std::size_t pairs = text.size() / 2;
  for (std::size_t p = 0; p < pairs && 2 * p + 2 < text.size(); ++p) {
    const std::size_t i = 2 * p + 1;
    const int a = HexDigit(text[i]);
    const int b = HexDigit(text[i + 1]);
    sum += static_cast<unsigned>((a < 0 ? 0 : a) * 16 + (b < 0 ? 0 : b));
  }
  text += Format("%02x\r", (256 - (sum & 0xFF)) & 0xFF);
}

void AppendRtuCrc(std::string& bytes) {
  const std::uint16_t crc =
      Crc16Modbus(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  bytes.push_back(static_cast<char>(crc & 0xFF));
  bytes.push_back(static_cast<char>(crc >> 8));
}

}  // namespace trellan
