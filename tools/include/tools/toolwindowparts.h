// Pieces the tools windows share: message boxes over the window, and the
// status bar whose panel 2 shows the clock.
#pragma once

#include <memory>

#include "tools/datatools_logic.h"

class QStatusBar;
class QWidget;

namespace tools {

// The given messages, or message boxes over `owner` kept in `own`.
ToolMessages& MessagesFor(ToolMessages* given, std::unique_ptr<ToolMessages>& own, QWidget& owner);

// A status bar for `owner` whose panel 2 shows the local date and time
// ("YYYY-MM-DD  HH:MM:SS"), set now and then every second by a timer of
// `owner` (Timer1).
QStatusBar* ClockStatusBar(QWidget& owner);

}  // namespace tools
