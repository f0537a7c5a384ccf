// The delay the user types into the spinner.
#pragma once

#include <string_view>

namespace mainwindow {

// The delay spinner's range in milliseconds.
inline constexpr long long kMinDelayMs = 100;
inline constexpr long long kMaxDelayMs = 30000;

// True when a typed delay is a whole number of milliseconds up to the
// spinner's top: digits only, so that no blank reaches the stored settings.
// Smaller numbers than the spinner's bottom are taken.
bool IsDelayText(std::string_view text);

}  // namespace mainwindow
