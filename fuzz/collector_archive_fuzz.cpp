// The collector's configuration archive Trellan.cfg as read back: any bytes
// either load or are refused, and what loads stores again and loads the same.
#include <cstdint>
#include <string_view>

#include "archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  trellan::StationList stations;
  const bool loaded = trellan::LoadConfiguration(std::string_view(reinterpret_cast<const char*>(data), size), stations);
  if (loaded) {
    const std::string stored = trellan::StoreConfiguration(stations);
    trellan::StationList again;
    if (!trellan::LoadConfiguration(stored, again) || trellan::StoreConfiguration(again) != stored)
      __builtin_trap();
  }
  return 0;
}
