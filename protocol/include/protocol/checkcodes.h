// Check codes: CRC-16/MODBUS by the published tables, the two Modbus-ASCII
// LRC forms, the recorder check code, and the QM XOR and additive sums.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/hexframe.h"

namespace protocol {

inline constexpr std::string_view kIllegalCheckCharacterMessage =
    "对不起，数据串中含有非法字符,无法完成校验！";

// One byte of the table-driven CRC's high and low tables, i from 0 to 255.
std::uint8_t GetCrcTableHi(int i);
std::uint8_t GetCrcTableLo(int i);

// CRC-16/MODBUS over raw bytes (register pair starting at FF FF).
std::uint16_t Crc16Modbus(const std::uint8_t* data, std::size_t size);

// Appends the CRC-16/MODBUS of the frame's bytes as two groups, low byte
// first; a blank is put in front of a frame that lacks one.
void AppendCrc16(std::string& frame);
// Whether the frame ends in the two groups that AppendCrc16 appends to the
// text before them; that text must start with its blank and hold a group.
bool EndsInCrc16(std::string_view frame);
// CRC of bytes[0..last] as four hex digits, low byte first.
std::string MakeCrc16Modbus(const Bytes& bytes, int last);

// Modbus-ASCII LRC of a hex-digit text (a ":" anywhere drops the first
// character), as two hex digits.
std::string MakeLrcModbusAscii(std::string_view text);
// The sum of the code-page-936 character codes of a text, modulo 256; a
// ":" anywhere drops the text's first character.
unsigned CharacterCodeSum(std::string_view text);
// Two's complement of that sum.
std::string MakeLrcOfCharacters(std::string_view text);
// Puts a leading blank on the frame and drops a leading " 3A" group.
void MakeCRCWordModBusAscii(std::string& frame);

enum class RecorderCheckStatus { Done, IllegalGroup };
// Two groups "9x 9y" from the low and high nibble of the CRC registers' XOR
// (registers starting at 00). On an illegal group `result` is left as it was
// and the caller shows kIllegalCheckCharacterMessage.
RecorderCheckStatus MakeRecorderCheckCode(std::string& text, std::string& result);

// Typed characters to a complete QM frame "@" + body + XOR code + CR; returns
// the code, empty for a text of fewer than three characters.
std::string MakeQmFrame(std::string& text);

// QM check codes appended to a frame text that starts with the start
// character: XOR (MakeCRCWordQm) or sum modulo 256 (MakeCRCWordQmTwo) of every
// byte after it, as two ASCII hex digits.
void MakeCRCWordQm(std::string& frame);
void MakeCRCWordQmTwo(std::string& frame);
// True when a reply of at least eight bytes carries the right check code in
// the two bytes before its last (terminator) byte.
bool TestCRCWordQm(std::string_view reply);
bool TestCRCWordQmTwo(std::string_view reply);

}  // namespace protocol
