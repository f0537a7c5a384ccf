// Small widget helpers of the main window.
#pragma once

#include <QFont>
#include <QLabel>
#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shapedpieces.h"

class QComboBox;
class QEvent;
class QPaintEvent;
class QResizeEvent;

namespace mainwindow {

inline QString QText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string StdText(const QString& text) { return text.toStdString(); }

// The status bar's tooltip.
inline constexpr std::string_view kStatusBarHint = "双击第一栏框,可以修改数据库的连接方式";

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

// A label of plain text, opaque, that lays its text out once for each new
// text, from the words it showed before. A QLabel lays out its text twice
// on every paint, and a clear label
// has the panels behind it painted again with it: for the lines that change
// on every exchange that was most of what the window spent painting.
class PlainLabel final : public QLabel {
 public:
  explicit PlainLabel(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PieceShaper shaper_;
  ShapedLine shaped_;
  QString shapedText_;
};

// The activity lamp of the status bar: a green dot, lit or dark. It keeps
// its place and repaints only itself; hiding and showing a widget there lays
// the whole bar out and repaints it every time the lamp blinks.
class ActivityLamp final : public QWidget {
 public:
  explicit ActivityLamp(QWidget* parent = nullptr);
  void SetLit(bool lit);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool lit_ = false;
};

// A text line whose changes never lay the window out again. A QLabel asks
// its layout for a new geometry on every new text, and the layouts pass that
// up to the window, which then lays out and repaints every panel (a tab
// widget repaints itself whole on each request). The line's label lies in a
// box without a layout, which takes that request and ends it there; the box
// has the label's height and whatever width its row gives it.
class TextLine final : public QWidget {
 public:
  explicit TextLine(const QString& name, QWidget* parent);
  QLabel* Label() const { return label_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QLabel* label_;
};

// Gives a combo box these items, only when they differ from its own.
void ShowComboItems(QComboBox* box, const std::vector<std::string>& items);

// Shows this text in a combo box that keeps its items: the edit text of an
// editable box, else the matching item (none when no item matches).
void ShowComboText(QComboBox* box, const std::string& text);

}  // namespace mainwindow
