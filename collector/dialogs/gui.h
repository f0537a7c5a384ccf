// What the exports need of the library's windows. The windows live on one
// thread for good: the thread of the host's QApplication or, for a host
// without one, the process's main thread, where the library makes its own
// application. Called from any other thread they open nothing.
#pragma once

#include <functional>
#include <string_view>

#include "collector.h"

namespace trellan::gui {

// Why no window can open on the calling thread.
enum class NoWindows {
  kNone,          // one can
  kOtherThread,   // not the windows' thread
  kNoDisplay,     // no application and no display to make one for
  kNoWidgets,     // the host's application has no widgets
  kLeftByUnload,  // an unload on another thread left views in the library's application
};
// Whether and why not the calling thread can show a window (on the windows'
// thread this makes the library's own application when the host has none).
NoWindows WhyNoWindows();
bool CanShowWindows();
// The reason, as told on stderr.
std::string_view NoWindowsText(NoWindows why);
// "Trellan: " and the text, on a line of standard error.
void WriteToStderr(std::string_view text);
// The settings page on a copy of the configuration, modal; 1 when it ended
// with OK, else 0. The caller has checked CanShowWindows.
int ShowConfigPage(ConfigDraft& draft, const std::function<void()>& whileOpen = {});
// The meter's runtime parameter view, modeless; nonzero when it is open.
// The caller holds the collector's lock and found `station` with the meter.
int OpenParamView(Collector& collector, CStation& station, CMeter& meter);
// Running collection stopped: the views open now close, on the windows'
// thread at once, else at that thread's next look (within 100 ms of its
// event loop). A view opened after the stop stays.
void CloseParamViews();
// The settings page changed the configuration (the caller holds the
// collector's lock, on the windows' thread): the views of meters it removed
// close, the others show the changes.
void UpdateParamViews(const Collector& collector);
// Whether the calling thread is the windows' thread.
bool OnGuiThread();
// Called every 100 ms while a modal window of the library runs.
using WhileOpen = std::function<void()>;
// A message box with the library's name as caption; stderr without a display
// or from another thread.
void ShowMessage(std::string_view text, const WhileOpen& whileOpen = {});
// When the library made the application itself, nobody else runs its
// event loop: each export call, once done, delivers the open views' events.
void DeliverViewEvents();
// The library is being unloaded: deletes every window it made, on the
// windows' thread (from another thread it cannot, and says so on stderr,
// for a view as for a settings page or message box still running). Its own
// application stays for the next load.
void CloseWindowsForUnload();

}  // namespace trellan::gui
