/*
 * Converts values to and from the instruments' number codings and 16-bit register words. The
 * floats have a sign bit, an exponent-sign bit and a 6-bit exponent over a fraction in [0.5, 1).
 * Normalise finds the exponent, NextFractionByte peels the fraction off a byte at a time, and
 * TruncInRange guards the integer codings against NaN and range.
 */
#include "valuecodes.h"

#include <cmath>

#include "textformat.h"

namespace trellan {
namespace {

// Scales a magnitude into [0.5, 1): e halvings (exponent sign 0) or e
// doublings (exponent sign 0x40). Zero stays zero with e = 0.
struct Normalised {
  double fraction;
  int exponent;
  std::uint8_t exponentSign;
};

// 3.0 halves twice to 0.75, giving e = 2 and sign 0. 0.1 doubles three times to 0.8, giving e = 3
// and sign 0x40.
Normalised Normalise(double a) {
  Normalised n{a, 0, 0};
  if (n.fraction >= 1) {
    while (n.fraction >= 1) {
      n.fraction /= 2;
      ++n.exponent;
    }
  } else if (n.fraction > 0 && n.fraction < 0.5) {
    n.exponentSign = 0x40;
    while (n.fraction < 0.5) {
      n.fraction *= 2;
      ++n.exponent;
    }
  }
  return n;
}

std::uint8_t NextFractionByte(double& a) {
  // Takes the next 8 bits of the fraction and leaves the remainder in a.
  a *= 256;
  const double whole = std::floor(a);
  a -= whole;
  return static_cast<std::uint8_t>(whole);
}

}  // namespace

std::optional<std::uint32_t> EncodeCustomFloat4(double x) {
  if (!std::isfinite(x)) return std::nullopt;
  const std::uint8_t sign = x < 0 ? 0x80 : 0;
  Normalised n = Normalise(std::fabs(x));
  if (n.exponent > 0x3F) return std::nullopt;
  std::uint32_t code = static_cast<std::uint32_t>(n.exponent | n.exponentSign | sign) << 24;
  // 3.0 gives exponent byte 0x02 and fraction bytes C0 00 00: code 0x02C00000.
  for (int shift = 16; shift >= 0; shift -= 8) code |= static_cast<std::uint32_t>(NextFractionByte(n.fraction)) << shift;
  return code;
}

std::optional<std::string> EncodeFloat6(double x) {
  if (!std::isfinite(x)) return std::nullopt;
  std::uint8_t sign = 0;
  if (x < 0) {
    sign = 0x80;
    x = -x;
  }
  Normalised n = Normalise(x);
  if (n.exponent > 0x3F) return std::nullopt;
  std::string digits;
  for (int i = 0; i < 5; ++i) digits += Format("%02X", NextFractionByte(n.fraction));
  int e = n.exponent;
  // A negative exponent is stored as its 6-bit two's complement: 0.1 has e = 3, stored as 0x3D, so
  // byte 0 is 0x7D.
  if (n.exponentSign != 0) e = (-e) & 0x3F;
  return Format("%02X", static_cast<unsigned>((e & 0x3F) | n.exponentSign | sign)) + digits;
}

double DecodeFloat6(const std::uint8_t b[6]) {
  int exponent = b[0] & 0x3F;
  // The inverse: 0x7D gives -(64 - 61) = -3. The 40-bit mantissa 0.8·2^40 times 2^(-3-40) is 0.1.
  if (b[0] & 0x40) exponent = -((64 - exponent) & 0x3F);
  double mantissa = 0;
  for (int i = 1; i <= 5; ++i) mantissa = mantissa * 256 + b[i];
  const double value = std::ldexp(mantissa, exponent - 40);
  return (b[0] & 0x80) ? -value : value;
}

std::optional<std::uint16_t> SignMagnitudeWord(double x) {
  const auto k = TruncInRange(x, -32767, 32767);
  if (!k) return std::nullopt;
  // -5 gives 0x8005.
  return static_cast<std::uint16_t>(*k < 0 ? (-*k | 0x8000) : *k);
}

std::optional<std::uint16_t> TwosComplementWord(double x) {
  const auto k = TruncInRange(x, -32768, 65535);
  if (!k) return std::nullopt;
  // -5 gives 0xFFFB; 40000 stays 40000.
  return static_cast<std::uint16_t>(*k < 0 ? *k + 65536 : *k);
}

std::optional<long long> TruncInRange(double x, long long low, long long high) {
  const double t = std::trunc(x);
  // Both comparisons fail for NaN, so it yields nothing.
  if (!(t >= static_cast<double>(low) && t <= static_cast<double>(high))) return std::nullopt;
  return static_cast<long long>(t);
}

}  // namespace trellan
