#include "gui.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
  // While views are open: looks whether another thread stopped collection
  // since they opened. Owned by the application.
  QPointer<QTimer> stopWatch;
};

// As often as a view refreshes.
constexpr int kStopWatchMs = 100;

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

// The host's QApplication, or one of our own when the host has none (made
// on the process's main thread only: see OnGuiThread). Ours stays for the
// life of the process (the host owns nothing of it); a host's application
// that goes away takes the views' windows with it.
bool EnsureApplication() {
  if (QCoreApplication::instance() != nullptr) return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
  if (!DisplayAvailable()) return false;
  static int argc = 1;
  static char name[] = "Trellan";
  static char* argv[] = {name, nullptr};
  static QApplication* own = new QApplication(argc, argv);
  Host().ownApplication = true;
  return own != nullptr;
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
  GuiHost& host = Host();
  if (host.views.empty() && !host.stopWatch.isNull()) host.stopWatch->stop();
}

void WatchForStops() {
  GuiHost& host = Host();
  if (host.stopWatch.isNull()) {
    host.stopWatch = new QTimer(QCoreApplication::instance());
    QObject::connect(host.stopWatch.data(), &QTimer::timeout, &CloseViewsOpenedBeforeTheLastStop);
  }
  if (!host.stopWatch->isActive()) host.stopWatch->start(kStopWatchMs);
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

bool CanShowWindows() { return OnGuiThread() && EnsureApplication(); }

void ShowMessage(std::string_view text) {
  if (!CanShowWindows()) {
    std::fprintf(stderr, "Trellan: %.*s\n", static_cast<int>(text.size()), text.data());
    return;
  }
  QMessageBox::warning(nullptr, LibraryCaption(), QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                       QMessageBox::Ok);
}

int ShowConfigPage(ConfigDraft& draft) {
  if (!CanShowWindows()) return 0;
  ConfigPage page(draft, nullptr);
  return page.exec() == QDialog::Accepted ? 1 : 0;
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
  if (!EnsureApplication()) return 0;
  auto* view = new ParamView(collector, station, meter);
  Host().views[&meter] = {view, &station, StopCount().load()};
  WatchForStops();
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
  if (!host.ownApplication || host.delivering || host.views.empty()) return;
  host.delivering = true;
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  host.delivering = false;
}

}  // namespace trellan::gui
