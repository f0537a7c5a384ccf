// Small widget helpers of the main window.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QComboBox;
class QEvent;

namespace mainwindow {

inline QString QText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string StdText(const QString& text) { return text.toStdString(); }

// Shows the watched object's events to `action` first; the event goes on
// to the object unless `action` returns true.
class EventHook final : public QObject {
 public:
  EventHook(QObject* watched, std::function<bool(QEvent*)> action);
  // Calls `action` on every event of one type (a double-click, a focus loss).
  static void On(QObject* watched, int eventType, std::function<void()> action);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<bool(QEvent*)> action_;
};

// Gives a combo box these items (only when they differ) and this text: the
// edit text of an editable box, else the matching item (none when no item
// matches).
void ShowCombo(QComboBox* box, const std::vector<std::string>& items, const std::string& text);

}  // namespace mainwindow
