// What the exports need of the library's windows. The windows run on the
// host's thread inside the host's QApplication, or one the library makes
// when the host has none.
#pragma once

#include <string_view>

#include "collector.h"

namespace trellan::gui {

// The settings page, modal; 1 when it ended with OK. 0 without a display.
int ShowConfigPage(Collector& collector);
// The meter's runtime parameter view, modeless; nonzero when it is open.
int OpenParamView(Collector& collector, CMeter& meter);
// A message box with the library's name as caption; stderr without a display.
void ShowMessage(std::string_view text);
// When the library made the application itself, nobody else runs its
// event loop: each export call delivers the open views' events.
void DeliverViewEvents();

}  // namespace trellan::gui
