/*
 * Appends " V major.minor.revision" to the prefix; 10, 7, 1 gives " V 10.07.01".
 */
#include "versioncaption.h"

#include <cstdio>

namespace mainwindow {

std::string VersionCaption(std::string_view prefix, int major, int minor, int revision) {
  char version[48];
  std::snprintf(version, sizeof version, " V %d.%02d.%02d", major, minor, revision);
  return std::string(prefix) + version;
}

}  // namespace mainwindow
