// The one-channel template QMP.Dev, laid out 32 times.
#include <cstdint>
#include <string_view>

#include "catalogue/parameterfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  catalogue::ExpandDeviceTemplate(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
