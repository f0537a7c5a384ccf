// The collector's device list support/QM.dev.
#include <cstdint>
#include <sstream>
#include <string>

#include "devicelibrary.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The size-taking string keeps zero bytes, so all input reaches the reader.
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  // Result ignored: any bytes must just be read through.
  trellan::ReadDeviceLibrary(in);
  return 0;
}
