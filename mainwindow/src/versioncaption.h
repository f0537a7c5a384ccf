// The window's caption with the program version.
#pragma once

#include <string>
#include <string_view>

namespace mainwindow {

// "<prefix> V 10.07.01": the major version plain, minor and revision as two
// digits.
std::string VersionCaption(std::string_view prefix, int major, int minor, int revision);

}  // namespace mainwindow
