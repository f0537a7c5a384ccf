// Where the library finds its files and devices on this platform.
//
// The files that sit beside the host program or at the root of drive C
// (the configuration archive "Trellan.cfg", "support/QM.dev",
// "support/QM.ini" and the profile "Trellan.INI") are looked up in the base
// directory: $TRELLAN_HOME when set, else the host's current directory.
// A port "COM<n>" is the device named by $TRELLAN_COM<n> when set (for
// example /dev/ttyUSB0), else /dev/ttyS<n-1>.
#pragma once

#include <string>

namespace trellan {

std::string BaseDirectory();
std::string PathInBase(const std::string& relative);
std::string DevicePathOfPort(const std::string& portName);

}  // namespace trellan
