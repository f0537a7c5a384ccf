// Number codings of the instruments, free of any frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace trellan {

// The instruments' four-byte float: byte 0 = sign (0x80) | exponent sign
// (0x40) | exponent (6 bits), bytes 1-3 a fraction of 2^24. Nothing when the
// value is not finite or its exponent needs more than 6 bits.
std::optional<std::uint32_t> EncodeCustomFloat4(double x);

// The six-byte float: like the four-byte one with a 40-bit fraction and a
// negative exponent stored as two's complement. Twelve upper-case digits;
// nothing when the value is not finite or its exponent needs more than 6 bits.
std::optional<std::string> EncodeFloat6(double x);
double DecodeFloat6(const std::uint8_t bytes[6]);

// A register word of trunc(x): bit 15 the sign and the magnitude up to
// 32767, or the 16-bit two's complement of -32768 to 65535.
std::optional<std::uint16_t> SignMagnitudeWord(double x);
std::optional<std::uint16_t> TwosComplementWord(double x);

// trunc(x) when it lies in [low, high], else nothing (NaN included).
std::optional<long long> TruncInRange(double x, long long low, long long high);

}  // namespace trellan
