#include "primitives/crc16.h"

#include <array>

namespace primitives {
namespace {

// T(i): the reflected CRC-16 (polynomial A001, register starting at 0) of
// the single byte i. The standard's high table is its low byte, the low
// table its high byte.
constexpr std::array<std::uint16_t, 256> MakeTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    table[i] = static_cast<std::uint16_t>(crc);
  }
  return table;
}

constexpr auto kTable = MakeTable();

}  // namespace

std::uint8_t Crc16TableHi(std::uint8_t index) { return static_cast<std::uint8_t>(kTable[index] & 0xFF); }
std::uint8_t Crc16TableLo(std::uint8_t index) { return static_cast<std::uint8_t>(kTable[index] >> 8); }

std::uint16_t Crc16Modbus(const std::uint8_t* data, std::size_t size) {
  Crc16Registers crc;
  for (std::size_t i = 0; i < size; ++i) crc.Add(data[i]);
  return crc.Value();
}

}  // namespace primitives
