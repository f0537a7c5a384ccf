// Near misses of a reply's check code: the frame with its check code worked
// out almost as the protocol says, as a slip in a check routine would work it
// out: over one unit too few or too many, without the complement or with one
// too many, a sum where an XOR belongs and the other way round, the bytes in
// the wrong order, or one character of it changed. A random mutation almost
// never spells such a code, so a target tries them itself for every reply
// whose check code holds (each seed among them): a check routine that takes
// any of them changes a value, and the target fails on its first pass.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "ownchecks.h"

namespace nearmisses {

using Frame = ownchecks::Frame;
using Bytes = std::vector<std::uint8_t>;

// A check value of the bytes of a range.
using Rule = unsigned (*)(Frame range);

inline unsigned Xor(Frame r) {
  unsigned x = 0;
  for (std::uint8_t b : r) x ^= b;
  return x;
}
inline unsigned Sum(Frame r) {
  unsigned s = 0;
  for (std::uint8_t b : r) s += b;
  return s & 0xFF;
}
inline unsigned TwosComplementSum(Frame r) { return (0x100 - Sum(r)) & 0xFF; }
inline unsigned OnesComplementSum(Frame r) { return ~Sum(r) & 0xFF; }

// Over the values of hex-digit pairs (a character that is no digit counts 0).
inline unsigned PairValue(Frame r, std::size_t i) {
  const int high = ownchecks::HexDigit(r[i]);
  const int low = i + 1 < r.size() ? ownchecks::HexDigit(r[i + 1]) : -1;
  return static_cast<unsigned>((high < 0 ? 0 : high) * 16 + (low < 0 ? 0 : low));
}
inline unsigned PairSum(Frame r) {
  unsigned s = 0;
  for (std::size_t i = 0; i < r.size(); i += 2) s += PairValue(r, i);
  return s & 0xFF;
}
inline unsigned PairLrc(Frame r) { return (0x100 - PairSum(r)) & 0xFF; }
inline unsigned PairOnesComplement(Frame r) { return ~PairSum(r) & 0xFF; }
inline unsigned PairXor(Frame r) {
  unsigned x = 0;
  for (std::size_t i = 0; i < r.size(); i += 2) x ^= PairValue(r, i);
  return x;
}
// The ":" in front of the pairs taken into the LRC: its code 3A added to
// the sum; or the pairs read from the ":" on, either as the leading hex
// digits of each pair (the ":" and the first digit worth 0, a last lone
// digit worth itself; as many pairs as half the characters, halves to even)
// or as digits where a character that is none counts 0 (the ":" and the
// first digit worth that digit, a last lone digit left out).
inline unsigned PairLrcWithColonCode(Frame r) { return (0x100 - ((PairSum(r) + ':') & 0xFF)) & 0xFF; }
inline unsigned LeadingDigitsValue(Frame t, std::size_t i) {
  unsigned value = 0;
  for (std::size_t k = i; k < i + 2 && k < t.size(); ++k) {
    const int digit = ownchecks::HexDigit(t[k]);
    if (digit < 0) break;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return value;
}
inline unsigned PairLrcFromTheColon(Frame r) {
  Bytes text{':'};
  text.insert(text.end(), r.begin(), r.end());
  std::size_t pairs = text.size() / 2;
  if (text.size() % 2 == 1 && pairs % 2 == 1) ++pairs;
  unsigned sum = 0;
  for (std::size_t k = 0; k < pairs; ++k) sum += LeadingDigitsValue(Frame(text), 2 * k);
  return (0x100 - (sum & 0xFF)) & 0xFF;
}
inline unsigned PairLrcFromTheColonLastLeftOut(Frame r) {
  Bytes text{':'};
  text.insert(text.end(), r.begin(), r.end());
  if (text.size() % 2 == 1) text.pop_back();
  return PairLrc(Frame(text));
}

// CRC-16/MODBUS as sent: low byte first. The near misses: the register
// starting elsewhere (0000: CRC-16/ARC; 00FF or FF00: one byte of the
// table method's register pair left at 0), a final XOR of FFFF (CRC-16/USB),
// the polynomial 8005 in the right-shifting loop unreflected, the same
// polynomial shifted left (CRC-16/CMS), the standard's two tables swapped,
// and the bytes high first.
inline unsigned Crc16From(std::uint16_t start, Frame r) {
  std::uint16_t crc = start;
  for (std::uint8_t b : r) crc = ownchecks::CrcAdd(crc, b);
  return crc;
}
inline unsigned Crc16(Frame r) { return ownchecks::Crc16(r); }
inline unsigned Crc16FromZero(Frame r) { return Crc16From(0x0000, r); }
inline unsigned Crc16From00FF(Frame r) { return Crc16From(0x00FF, r); }
inline unsigned Crc16FromFF00(Frame r) { return Crc16From(0xFF00, r); }
inline unsigned Crc16Usb(Frame r) { return Crc16(r) ^ 0xFFFF; }
inline unsigned Crc16Unreflected8005(Frame r) {
  std::uint16_t crc = 0xFFFF;
  for (std::uint8_t b : r) {
    crc ^= b;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0x8005) : crc >> 1;
  }
  return crc;
}
inline unsigned Crc16Cms(Frame r) {
  std::uint16_t crc = 0xFFFF;
  for (std::uint8_t b : r) {
    crc ^= static_cast<std::uint16_t>(b << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x8005) : static_cast<std::uint16_t>(crc << 1);
  }
  return crc;
}
// The table method: the byte XOR the register's low byte picks T(i), the
// CRC of the one byte i from 0; the standard's "high" table is T's low
// byte and goes into the new low byte. Swapped: T's high byte goes there.
inline unsigned Crc16TablesSwapped(Frame r) {
  unsigned first = 0xFF;
  unsigned second = 0xFF;
  for (std::uint8_t b : r) {
    const std::uint16_t t = ownchecks::CrcAdd(0, static_cast<std::uint8_t>(b ^ first));
    first = second ^ (t >> 8);
    second = t & 0xFF;
  }
  return first | (second << 8);
}
inline unsigned Crc16HighFirst(Frame r) {
  const unsigned crc = Crc16(r);
  return ((crc & 0xFF) << 8) | (crc >> 8);
}

// The BCD flow meter's two check bytes: the sum, then the XOR; swapped, or
// one of them in both places.
inline unsigned SumThenXor(Frame r) { return Sum(r) | (Xor(r) << 8); }
inline unsigned XorThenSum(Frame r) { return Xor(r) | (Sum(r) << 8); }
inline unsigned SumTwice(Frame r) { return Sum(r) | (Sum(r) << 8); }
inline unsigned XorTwice(Frame r) { return Xor(r) | (Xor(r) << 8); }

// How a check value stands in the frame.
enum class Form {
  HexDigits,  // one byte as two upper-case hex digits
  TwoBytes,   // two bytes, low byte first
};

// One check code of a frame: `rule` over [from, to), written in `form` at
// `at`; the range is made of units of `unit` bytes (2 for hex-digit pairs).
struct Check {
  std::size_t from = 0;
  std::size_t to = 0;
  std::size_t at = 0;
  std::size_t unit = 1;
  Form form = Form::HexDigits;
  Rule rule = nullptr;
  std::vector<Rule> slips;  // the rules a slip would use instead
};

inline constexpr std::size_t kCheckSize = 2;  // both forms take two bytes

inline void Write(Bytes& f, std::size_t at, Form form, unsigned value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  if (form == Form::HexDigits) {
    f[at] = static_cast<std::uint8_t>(kDigits[(value >> 4) & 0xF]);
    f[at + 1] = static_cast<std::uint8_t>(kDigits[value & 0xF]);
  } else {
    f[at] = static_cast<std::uint8_t>(value & 0xFF);
    f[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
  }
}

inline Frame Range(const Bytes& f, std::size_t from, std::size_t to) { return Frame(f).subspan(from, to - from); }

// The check written over the range running one unit on, into the check code
// itself: a value whose first unit, put in place, gives itself back. None
// when no value does.
inline std::optional<Bytes> IntoTheCheck(const Bytes& f, const Check& c) {
  // The first unit: a byte, or a pair of digits; 256 values either way.
  for (unsigned v = 0; v < 256; ++v) {
    Bytes copy = f;
    if (c.unit == 1) copy[c.at] = static_cast<std::uint8_t>(v);
    else Write(copy, c.at, Form::HexDigits, v);
    const unsigned value = c.rule(Range(copy, c.from, c.to + c.unit));
    Bytes written = copy;
    Write(written, c.at, c.form, value);
    if (std::equal(written.begin() + static_cast<std::ptrdiff_t>(c.at),
                   written.begin() + static_cast<std::ptrdiff_t>(c.at + c.unit),
                   copy.begin() + static_cast<std::ptrdiff_t>(c.at)))
      return written;
  }
  return std::nullopt;
}

// Every near miss of the check of `f` that `holds` (the target's own reading
// of the frame) finds wrong; each differs from `f` in its check code alone.
inline std::vector<Bytes> Of(Frame frame, const Check& c, const std::function<bool(Frame)>& holds) {
  const Bytes f(frame.begin(), frame.end());
  std::vector<Bytes> misses;
  const auto add = [&](std::optional<Bytes> miss) {
    if (miss && *miss != f && !holds(Frame(*miss))) misses.push_back(std::move(*miss));
  };
  const auto over = [&](Rule rule, std::size_t from, std::size_t to) {
    Bytes miss = f;
    Write(miss, c.at, c.form, rule(Range(f, from, to)));
    return std::optional<Bytes>(std::move(miss));
  };
  if (c.to >= c.from + 2 * c.unit) {
    add(over(c.rule, c.from, c.to - c.unit));  // one unit short at the end
    add(over(c.rule, c.from + c.unit, c.to));  // one unit short at the start
  }
  if (c.from >= c.unit) add(over(c.rule, c.from - c.unit, c.to));  // one unit long at the start
  if (c.to == c.at) add(IntoTheCheck(f, c));                       // one unit long at the end
  for (Rule slip : c.slips) add(over(slip, c.from, c.to));
  for (std::size_t k = 0; k < kCheckSize; ++k) {
    Bytes miss = f;
    std::uint8_t& b = miss[c.at + k];
    b = ownchecks::HexDigit(b) >= 0 ? (b == '0' ? '1' : '0') : static_cast<std::uint8_t>(b ^ 0x01);
    add(std::move(miss));
  }
  return misses;
}

// --- the checks of the protocols, for a frame at [begin, end) of a stream -------------

// QM: "@", characters, their XOR (or sum) as two digits, then `tail` bytes.
inline Check QmCheck(std::size_t begin, std::size_t end, std::size_t tail, ownchecks::QmSum kind) {
  Check c;
  c.from = begin + 1;
  c.at = c.to = end - tail - kCheckSize;
  c.form = Form::HexDigits;
  if (kind == ownchecks::QmSum::Xor) {
    c.rule = Xor;
    c.slips = {Sum, TwosComplementSum};
  } else {
    c.rule = Sum;
    c.slips = {Xor, TwosComplementSum, OnesComplementSum};
  }
  return c;
}

// Modbus-ASCII: the LRC of the hex pairs from `from` up to the check, then
// CR LF.
inline Check AsciiLrcCheck(std::size_t from, std::size_t end) {
  Check c;
  c.from = from;
  c.at = c.to = end - 2 - kCheckSize;
  c.unit = 2;
  c.form = Form::HexDigits;
  c.rule = PairLrc;
  c.slips = {PairSum,      PairOnesComplement,          PairXor, TwosComplementSum, PairLrcWithColonCode,
             PairLrcFromTheColon, PairLrcFromTheColonLastLeftOut};
  return c;
}

// The customised Modbus-ASCII form: the sum of the characters from `from`
// up to the check (or its two's complement), then two end characters.
inline Check CharacterSumCheck(std::size_t from, std::size_t end, bool twosComplement) {
  Check c;
  c.from = from;
  c.at = c.to = end - 2 - kCheckSize;
  c.form = Form::HexDigits;
  c.rule = twosComplement ? TwosComplementSum : Sum;
  c.slips = {twosComplement ? Sum : TwosComplementSum, OnesComplementSum, PairLrc, Xor};
  return c;
}

// Modbus-RTU: the CRC of everything in front of it, low byte first.
inline Check RtuCheck(std::size_t begin, std::size_t end) {
  Check c;
  c.from = begin;
  c.at = c.to = end - kCheckSize;
  c.form = Form::TwoBytes;
  c.rule = Crc16;
  c.slips = {Crc16FromZero, Crc16From00FF,      Crc16FromFF00,      Crc16Usb,
             Crc16Unreflected8005, Crc16Cms, Crc16TablesSwapped, Crc16HighFirst};
  return c;
}

// The BCD flow meter: bytes 35 to 58, then their sum and their XOR.
inline Check Hvt512cCheck() {
  Check c;
  c.from = 34;
  c.at = c.to = 58;
  c.form = Form::TwoBytes;
  c.rule = SumThenXor;
  c.slips = {XorThenSum, SumTwice, XorTwice};
  return c;
}

// --- the check of a whole reply, by the reading of ownchecks.h that holds -------------

inline std::optional<Check> QmReplyCheck(Frame f, ownchecks::QmSum kind, bool zerosBeforeEnd) {
  if (ownchecks::QmCheckHolds(f, kind, 1)) return QmCheck(0, f.size(), 1, kind);
  if (ownchecks::QmReplyHolds(f, kind, zerosBeforeEnd)) return QmCheck(0, f.size(), 3, kind);
  return std::nullopt;
}

inline std::optional<Check> AsciiLrcReplyCheck(Frame f) {
  for (std::size_t from : {1, 0})
    if (ownchecks::AsciiLrcFrom(f, from)) return AsciiLrcCheck(from, f.size());
  return std::nullopt;  // only the program's lenient reading holds
}

inline std::optional<Check> CharacterSumReplyCheck(Frame f, bool twosComplement) {
  for (std::size_t from : {1, 0})
    if (ownchecks::CharacterSumFrom(f, from, twosComplement)) return CharacterSumCheck(from, f.size(), twosComplement);
  return std::nullopt;
}

inline std::optional<Check> RtuReplyCheck(Frame f) {
  if (ownchecks::RtuCrcHolds(f)) return RtuCheck(0, f.size());
  return std::nullopt;
}

inline std::optional<Check> Hvt512cReplyCheck(Frame f) {
  if (ownchecks::Hvt512cHolds(f)) return Hvt512cCheck();
  return std::nullopt;
}

// OKTAV: the reply's check word written as slips of the rule would give it
// (the command byte left out, the address left out, the address byte with
// its 128, the parameter code not shifted, the value word read high byte
// first), the word high byte first, and each of its bytes changed. None
// when the request gives no rule.
inline std::vector<Bytes> OktavMisses(Frame request, Frame reply, const std::function<bool(Frame)>& holds) {
  const auto parts = ownchecks::OktavParts(request, reply);
  if (!parts) return {};
  const auto& [address, command, parameter, value] = *parts;
  const unsigned valueHighFirst = ((value & 0xFF) << 8) | (value >> 8);
  const Bytes f(reply.begin(), reply.end());
  std::vector<Bytes> misses;
  const auto add = [&](Bytes miss) {
    if (miss != f && !holds(Frame(miss))) misses.push_back(std::move(miss));
  };
  const auto word = [&](unsigned w) {
    Bytes miss = f;
    Write(miss, ownchecks::kOktavWordAt, Form::TwoBytes, w & 0xFFFF);
    return miss;
  };
  add(word(address + 256 * parameter + value));
  add(word(256 * parameter + value + command));
  add(word(address + 128 + 256 * parameter + value + command));
  add(word(address + parameter + value + command));
  add(word(address + 256 * parameter + valueHighFirst + command));
  Bytes swapped = f;
  std::swap(swapped[ownchecks::kOktavWordAt], swapped[ownchecks::kOktavWordAt + 1]);
  add(std::move(swapped));
  for (std::size_t k = 0; k < kCheckSize; ++k) {
    Bytes miss = f;
    miss[ownchecks::kOktavWordAt + k] ^= 0x01;
    add(std::move(miss));
  }
  return misses;
}

}  // namespace nearmisses
