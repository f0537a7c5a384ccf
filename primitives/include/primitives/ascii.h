// Runs of ASCII bytes in a text, found eight bytes at a time: the files and
// texts the programs convert are mostly ASCII.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace primitives {

// The position of the first byte from `from` on that is not ASCII; the
// size when there is none.
inline std::size_t AsciiRunEnd(std::string_view bytes, std::size_t from) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  while (from + 8 <= bytes.size()) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + from, sizeof word);
    if (word & kHighBits) break;
    from += 8;
  }
  while (from < bytes.size() && static_cast<unsigned char>(bytes[from]) < 0x80) ++from;
  return from;
}

}  // namespace primitives
