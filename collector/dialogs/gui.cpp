#include "gui.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "dialogs.h"
#include "gbk.h"

namespace trellan::gui {
namespace {

// The application the windows run in, and the views open in it.
struct GuiHost {
  bool ownApplication = false;
  std::set<ParamView*> views;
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

void ShowMessage(std::string_view text) {
  if (!EnsureApplication()) {
    std::fprintf(stderr, "Trellan: %.*s\n", static_cast<int>(text.size()), text.data());
    return;
  }
  QMessageBox::warning(nullptr, LibraryCaption(), QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                       QMessageBox::Ok);
}

int ShowConfigPage(Collector& collector) {
  if (!EnsureApplication()) return 0;
  ConfigPage page(collector, nullptr);
  return page.exec() == QDialog::Accepted ? 1 : 0;
}

int OpenParamView(Collector& collector, CMeter& meter) {
  if (meter.ParamDialog != nullptr) return 1;
  if (!EnsureApplication()) return 0;
  auto* view = new ParamView(collector, meter);
  meter.ParamDialog = view;
  Host().views.insert(view);
  QObject::connect(view, &QObject::destroyed, [view] { Host().views.erase(view); });
  static bool watching = false;
  if (!watching) {
    watching = true;
    QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [] {
      for (ParamView* v : Host().views) v->Detach();  // its windows went with the application
      Host().views.clear();
    });
  }
  view->show();
  return 1;
}

void DeliverViewEvents() {
  GuiHost& host = Host();
  if (!host.ownApplication || host.views.empty()) return;
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace trellan::gui
