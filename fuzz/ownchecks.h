// Check codes of reply frames, written here from the protocols' own rules and
// kept apart from the code under test, so that a target can tell on its own
// whether a reply's check code holds. Each test is lenient where a sound
// reading of the frame allows more than one form (upper- or lower-case check
// digits, a frame with or without its start character): a reply that fails
// every reading is one whose check fails, whatever the code under test says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace ownchecks {

using Frame = std::span<const std::uint8_t>;

inline int HexDigit(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Two characters that spell `value` in hex, in either case.
inline bool SpellsByte(std::uint8_t high, std::uint8_t low, unsigned value) {
  return HexDigit(high) == static_cast<int>((value >> 4) & 0xF) && HexDigit(low) == static_cast<int>(value & 0xF);
}

// CRC-16/MODBUS bit by bit: register FF FF, each byte XORed into the low
// byte, eight shifts right with the reflected polynomial A001 after a one.
inline std::uint16_t CrcAdd(std::uint16_t crc, std::uint8_t b) {
  crc ^= b;
  for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  return crc;
}
inline std::uint16_t Crc16(Frame bytes) {
  std::uint16_t crc = 0xFFFF;
  for (std::uint8_t b : bytes) crc = CrcAdd(crc, b);
  return crc;
}

// Modbus-RTU: the last two bytes are the CRC of all before them, low byte
// first.
inline bool RtuCrcHolds(Frame f) {
  if (f.size() < 3) return false;
  const std::uint16_t crc = Crc16(f.first(f.size() - 2));
  return f[f.size() - 2] == (crc & 0xFF) && f[f.size() - 1] == (crc >> 8);
}

enum class QmSum { Xor, Add };

// QM: the two characters in front of the last `tail` bytes are the XOR (or
// the sum modulo 256) of every byte after the first, up to them.
inline bool QmCheckHolds(Frame f, QmSum kind, std::size_t tail) {
  if (f.size() < 3 + tail) return false;
  const std::size_t at = f.size() - tail - 2;
  unsigned c = 0;
  for (std::size_t i = 1; i < at; ++i) c = kind == QmSum::Xor ? (c ^ f[i]) : (c + f[i]) & 0xFF;
  return SpellsByte(f[at], f[at + 1], c);
}

// A QM reply: check code and terminator; code 13 also "00" between them.
inline bool QmReplyHolds(Frame f, QmSum kind, bool zerosBeforeEnd) {
  if (QmCheckHolds(f, kind, 1)) return true;
  return zerosBeforeEnd && f.size() >= 3 && f[f.size() - 3] == '0' && f[f.size() - 2] == '0' &&
         QmCheckHolds(f, kind, 3);
}

// Modbus-ASCII: ":" (or nothing), pairs of hex digits, the LRC of their
// byte values (two's complement of the sum), then two end characters (CR LF;
// what ends a reply is not the check code's business).
inline bool AsciiLrcFrom(Frame f, std::size_t first) {
  if (f.size() < first + 4) return false;
  const std::size_t at = f.size() - 4;
  if ((at - first) % 2 != 0) return false;
  unsigned sum = 0;
  for (std::size_t i = first; i < at; i += 2) {
    const int high = HexDigit(f[i]);
    const int low = HexDigit(f[i + 1]);
    if (high < 0 || low < 0) return false;
    sum += static_cast<unsigned>(high * 16 + low);
  }
  return SpellsByte(f[at], f[at + 1], (0x100 - (sum & 0xFF)) & 0xFF);
}
// The program's own reading of the same LRC, which takes any characters:
// after dropping the first character of a text that holds a ":", half the
// length (halves to even) pairs, each worth its leading hex digits (0 with
// none), a last lone character worth its own digit.
inline bool LenientLrcHolds(Frame f) {
  if (f.size() < 4) return false;
  Frame text = f.first(f.size() - 4);
  for (std::uint8_t c : text)
    if (c == ':') {
      text = text.subspan(1);
      break;
    }
  const std::size_t half = text.size() / 2;
  const std::size_t pairs = half + ((text.size() % 2 == 1 && half % 2 == 1) ? 1 : 0);
  unsigned sum = 0;
  for (std::size_t k = 0; k < pairs; ++k) {
    const int high = HexDigit(text[2 * k]);
    if (high < 0) continue;
    const int low = 2 * k + 1 < text.size() ? HexDigit(text[2 * k + 1]) : -1;
    sum += static_cast<unsigned>(low < 0 ? high : high * 16 + low);
  }
  const std::size_t at = f.size() - 4;
  return SpellsByte(f[at], f[at + 1], (0x100 - (sum & 0xFF)) & 0xFF);
}

inline bool AsciiLrcHolds(Frame f) { return AsciiLrcFrom(f, 1) || AsciiLrcFrom(f, 0) || LenientLrcHolds(f); }

// The customised Modbus-ASCII form: the check is made of the character codes
// of everything between ":" and the check, either their sum modulo 256
// (`twosComplement` false) or its two's complement; then two end characters.
inline bool CharacterSumFrom(Frame f, std::size_t first, bool twosComplement) {
  if (f.size() < first + 4) return false;
  const std::size_t at = f.size() - 4;
  unsigned sum = 0;
  for (std::size_t i = first; i < at; ++i) sum += f[i];
  sum &= 0xFF;
  return SpellsByte(f[at], f[at + 1], twosComplement ? (0x100 - sum) & 0xFF : sum);
}
inline bool CharacterSumHolds(Frame f, bool twosComplement) {
  return CharacterSumFrom(f, 1, twosComplement) || CharacterSumFrom(f, 0, twosComplement);
}

// The BCD flow meter's reply: 24 data bytes from byte 35, then their sum
// modulo 256 and their XOR.
inline bool Hvt512cHolds(Frame f) {
  if (f.size() < 60) return false;
  unsigned sum = 0;
  unsigned x = 0;
  for (std::size_t i = 34; i < 58; ++i) {
    sum += f[i];
    x ^= f[i];
  }
  return f[58] == (sum & 0xFF) && f[59] == x;
}

// OKTAV: a reply's bytes 9-10 are, low byte first, the sum modulo 65536 of
// the meter address, 256 times the parameter code, the reply's value word
// (bytes 7-8, low byte first) and the command byte, taken from the request
// answered: its first byte less 128, its fourth byte and its third byte.
inline constexpr std::size_t kOktavWordAt = 8;
struct OktavTerms {
  unsigned address, command, parameter, value;
};
inline std::optional<OktavTerms> OktavParts(Frame request, Frame reply) {
  if (request.size() < 4 || request[0] < 128 || reply.size() < kOktavWordAt + 2) return std::nullopt;
  return OktavTerms{request[0] - 128u, request[2], request[3], reply[6] | (static_cast<unsigned>(reply[7]) << 8)};
}
inline bool OktavHolds(Frame request, Frame reply) {
  const auto t = OktavParts(request, reply);
  if (!t) return false;
  const unsigned word = (t->address + 256 * t->parameter + t->value + t->command) & 0xFFFF;
  return reply[kOktavWordAt] == (word & 0xFF) && reply[kOktavWordAt + 1] == (word >> 8);
}

// Where a stream of received bytes holds a whole frame whose check code
// holds, [begin, end): what a line delivers may carry noise around the
// reply, and a reply is judged on what arrived so far.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// A Modbus-RTU frame of at least three bytes.
inline std::optional<Span> FindRtuFrame(Frame s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t j = i; j + 1 < s.size(); ++j) {
      if (j > i && s[j] == (crc & 0xFF) && s[j + 1] == (crc >> 8)) return Span{i, j + 2};
      crc = CrcAdd(crc, s[j]);
    }
  }
  return std::nullopt;
}

// "@", then characters whose XOR the two check characters spell, then CR
// or LF.
inline std::optional<Span> FindQmFrame(Frame s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '@') continue;
    unsigned x = 0;
    for (std::size_t j = i + 1; j + 2 < s.size(); ++j) {
      if ((s[j + 2] == '\r' || s[j + 2] == '\n') && SpellsByte(s[j], s[j + 1], x)) return Span{i, j + 3};
      x ^= s[j];
    }
  }
  return std::nullopt;
}

// ":", pairs of hex digits, their LRC, CR LF.
inline std::optional<Span> FindAsciiFrame(Frame s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != ':') continue;
    unsigned sum = 0;
    for (std::size_t j = i + 1; j + 3 < s.size(); j += 2) {
      if (s[j + 2] == '\r' && s[j + 3] == '\n' && SpellsByte(s[j], s[j + 1], (0x100 - (sum & 0xFF)) & 0xFF))
        return Span{i, j + 4};
      const int high = HexDigit(s[j]);
      const int low = HexDigit(s[j + 1]);
      if (high < 0 || low < 0) break;
      sum += static_cast<unsigned>(high * 16 + low);
    }
  }
  return std::nullopt;
}

}  // namespace ownchecks
