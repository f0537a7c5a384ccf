// What sets the device types apart, one row per type: the read command and
// its check code, the reply check and how a reply is collected and cut, the
// data forms of decoding, and the write frame. Every other module asks this
// table instead of testing type numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model.h"

namespace trellan {

enum ReplyVerdict { kIncomplete = 0, kCheckError = 1, kGood = 2 };

// How a two-byte reading is read once its bytes are in low, high order.
enum class TwoByteForm {
  SignMagnitude,   // bit 15 is the sign
  TwosComplement,  // bit 15 set: value - 65536
  ByRegister,      // Modbus-ASCII blocks: unsigned below 0x307, two's complement to 0x318
};

// A value to write, coded and framed by the meter's row.
struct WriteTarget {
  int Address = 0;
  std::int32_t RegisterCode = 0;
  double Value = 0;          // the host's value
  double Factor = 1;         // ten to the decimals of a two-byte value
  long long TextValue = 0;   // the framed text protocol's whole number (scaled already)
};

struct DeviceEntry {
  std::string_view Family;
  // The read command without check code; sets ReplyLength, StartRegister,
  // RequestPhase.
  void (*FormatRead)(CMeter& meter, std::string& text);
  void (*AppendCheck)(std::string& text);  // null: the frames carry none
  ReplyVerdict (*CheckReply)(std::string_view reply);
  // The whole write frame; nothing when the value has no frame of this type.
  std::optional<std::string> (*FrameWrite)(const WriteTarget& target);
  bool HexReply;            // binary frames: each reply byte collected as two hex digits
  bool StepsPhase;          // RequestPhase += 1 after each complete reply
  std::size_t DataFrom;     // normalisation: first data character of a read reply
  std::size_t FrameChars;   // characters that are not data; 0 = reply kept as it came
  bool SwapsWordBytes;      // two-byte data arrive high byte first
  TwoByteForm TwoBytes;
  bool AsciiLongForms;      // the Modbus-ASCII four-byte integer and 0x5000 pair forms
  bool DecimalsFromText;    // decimals are the last text value decoded (Type301Decimals)
  bool DecimalsSkipConstants;  // a decimals source must be a register (and the value writable to scale a write)
  std::size_t FunctionAt = 2;  // where a write answer's function code stands (after ":" and the address in ASCII)
};

const DeviceEntry& DeviceEntryOf(int deviceType);

}  // namespace trellan
