// CRC-16/MODBUS: reflected polynomial 0xA001, register starting at 0xFFFF,
// computed with the standard's pair of 256-entry tables; on the wire the
// low-order byte goes first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace primitives {

// The standard's "high" and "low" table entries of a byte value.
std::uint8_t Crc16TableHi(std::uint8_t index);
std::uint8_t Crc16TableLo(std::uint8_t index);

// The register pair of the table method, fed one byte at a time.
struct Crc16Registers {
  std::uint8_t first = 0xFF;   // sent first (low-order byte)
  std::uint8_t second = 0xFF;  // sent second (high-order byte)
  void Add(std::uint8_t byte) {
    const std::uint8_t index = byte ^ first;
    first = static_cast<std::uint8_t>(second ^ Crc16TableHi(index));
    second = Crc16TableLo(index);
  }
  std::uint16_t Value() const { return static_cast<std::uint16_t>(first | (second << 8)); }
};

std::uint16_t Crc16Modbus(const std::uint8_t* data, std::size_t size);

}  // namespace primitives
