// What the exports need of the library's windows. The windows run on the
// thread of the host's QApplication, or of one the library makes when the
// host has none; called from any other thread, they open nothing.
#pragma once

#include <string_view>

#include "collector.h"

namespace trellan::gui {

// The settings page on a copy of the configuration, modal; 1 when it ended
// with OK. 0 without a display.
int ShowConfigPage(ConfigDraft& draft);
// The meter's runtime parameter view, modeless; nonzero when it is open.
int OpenParamView(Collector& collector, CMeter& meter);
// Closes every open view (collection stopped); from another thread the
// windows' own thread closes them.
void CloseParamViews();
// Whether the calling thread may show the library's windows.
bool OnGuiThread();
// A message box with the library's name as caption; stderr without a display.
void ShowMessage(std::string_view text);
// When the library made the application itself, nobody else runs its
// event loop: each export call, once done, delivers the open views' events.
void DeliverViewEvents();

}  // namespace trellan::gui
