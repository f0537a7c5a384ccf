#include "tools/toolwindowparts.h"

#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>
#include <QWidget>

#include <ctime>

namespace tools {
namespace {

constexpr int kClockMs = 1000;

QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

class BoxMessages final : public ToolMessages {
 public:
  explicit BoxMessages(QWidget& owner) : owner_(owner) {}
  void ShowMessage(std::string_view text) override {
    QMessageBox::information(&owner_, owner_.windowTitle(), Q(text), QMessageBox::Ok);
  }

 private:
  QWidget& owner_;
};

void ShowClock(QLabel& panel) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  panel.setText(Q(ClockText(local)));
}

}  // namespace

ToolMessages& MessagesFor(ToolMessages* given, std::unique_ptr<ToolMessages>& own, QWidget& owner) {
  if (given != nullptr) return *given;
  own = std::make_unique<BoxMessages>(owner);
  return *own;
}

QStatusBar* ClockStatusBar(QWidget& owner) {
  auto* status = new QStatusBar(&owner);
  status->setObjectName(QStringLiteral("StatusBar1"));
  status->setSizeGripEnabled(false);
  auto* panel = new QLabel(status);
  panel->setObjectName(QStringLiteral("StatusBar1Panel2"));
  status->addPermanentWidget(panel);
  ShowClock(*panel);

  auto* timer = new QTimer(&owner);
  timer->setObjectName(QStringLiteral("Timer1"));
  timer->setInterval(kClockMs);
  QObject::connect(timer, &QTimer::timeout, panel, [panel] { ShowClock(*panel); });
  timer->start();
  return status;
}

}  // namespace tools
