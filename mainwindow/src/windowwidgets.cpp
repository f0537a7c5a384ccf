#include "windowwidgets.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>

namespace mainwindow {

EventHook::EventHook(QObject* watched, std::function<bool(QEvent*)> action)
    : QObject(watched), action_(std::move(action)) {
  watched->installEventFilter(this);
}

void EventHook::On(QObject* watched, int eventType, std::function<void()> action) {
  new EventHook(watched, [eventType, action = std::move(action)](QEvent* event) {
    if (event->type() == eventType) action();
    return false;
  });
}

bool EventHook::eventFilter(QObject* watched, QEvent* event) {
  if (action_(event)) return true;
  return QObject::eventFilter(watched, event);
}

TextLine::TextLine(const QString& name, QWidget* parent) : QWidget(parent), label_(new QLabel(this)) {
  label_->setObjectName(name);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize TextLine::sizeHint() const { return {label_->fontMetrics().averageCharWidth() * 40, label_->sizeHint().height()}; }

QSize TextLine::minimumSizeHint() const { return {0, label_->sizeHint().height()}; }

void TextLine::resizeEvent(QResizeEvent*) { label_->setGeometry(rect()); }

void ShowCombo(QComboBox* box, const std::vector<std::string>& items, const std::string& text) {
  bool same = box->count() == static_cast<int>(items.size());
  for (int i = 0; same && i < box->count(); ++i) same = StdText(box->itemText(i)) == items[static_cast<std::size_t>(i)];
  if (!same) {
    box->clear();
    for (const auto& item : items) box->addItem(QText(item));
  }
  if (box->isEditable()) {
    if (StdText(box->currentText()) != text) box->setEditText(QText(text));
  } else {
    box->setCurrentIndex(box->findText(QText(text), Qt::MatchExactly));
  }
}

}  // namespace mainwindow
