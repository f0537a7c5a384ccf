// The flow-meter edition's device library QM.Dev.
#include <array>
#include <cstdint>
#include <string_view>

#include "flowedition/flowcatalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::array<catalogue::ReplacementPair, 2> replacements = {{{"ＸＭＴ", "XMT"}, {"-", "/"}}};
  flowedition::ParseDeviceLibrary(std::string_view(reinterpret_cast<const char*>(data), size), replacements);
  return 0;
}
