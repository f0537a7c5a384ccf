// Reader of the device list "support/QM.dev" (code page 936): DEVICE name,
// TYPE number, value lines "index name register decimals access low high",
// END. Each device becomes a meter template with its values.
#pragma once

#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "model.h"

namespace trellan {

inline constexpr std::string_view kDeviceListErrorMessage = "Error read QM.DEV file";

struct DeviceLibrary {
  std::vector<std::unique_ptr<CMeter>> Templates;
  bool TypeUnreadable = false;  // a TYPE line without a number ended the reading
};

DeviceLibrary ReadDeviceLibrary(std::istream& in);
// The file in the base directory; a missing file gives no templates.
DeviceLibrary ReadDeviceLibraryFile(const std::string& path);
std::string DeviceLibraryPath();

// ValueFlags of the access letters: S (and anything unknown) constant,
// D read-only group 2, RW writable group 1; all collected.
std::int32_t FlagsOfAccess(const std::string& letters);

}  // namespace trellan
