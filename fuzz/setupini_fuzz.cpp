// Setup.ini, and the connection text made of its values: no value may add
// an attribute of its own.
#include <cstdint>
#include <string_view>

#include "catalogue/database.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  catalogue::SetupLineValue(bytes);
  if (const auto setup = catalogue::ParseSetupIni(bytes)) catalogue::NetworkConnectionText(*setup);
  return 0;
}
