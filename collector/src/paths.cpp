/*
 * Resolves paths from environment variables with fallbacks. The base directory is TRELLAN_HOME,
 * else the current directory, else "."; a port's device is TRELLAN_<port> when set.
 */
#include "paths.h"

#include <cstdlib>
#include <filesystem>

namespace trellan {

std::string BaseDirectory() {
  if (const char* home = std::getenv("TRELLAN_HOME"); home != nullptr && *home != '\0') return home;
  std::error_code error;
  const auto current = std::filesystem::current_path(error);
  return error ? std::string(".") : current.string();
}

std::string PathInBase(const std::string& relative) {
  return (std::filesystem::path(BaseDirectory()) / relative).string();
}

std::string DevicePathOfPort(const std::string& portName) {
  const std::string variable = "TRELLAN_" + portName;
  if (const char* device = std::getenv(variable.c_str()); device != nullptr && *device != '\0')
    return device;
  int number = 0;
  // "COM3" maps to /dev/ttyS2; a name not starting with COM, or a number below 1, maps to
  // /dev/ttyS0.
  if (portName.rfind("COM", 0) == 0) number = std::atoi(portName.c_str() + 3);
  return "/dev/ttyS" + std::to_string(number > 0 ? number - 1 : 0);
}

}  // namespace trellan
