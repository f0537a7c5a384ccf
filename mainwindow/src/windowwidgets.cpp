/*
 * Provides small widgets and helpers for the window. EventHook runs a callback on a watched
 * object's events. PlainLabel paints single-line plain text through a cached shaper and falls back
 * to QLabel otherwise. ActivityLamp draws a green dot while lit. TextLine sizes a PlainLabel to
 * fill itself. ShowComboItems and ShowComboText touch a combo box only when its content differs.
 */
#include "windowwidgets.h"

#include <QComboBox>
#include <QEvent>
#include <QPainter>
#include <QStyle>

namespace mainwindow {

// The watched object becomes the hook's parent, so the hook is deleted along with it.
EventHook::EventHook(QObject* watched, std::function<bool(QEvent*)> action)
    : QObject(watched), action_(std::move(action)) {
  watched->installEventFilter(this);
}

void EventHook::On(QObject* watched, int eventType, std::function<void()> action) {
  // The hook is owned through its parent, so the bare new does not leak. Returning false lets the
  // event go on to its target.
  new EventHook(watched, [eventType, action = std::move(action)](QEvent* event) {
    if (event->type() == eventType) action();
    return false;
  });
}

bool EventHook::eventFilter(QObject* watched, QEvent* event) {
  // An action returning true consumes the event.
  if (action_(event)) return true;
  return QObject::eventFilter(watched, event);
}

PlainLabel::PlainLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setAutoFillBackground(true);
}

void PlainLabel::paintEvent(QPaintEvent* event) {
  // Rich text, word wrap, pixmaps and multi-line text are left to QLabel's own painting.
  if (textFormat() != Qt::PlainText || wordWrap() || !pixmap().isNull() || text().contains(QLatin1Char('\n')))
    return QLabel::paintEvent(event);
  QPainter painter(this);
  drawFrame(&painter);
  if (text().isEmpty()) return;
  // Shaping is redone only when the text or the font has changed since the last paint.
  if (text() != shapedText_ || font() != shaper_.Font()) {
    shaper_.SetFont(font());
    shapedText_ = text();
    shaped_ = shaper_.Shape(shapedText_);
  }
  // The text stands where a label puts it: inside the frame, indented by
  // half an "x" when there is a frame, aligned as the label says.
  const int inset = margin() + (indent() >= 0 ? indent() : frameWidth() > 0 ? fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 : 0);
  const QRect area = contentsRect().adjusted(inset, margin(), -inset, -margin());
  const QSizeF size(shaped_.width, shaped_.height);
  const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
  qreal x = area.left();
  if (align & Qt::AlignRight) x = area.right() + 1 - size.width();
  else if (align & Qt::AlignHCenter) x = area.left() + (area.width() - size.width()) / 2;
  // Text is centred vertically unless the alignment asks for top or bottom.
  qreal y = area.top() + (area.height() - size.height()) / 2;
  if (align & Qt::AlignTop) y = area.top();
  else if (align & Qt::AlignBottom) y = area.bottom() + 1 - size.height();
  painter.setClipRect(area);
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
  shaped_.Draw(painter, QPointF(x, y));
}

ActivityLamp::ActivityLamp(QWidget* parent) : QWidget(parent) {
  setFixedSize(12, 12);
  setAutoFillBackground(true);
}

void ActivityLamp::SetLit(bool lit) {
  // An unchanged state schedules no repaint.
  if (lit == lit_) return;
  lit_ = lit;
  update();
}

void ActivityLamp::paintEvent(QPaintEvent*) {
  // When unlit nothing is drawn, and the auto-filled background shows through.
  if (!lit_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x00, 0xC0, 0x00));
  painter.drawEllipse(rect());
}

TextLine::TextLine(const QString& name, QWidget* parent) : QWidget(parent), label_(new PlainLabel(this)) {
  label_->setObjectName(name);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Prefers about 40 average characters of width, at the label's own height.
QSize TextLine::sizeHint() const { return {label_->fontMetrics().averageCharWidth() * 40, label_->sizeHint().height()}; }

QSize TextLine::minimumSizeHint() const { return {0, label_->sizeHint().height()}; }

void TextLine::resizeEvent(QResizeEvent*) { label_->setGeometry(rect()); }

void ShowComboItems(QComboBox* box, const std::vector<std::string>& items) {
  bool same = box->count() == static_cast<int>(items.size());
  // Compares item by item; any difference in count or text triggers a rebuild.
  for (int i = 0; same && i < box->count(); ++i) same = StdText(box->itemText(i)) == items[static_cast<std::size_t>(i)];
  // An unchanged list is left alone, so its current item and selection stay.
  if (same) return;
  box->clear();
  for (const auto& item : items) box->addItem(QText(item));
}

void ShowComboText(QComboBox* box, const std::string& text) {
  if (box->isEditable()) {
    // Writing only on a difference keeps the user's cursor position while nothing changes.
    if (StdText(box->currentText()) != text) box->setEditText(QText(text));
  } else {
    // findText gives -1 for an absent text, which leaves the box with no current item.
    box->setCurrentIndex(box->findText(QText(text), Qt::MatchExactly));
  }
}

}  // namespace mainwindow
