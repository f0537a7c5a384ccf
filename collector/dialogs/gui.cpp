#include "gui.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "dialogs.h"
#include "gbk.h"

namespace trellan::gui {
namespace {

struct OpenView {
  QPointer<ParamView> view;
  const CStation* station;
  std::uint64_t stopsBefore;  // stops of running collection before it opened
};

// The application the windows run in, and the views open in it by meter.
// Only the windows' thread touches it.
struct GuiHost {
  bool ownApplication = false;
  bool delivering = false;
  std::map<const CMeter*, OpenView> views;
  // Every view made and not yet deleted, open or closing (a closed view is
  // deleted at the next pass of the event loop): an unload deletes them.
  std::vector<QPointer<ParamView>> made;
  // Settings pages and message boxes running their modal loops.
  int modalRunning = 0;
};

// As often as a view refreshes.
constexpr int kStopWatchMs = 100;

// Properties of the application the library makes for a host without one;
// it outlives an unload, and the next load of the library finds it by them.
constexpr char kOwnApplicationMark[] = "trellanOwnApplication";
// Set when an unload could not close the views it left in the application.
constexpr char kLeftViewsMark[] = "trellanLeftViews";

GuiHost& Host() {
  static GuiHost host;
  return host;
}

// Counted by whichever thread stops; read by the windows' thread.
std::atomic<std::uint64_t>& StopCount() {
  static std::atomic<std::uint64_t> stops{0};
  return stops;
}

bool DisplayAvailable() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// The application lives in Qt's widgets library, which must stay mapped as
// long as the application does, past an unload of this library. Qt keeps its
// platform plugin loaded for good, and with it its core and GUI libraries,
// but nothing holds the widgets library.
void KeepWidgetsLibraryLoaded() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&QApplication::staticMetaObject), &info) == 0 || info.dli_fname == nullptr)
    return;
  dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);  // never closed
}

// The library's own application, for a host without one (made on the
// process's main thread only: see OnGuiThread). It is not deleted at unload:
// its platform plugin cannot be unloaded, and a later load takes it up again.
// It refers to its arguments for its whole life, so they live on the heap,
// not in this library's data.
QApplication* MakeOwnApplication() {
  static constexpr char kName[] = "Trellan";
  auto* argc = new int(1);
  auto* name = new char[sizeof kName];
  std::memcpy(name, kName, sizeof kName);
  auto** argv = new char*[2]{name, nullptr};
  auto* app = new QApplication(*argc, argv);
  app->setProperty(kOwnApplicationMark, true);
  KeepWidgetsLibraryLoaded();
  return app;
}

// The host's QApplication, or ours: made now when the process has none, or
// left by an earlier load of the library.
NoWindows EnsureApplication() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) {
    if (!DisplayAvailable()) return NoWindows::kNoDisplay;
    app = MakeOwnApplication();
  }
  if (qobject_cast<QApplication*>(app) == nullptr) return NoWindows::kNoWidgets;
  if (app->property(kOwnApplicationMark).toBool()) Host().ownApplication = true;
  // Their events would call code that is gone.
  if (app->property(kLeftViewsMark).toBool()) return NoWindows::kLeftByUnload;
  return NoWindows::kNone;
}

std::vector<ParamView*> LiveViews() {
  std::vector<ParamView*> live;
  std::erase_if(Host().made, [](const QPointer<ParamView>& view) { return view.isNull(); });
  for (const auto& view : Host().made) live.push_back(view.data());
  return live;
}

// Takes the views `closes` picks out of the list, then deletes them: a
// view's destructor looks itself up in the list, which must not change
// under the walk.
template <typename Picks>
void CloseViewsWhere(Picks closes) {
  std::vector<ParamView*> closing;
  std::erase_if(Host().views, [&](const auto& entry) {
    if (!closes(entry.first, entry.second)) return false;
    closing.push_back(entry.second.view.data());
    return true;
  });
  for (ParamView* view : closing) delete view;
}

void CloseViewsOpenedBeforeTheLastStop() {
  const std::uint64_t stops = StopCount().load();
  CloseViewsWhere([stops](const CMeter*, const OpenView& open) { return open.stopsBefore < stops; });
}

// A view looks, as often as it refreshes, whether another thread stopped
// running collection since it opened, and then closes as through "退出". The
// look is the view's own: it goes with the view.
void WatchForStops(ParamView& view, std::uint64_t stopsBefore) {
  auto* watch = new QTimer(&view);
  QObject::connect(watch, &QTimer::timeout, &view, [&view, stopsBefore] {
    if (StopCount().load() > stopsBefore) view.reject();
  });
  watch->start(kStopWatchMs);
}

}  // namespace

QString FromGbk(const std::string& gbk) { return QString::fromStdString(GbkToUtf8(gbk)); }
QString FromUtf8(const std::string& utf8) { return QString::fromStdString(utf8); }
std::string ToGbk(const QString& text) { return Utf8ToGbk(text.toStdString()); }
QString LibraryCaption() { return QStringLiteral("Trellan"); }

// Widgets belong to one thread for good. A host without an application gets
// ours on its main thread, whichever thread asks first: made on another
// thread, it would refuse the main thread's windows for the rest of the
// process and leave its timers to be stopped from the main thread at exit.
// Nothing of Qt runs here on another thread before that (the first thread
// to touch Qt's thread data becomes Qt's main thread).
bool OnGuiThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return gettid() == getpid();
  return app->thread() == QThread::currentThread();
}

NoWindows WhyNoWindows() {
  if (!OnGuiThread()) return NoWindows::kOtherThread;
  return EnsureApplication();
}

bool CanShowWindows() { return WhyNoWindows() == NoWindows::kNone; }

std::string_view NoWindowsText(NoWindows why) {
  switch (why) {
    case NoWindows::kNone:
      break;
    case NoWindows::kOtherThread:
      return "不在窗口线程（宿主 Qt 应用程序的线程；宿主没有 Qt 应用程序时为进程主线程）";
    case NoWindows::kNoDisplay:
      return "没有显示（DISPLAY、WAYLAND_DISPLAY 和 QT_QPA_PLATFORM 都未设置）";
    case NoWindows::kNoWidgets:
      return "宿主的 Qt 应用程序不能显示窗口";
    case NoWindows::kLeftByUnload:
      return "上次卸载时未能关闭的参数窗口仍在主线程上";
  }
  return {};
}

void WriteToStderr(std::string_view text) {
  std::fprintf(stderr, "Trellan: %.*s\n", static_cast<int>(text.size()), text.data());
}

namespace {

// Runs the window's modal loop, counted, with `whileOpen` called as often as
// a view refreshes.
int RunModal(QDialog& window, const WhileOpen& whileOpen) {
  if (whileOpen) {
    auto* watch = new QTimer(&window);
    QObject::connect(watch, &QTimer::timeout, &window, [&whileOpen] { whileOpen(); });
    watch->start(kStopWatchMs);
  }
  ++Host().modalRunning;
  struct Uncount {
    ~Uncount() { --Host().modalRunning; }
  } uncount;
  return window.exec();
}

}  // namespace

void ShowMessage(std::string_view text, const WhileOpen& whileOpen) {
  if (!CanShowWindows()) {
    WriteToStderr(text);
    return;
  }
  QMessageBox box(QMessageBox::Warning, LibraryCaption(),
                  QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QMessageBox::Ok);
  RunModal(box, whileOpen);
}

int ShowConfigPage(ConfigDraft& draft, const WhileOpen& whileOpen) {
  if (!CanShowWindows()) return 0;
  ConfigPage page(draft, nullptr);
  return RunModal(page, whileOpen) == QDialog::Accepted ? 1 : 0;
}

ParamView* FindParamView(const CMeter& meter) {
  const auto found = Host().views.find(&meter);
  return found == Host().views.end() ? nullptr : found->second.view.data();
}

void ReleaseParamView(const ParamView* view) {
  std::erase_if(Host().views, [view](const auto& entry) { return entry.second.view == view; });
}

int OpenParamView(Collector& collector, CStation& station, CMeter& meter) {
  if (!OnGuiThread()) return 0;
  // A stop from another thread since the meter's view opened closes it now,
  // not at the next look: the view asked for after the stop is a new one.
  CloseViewsOpenedBeforeTheLastStop();
  if (FindParamView(meter) != nullptr) return 1;
  if (EnsureApplication() != NoWindows::kNone) return 0;
  auto* view = new ParamView(collector, station, meter);
  const std::uint64_t stops = StopCount().load();
  Host().views[&meter] = {view, &station, stops};
  Host().made.emplace_back(view);
  WatchForStops(*view, stops);
  view->show();
  return 1;
}

// The stopping thread may be any host thread: it only counts the stop, and
// the windows' thread closes the views (no call crosses to it through Qt).
void CloseParamViews() {
  StopCount().fetch_add(1);
  if (QCoreApplication::instance() == nullptr) return;  // no window was ever opened
  if (OnGuiThread()) CloseViewsOpenedBeforeTheLastStop();
}

void UpdateParamViews(const Collector& collector) {
  if (QCoreApplication::instance() == nullptr || !OnGuiThread()) return;
  std::set<std::pair<const CStation*, const CMeter*>> live;
  for (const auto& s : collector.Stations)
    for (const auto& m : s->Meters) live.emplace(s.get(), m.get());
  // A view whose meter is gone closes: not one more refresh.
  CloseViewsWhere([&live](const CMeter* meter, const OpenView& open) {
    return open.view.isNull() || !live.contains({open.station, meter});
  });
  for (const auto& [meter, open] : Host().views) open.view->Reload();
}

void DeliverViewEvents() {
  if (QCoreApplication::instance() == nullptr || !OnGuiThread()) return;  // only that thread touches the host
  GuiHost& host = Host();
  if (!host.ownApplication || host.delivering || LiveViews().empty()) return;
  host.delivering = true;
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  host.delivering = false;
}

// Runs inside the unload, before the collector goes: nothing of the library
// may be left for Qt to call once its code is unmapped. The views are all it
// leaves in an application (its own application holds none of its code or
// data: see MakeOwnApplication). They are deleted on their thread; on any
// other they cannot be, and the unload says so.
void CloseWindowsForUnload() {
  const bool modal = Host().modalRunning > 0;
  if (Host().made.empty() && !modal) return;
  const std::vector<ParamView*> live = LiveViews();
  QCoreApplication* app = QCoreApplication::instance();
  // Without an application the host's went first: the views' windows went
  // with it, and nothing runs their timers or events any more.
  if ((live.empty() && !modal) || app == nullptr) return;
  if (!OnGuiThread()) {
    WriteToStderr("从窗口线程以外卸载：参数窗口未能关闭");
    // Only the library runs its own application's events: a later load must
    // not run these views' events.
    if (Host().ownApplication) app->setProperty(kLeftViewsMark, true);
    return;
  }
  Host().views.clear();
  for (ParamView* view : live) delete view;
}

}  // namespace trellan::gui
