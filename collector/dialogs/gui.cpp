#include "gui.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "dialogs.h"
#include "gbk.h"

namespace trellan::gui {
namespace {

// The application the windows run in, and the views open in it by meter.
// Only the windows' thread touches it.
struct GuiHost {
  bool ownApplication = false;
  bool delivering = false;
  std::map<const CMeter*, QPointer<ParamView>> views;
};

GuiHost& Host() {
  static GuiHost host;
  return host;
}

bool DisplayAvailable() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// The host's QApplication, or one of our own when the host has none. Ours
// stays for the life of the process (the host owns nothing of it); a host's
// application that goes away takes the views' windows with it.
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

}  // namespace

QString FromGbk(const std::string& gbk) { return QString::fromStdString(GbkToUtf8(gbk)); }
QString FromUtf8(const std::string& utf8) { return QString::fromStdString(utf8); }
std::string ToGbk(const QString& text) { return Utf8ToGbk(text.toStdString()); }
QString LibraryCaption() { return QStringLiteral("Trellan"); }

bool OnGuiThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app == nullptr || app->thread() == QThread::currentThread();
}

void ShowMessage(std::string_view text) {
  if (!OnGuiThread() || !EnsureApplication()) {
    std::fprintf(stderr, "Trellan: %.*s\n", static_cast<int>(text.size()), text.data());
    return;
  }
  QMessageBox::warning(nullptr, LibraryCaption(), QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                       QMessageBox::Ok);
}

int ShowConfigPage(ConfigDraft& draft) {
  if (!OnGuiThread() || !EnsureApplication()) return 0;
  ConfigPage page(draft, nullptr);
  return page.exec() == QDialog::Accepted ? 1 : 0;
}

ParamView* FindParamView(const CMeter& meter) {
  const auto found = Host().views.find(&meter);
  return found == Host().views.end() ? nullptr : found->second.data();
}

void ReleaseParamView(const ParamView* view) {
  std::erase_if(Host().views, [view](const auto& entry) { return entry.second == view; });
}

int OpenParamView(Collector& collector, CMeter& meter) {
  if (!OnGuiThread()) return 0;
  if (FindParamView(meter) != nullptr) return 1;
  if (!EnsureApplication()) return 0;
  auto* view = new ParamView(collector, meter);
  Host().views[&meter] = view;
  view->show();
  return 1;
}

void CloseParamViews() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  auto close = [] {
    auto views = std::move(Host().views);
    Host().views.clear();
    for (auto& [meter, view] : views) delete view.data();
  };
  if (OnGuiThread()) {
    close();
  } else {
    QMetaObject::invokeMethod(app, close, Qt::QueuedConnection);
  }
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
