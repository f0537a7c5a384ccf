/*
 * Check codes for the frame formats: the QM XOR and additive codes, the Modbus CRC-16 appended as
 * groups or as hex pairs, the Modbus ASCII LRC, a character-sum LRC, a recorder code and the "@"
 * QM frame. Frame text holds byte k as a blank and two hex digits at 3k, so byte k's digits sit at
 * 3k+1; routines taking frame text first make sure of the leading blank.
 */
#include "protocol/checkcodes.h"

#include <array>

#include "primitives/crc16.h"
#include "protocol/codepage.h"

namespace protocol {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";


// The value of the leading hex digits of the (at most) two characters at
// `pos`; 0 when there are none. The check-code routines read pairs this way
// and never refuse one.
int LeadingHexPair(std::string_view text, std::size_t pos) {
  int value = 0;
  for (std::size_t i = pos; i < pos + 2 && i < text.size(); ++i) {
    const int digit = HexDigitValue(text[i]);
    // Reading stops at the first non-hex character: "3G" reads 3 and "G3" reads 0.
    if (digit < 0) break;
    value = value * 16 + digit;
  }
  return value;
}

std::string TwoDigits(unsigned value) {
  return {kHexDigits[(value >> 4) & 0x0F], kHexDigits[value & 0x0F]};
}

using CrcRegisters = primitives::Crc16Registers;

void EnsureLeadingBlank(std::string& frame) {
  if (frame.empty() || frame.front() != ' ') frame.insert(frame.begin(), ' ');
}

void AppendQmCheck(std::string& frame, bool additive) {
  EnsureLeadingBlank(frame);
  // The code starts from byte 1 and folds in every later group, so byte 0 is left out: " 40 30 31"
  // gives 0x30 ^ 0x31 = 0x01.
  unsigned c = static_cast<unsigned>(LeadingHexPair(frame, 4));
  for (std::size_t pos = 7; pos < frame.size(); pos += 3) {
    const auto byte = static_cast<unsigned>(LeadingHexPair(frame, pos));
    c = additive ? (c + byte) & 0xFF : c ^ byte;
  }
  // Each hex digit of the code goes out as its character's byte, so code 01 appends " 30 31".
  for (char digit : TwoDigits(c)) frame += HexGroup(static_cast<std::uint8_t>(digit));
}

bool TestQmCheck(std::string_view reply, bool additive) {
  // The last nine characters are the two code groups and the end group; the body is checked again
  // and compared with all but the end group, so the end byte's value is never tested.
  if (reply.size() <= 22) return false;
  std::string body(reply.substr(0, reply.size() - 9));
  AppendQmCheck(body, additive);
  return body == reply.substr(0, reply.size() - 3);
}

// The CRC-16 of a frame text that starts with its blank, group by group.
CrcRegisters Crc16OfGroups(std::string_view frame) {
  // Both registers start at 0xFF, and the frame's leading blank keeps each group's digits at p+1
  // and p+2.
  CrcRegisters crc{0xFF, 0xFF};
  for (std::size_t p = 0; p < frame.size(); p += 3) {
    // A whole group of two digits, as every good frame has, is read at once.
    const int hi = p + 2 < frame.size() ? HexDigitValue(frame[p + 1]) : -1;
    const int lo = hi >= 0 ? HexDigitValue(frame[p + 2]) : -1;
    // A short or broken group falls back to its leading hex digits, so a final lone digit is read
    // alone.
    crc.Add(static_cast<std::uint8_t>(lo >= 0 ? hi * 16 + lo : LeadingHexPair(frame, p + 1)));
  }
  return crc;
}

}  // namespace

std::uint8_t GetCrcTableHi(int i) { return primitives::Crc16TableHi(static_cast<std::uint8_t>(i & 0xFF)); }

std::uint8_t GetCrcTableLo(int i) { return primitives::Crc16TableLo(static_cast<std::uint8_t>(i & 0xFF)); }

std::uint16_t Crc16Modbus(const std::uint8_t* data, std::size_t size) {
  return primitives::Crc16Modbus(data, size);
}

void AppendCrc16(std::string& frame) {
  EnsureLeadingBlank(frame);
  const CrcRegisters crc = Crc16OfGroups(frame);
  AppendHexGroup(frame, crc.first);
  AppendHexGroup(frame, crc.second);
}

bool EndsInCrc16(std::string_view frame) {
  if (frame.size() < 6) return false;
  const std::string_view body = frame.substr(0, frame.size() - 6);
  // AppendCrc16 would put a blank in front of a text without one, which then
  // is no longer this frame's start.
  if (body.empty() || body.front() != ' ') return false;
  const CrcRegisters crc = Crc16OfGroups(body);
  // The groups are matched as uppercase digits, so a frame whose CRC is written in lowercase does
  // not match.
  const char groups[6] = {' ', kHexDigits[crc.first >> 4], kHexDigits[crc.first & 0x0F],
                          ' ', kHexDigits[crc.second >> 4], kHexDigits[crc.second & 0x0F]};
  return frame.substr(body.size()) == std::string_view(groups, sizeof groups);
}

std::string MakeCrc16Modbus(const Bytes& bytes, int last) {
  // `last` is the index of the last byte taken: negative takes none, and an index past the end is
  // cut to the size.
  const std::size_t count =
      last < 0 ? 0 : std::min(bytes.size(), static_cast<std::size_t>(last) + 1);
  const std::uint16_t crc = Crc16Modbus(bytes.data(), count);
  // Low byte first: CRC 0x1234 gives "3412".
  return TwoDigits(crc & 0xFF) + TwoDigits(crc >> 8);
}

std::string MakeLrcModbusAscii(std::string_view text) {
  // Any ':' in the text drops the first character, whatever that is.
  if (text.find(':') != std::string_view::npos) text.remove_prefix(1);
  // Half the length rounded half to even: 5 characters give 2 pairs, 7 give 4.
  std::size_t pairs = text.size() / 2;
  if (text.size() % 2 == 1 && pairs % 2 == 1) ++pairs;
  unsigned sum = 0;
  for (std::size_t k = 0; k < pairs; ++k) sum += static_cast<unsigned>(LeadingHexPair(text, 2 * k));
  // Two's complement of the sum: pairs summing to 0x1F4 leave 0xF4 and give "0C".
  return TwoDigits((256 - sum % 256) % 256);
}

unsigned CharacterCodeSum(std::string_view text) {
  if (text.find(':') != std::string_view::npos) text.remove_prefix(1);
  unsigned sum = 0;
  for (char c : codepage::FromUtf8(text)) sum += static_cast<unsigned char>(c);
  return sum % 256;
}

std::string MakeLrcOfCharacters(std::string_view text) {
  // Inverting and adding one negates the sum: 0x41 gives "BF".
  return TwoDigits(((CharacterCodeSum(text) ^ 0xFF) + 1) % 256);
}

void MakeCRCWordModBusAscii(std::string& frame) {
  EnsureLeadingBlank(frame);
  // Removing a leading ':' group leaves the text starting at the next group's blank.
  if (frame.rfind(" 3A", 0) == 0) frame.erase(0, 3);
}

RecorderCheckStatus MakeRecorderCheckCode(std::string& text, std::string& result) {
  // Only a text starting with a hex digit gets the blank; any other start is read as it stands.
  if (!text.empty() && HexDigitValue(text.front()) >= 0) text.insert(text.begin(), ' ');
  CrcRegisters crc{0x00, 0x00};
  for (std::size_t p = 0; p < text.size(); p += 3) {
    const int byte = FrameByteAt(text, p / 3);
    // A group that does not read as a byte stops the code and leaves `result` untouched.
    if (byte < 0) return RecorderCheckStatus::IllegalGroup;
    crc.Add(static_cast<std::uint8_t>(byte));
  }
  const unsigned c = crc.first ^ crc.second;
  // Each nibble of the folded registers goes out under 0x90: c = 0x5A gives "9A 95".
  result = TwoDigits(0x90 | (c & 0x0F)) + " " + TwoDigits(0x90 | (c >> 4));
  return RecorderCheckStatus::Done;
}

std::string MakeQmFrame(std::string& text) {
  // A text shorter than three characters is left unchanged and gives an empty code.
  if (text.size() < 3) return {};
  std::string body = text.substr(1);
  unsigned x = 0;
  // The XOR runs over the code-page bytes of everything after the first character: body "AB" gives
  // 0x41 ^ 0x42 = 03 and the text "@AB03\r".
  for (char c : codepage::FromUtf8(body)) x ^= static_cast<unsigned char>(c);
  const std::string code = TwoDigits(x);
  text = "@" + body + code + "\r";
  return code;
}

void MakeCRCWordQm(std::string& frame) { AppendQmCheck(frame, false); }
void MakeCRCWordQmTwo(std::string& frame) { AppendQmCheck(frame, true); }
bool TestCRCWordQm(std::string_view reply) { return TestQmCheck(reply, false); }
bool TestCRCWordQmTwo(std::string_view reply) { return TestQmCheck(reply, true); }

}  // namespace protocol
