/*
 * Draws a deque of text lines itself instead of using a text widget. Each line is shaped on its
 * first paint through PieceShaper and cached with a ready flag, and the widest line shaped so far
 * sets the horizontal range. InsertOnTop, Append and SetText edit the deque, keep the whole-line
 * selection (anchor_ and extent_) and the scroll position on the same text, and repaint only the
 * rows that changed, moving pixels already on screen where they can. The vertical bar counts lines
 * and the horizontal bar counts pixels. A font change drops every cached shape through Unshape.
 */
#include "logview.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>
#include <utility>

namespace mainwindow {

namespace {

constexpr int kMarginLeft = 4;
constexpr int kMarginTop = 2;
// Characters of a line that are shaped and painted, some twenty screens
// wide. A QM reply may be 131,120 characters on one line (three times that
// as hex groups); its glyphs, some 20 bytes a character, would cost the
// window megabytes a line. The rest of such a line stands as "…" on screen
// and is still selected and copied whole.
constexpr qsizetype kMostShownCharacters = 4096;

// A scroll bar drawn flat: its groove and handle are plain fills. The
// style's bar paints a gradient over its whole length, which the raster
// engine spreads over worker threads; on a bar that changes with every
// entry that cost more than the entry.
class FlatScrollBar final : public QScrollBar {
 public:
  explicit FlatScrollBar(Qt::Orientation orientation) : QScrollBar(orientation) {
    // Opaque, the bar repaints alone, without the panels behind it.
    setAutoFillBackground(true);
  }

 protected:
  // The groove is the background that auto-fill paints; only the handle, darker while held, and
  // the two arrow buttons are drawn here.
  void paintEvent(QPaintEvent*) override {
    QStyleOptionSlider option;
    initStyleOption(&option);
    QPainter painter(this);
    const QPalette& colours = palette();
    const auto part = [&](QStyle::SubControl control) {
      return style()->subControlRect(QStyle::CC_ScrollBar, &option, control, this);
    };
    const QRect handle = part(QStyle::SC_ScrollBarSlider);
    // No handle is drawn when there is nothing to scroll, so such a bar shows only its arrows.
    if (maximum() > minimum() && handle.isValid()) {
      const bool held = isSliderDown();
      painter.fillRect(handle.adjusted(2, 2, -2, -2), colours.color(held ? QPalette::Dark : QPalette::Mid));
    }
    const bool vertical = orientation() == Qt::Vertical;
    QStyleOption arrow;
    arrow.initFrom(this);
    for (const auto& [control, element] :
         {std::pair{QStyle::SC_ScrollBarSubLine, vertical ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowLeft},
          std::pair{QStyle::SC_ScrollBarAddLine, vertical ? QStyle::PE_IndicatorArrowDown : QStyle::PE_IndicatorArrowRight}}) {
      arrow.rect = part(control);
      if (arrow.rect.isValid()) style()->drawPrimitive(element, &arrow, &painter, this);
    }
  }
};

// Empty pieces are kept: "a\nb\n" gives "a", "b" and "", so a final line end leaves an empty last
// piece.
QStringList Pieces(const QString& text) { return text.split(QLatin1Char('\n')); }

}  // namespace

LogView::LogView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(false);
  // Every paint fills what it covers, so moved lines can be copied on screen.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setCursor(Qt::IBeamCursor);
  // Kept at least 1 because it divides y coordinates in LineAt and VisibleLines.
  lineHeight_ = std::max(1, fontMetrics().lineSpacing());
  shaper_.SetFont(font());
  setVerticalScrollBar(new FlatScrollBar(Qt::Vertical));
  setHorizontalScrollBar(new FlatScrollBar(Qt::Horizontal));
  // The vertical bar counts lines, so one step is one line.
  verticalScrollBar()->setSingleStep(1);
  UpdateScrollBars();
}

const ShapedLine& LogView::Shaped(Line& line) {
  if (!line.ready) {
    // A long line is shaped as its first 4,096 characters plus an ellipsis, while line.text stays
    // whole for copying.
    line.shaped = line.text.size() > kMostShownCharacters
                      ? shaper_.Shape(line.text.first(kMostShownCharacters) + QChar(0x2026))
                      : shaper_.Shape(line.text);
    line.ready = true;
    // widest_ only grows here, except through the resets in Unshape and SetText, so only a line
    // wider than any before widens the horizontal range.
    const int width = static_cast<int>(std::ceil(line.shaped.width));
    if (width > widest_) {
      widest_ = width;
      // The bars are not changed while painting.
      QMetaObject::invokeMethod(this, [this] { UpdateScrollBars(); }, Qt::QueuedConnection);
    }
  }
  return line.shaped;
}

void LogView::Unshape() {
  lineHeight_ = std::max(1, fontMetrics().lineSpacing());
  widest_ = 0;
  shaper_.SetFont(font());
  // Shapes are only marked stale here; each line is shaped again on its next paint.
  for (Line& line : lines_) line.ready = false;
  UpdateScrollBars();
  viewport()->update();
}

void LogView::SetText(const QString& text) {
  // The selection is cleared because its line indexes would no longer point at the same text.
  lines_.clear();
  widest_ = 0;
  Unselect();
  if (!text.isEmpty())
    for (const QString& piece : Pieces(text)) lines_.push_back({piece, {}, false});
  UpdateScrollBars();
  verticalScrollBar()->setValue(0);
  viewport()->update();
}

void LogView::InsertOnTop(const QString& text) {
  if (text.isEmpty()) return;
  if (lines_.empty()) return SetText(text);
  QStringList pieces = Pieces(text);
  // The last piece has no line end after it, so it joins the front of the current first line:
  // "x\ny" puts a new line "x" on top and prepends "y" to the old first line, with added = 1.
  const QString joined = pieces.takeLast();
  const int added = static_cast<int>(pieces.size());
  if (!joined.isEmpty()) lines_.front() = {joined + lines_.front().text, {}, false};
  for (auto piece = pieces.crbegin(); piece != pieces.crend(); ++piece) lines_.push_front({*piece, {}, false});
  if (anchor_ >= 0) {
    // The selection moves down with its lines so it still covers the same text.
    anchor_ += added;
    extent_ += added;
  }

  QScrollBar* bar = verticalScrollBar();
  // The old position is read before the range changes, because UpdateScrollBars may clamp it.
  const int first = bar->value();
  UpdateScrollBars();
  const int height = viewport()->height();
  const QRect below(0, kMarginTop, viewport()->width(), std::max(0, height - kMarginTop));
  if (first == 0) {
    // The reader at the top sees the new lines: what is shown moves down.
    if (added * lineHeight_ < below.height()) viewport()->scroll(0, added * lineHeight_, below);
    else viewport()->update();
  } else {
    // The reader further down keeps the same lines in sight.
    keepPicture_ = true;
    // The bar moves by the number of added lines. scrollContentsBy sees keepPicture_ and moves no
    // pixels, because the lines in sight have not changed.
    bar->setValue(first + added);
    keepPicture_ = false;
  }
  if (!joined.isEmpty()) {
    // The joined line now sits at deque index added; subtracting the top line gives its screen
    // row, and only that row is repainted.
    const int row = added - bar->value();
    viewport()->update(QRect(0, kMarginTop + row * lineHeight_, viewport()->width(), lineHeight_));
  }
}

void LogView::Append(const QString& text) {
  if (text.isEmpty()) return;
  if (lines_.empty()) return SetText(text);
  const QStringList pieces = Pieces(text);
  // The old last line is the first that changes, because the first piece is appended to it.
  const int firstChanged = LineCount() - 1;
  lines_.back() = {lines_.back().text + pieces.front(), {}, false};
  for (qsizetype i = 1; i < pieces.size(); ++i) lines_.push_back({pieces[i], {}, false});
  UpdateScrollBars();
  const int row = firstChanged - verticalScrollBar()->value();
  // A changed line above the screen clamps to the top row, and everything from there down is
  // repainted, since new lines follow it.
  const int top = kMarginTop + std::max(0, row) * lineHeight_;
  if (top < viewport()->height()) viewport()->update(QRect(0, top, viewport()->width(), viewport()->height() - top));
}

QString LogView::Text() const {
  QString text;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) text += QLatin1Char('\n');
    text += lines_[i].text;
  }
  return text;
}

void LogView::SetPlaceholderText(const QString& text) {
  placeholder_ = text;
  if (lines_.empty()) viewport()->update();
}

QString LogView::SelectedText() const {
  if (anchor_ < 0) return {};
  const int from = std::min(anchor_, extent_);
  // Anchor and extent may be in either order; the end is clamped to the last line.
  const int to = std::min(std::max(anchor_, extent_), LineCount() - 1);
  QString text;
  for (int i = from; i <= to; ++i) {
    if (i > from) text += QLatin1Char('\n');
    text += lines_[static_cast<std::size_t>(i)].text;
  }
  return text;
}

void LogView::SelectAll() {
  if (lines_.empty()) return;
  anchor_ = 0;
  extent_ = LineCount() - 1;
  viewport()->update();
}

void LogView::Unselect() {
  if (anchor_ < 0) return;
  anchor_ = extent_ = -1;
  viewport()->update();
}

void LogView::Copy() const {
  const QString text = SelectedText();
  if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

int LogView::VisibleLines() const {
  // Only whole lines count, and at least one: a height of 302 with 20-pixel lines gives (302 - 2)
  // / 20 = 15.
  return std::max(1, (viewport()->height() - kMarginTop) / lineHeight_);
}

int LogView::LineAt(int y) const {
  // With the bar at 10 and 20-pixel lines, y = 45 gives 10 + 43 / 20 = 12. A y above the margin by
  // less than a line truncates to the top line.
  return verticalScrollBar()->value() + (y - kMarginTop) / lineHeight_;
}

void LogView::UpdateScrollBars() {
  QScrollBar* vertical = verticalScrollBar();
  const int visible = VisibleLines();
  vertical->setPageStep(visible);
  // The range ends where the last line reaches the bottom: 100 lines with 15 visible scroll from 0
  // to 85.
  vertical->setRange(0, std::max(0, LineCount() - visible));
  QScrollBar* horizontal = horizontalScrollBar();
  const int width = viewport()->width();
  horizontal->setPageStep(width);
  horizontal->setSingleStep(std::max(1, fontMetrics().averageCharWidth()));
  // The range in pixels is the widest shaped line plus both margins, minus the viewport width.
  horizontal->setRange(0, std::max(0, widest_ + 2 * kMarginLeft - width));
}

void LogView::scrollContentsBy(int dx, int dy) {
  if (keepPicture_) return;
  const QRect below(0, kMarginTop, viewport()->width(), std::max(0, viewport()->height() - kMarginTop));
  // dy is in lines and is turned into pixels. A move of a screen or more repaints everything
  // instead, and the top margin is never moved.
  if (dy != 0 && std::abs(dy) * lineHeight_ < below.height()) viewport()->scroll(0, dy * lineHeight_, below);
  else if (dy != 0) viewport()->update();
  // A horizontal move repaints the whole viewport rather than moving pixels.
  if (dx != 0) viewport()->update();
}

void LogView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // A new height changes the number of visible lines, and so the page step and the range.
  UpdateScrollBars();
}

void LogView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) Unshape();
  else if (event->type() == QEvent::PaletteChange) viewport()->update();
}

void LogView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QRect area = event->rect();
  const QPalette& colours = palette();
  // The exposed area is always filled first, which the opaque-paint attribute set in the
  // constructor relies on.
  painter.fillRect(area, colours.base());
  painter.setFont(font());
  const int left = kMarginLeft - horizontalScrollBar()->value();
  if (lines_.empty()) {
    if (placeholder_.isEmpty()) return;
    painter.setPen(colours.color(QPalette::PlaceholderText));
    painter.drawText(QRect(left, kMarginTop, viewport()->width(), lineHeight_), Qt::AlignLeft | Qt::AlignTop,
                     placeholder_);
    return;
  }
  const int first = verticalScrollBar()->value();
  // Only lines that meet the exposed rectangle are painted, and never one above the top line.
  const int from = std::max(first, LineAt(area.top()));
  const int to = std::min(LineCount() - 1, LineAt(area.bottom()));
  const int selectedFrom = anchor_ < 0 ? -1 : std::min(anchor_, extent_);
  // With no selection the bounds -1 and -2 leave no index inside them, so no line counts as
  // selected.
  const int selectedTo = anchor_ < 0 ? -2 : std::max(anchor_, extent_);
  for (int i = from; i <= to; ++i) {
    const int top = kMarginTop + (i - first) * lineHeight_;
    const bool selected = i >= selectedFrom && i <= selectedTo;
    if (selected) painter.fillRect(QRect(0, top, viewport()->width(), lineHeight_), colours.highlight());
    Line& line = lines_[static_cast<std::size_t>(i)];
    // Empty lines are never shaped, though a selected empty line still shows its highlight.
    if (line.text.isEmpty()) continue;
    painter.setPen(colours.color(selected ? QPalette::HighlightedText : QPalette::Text));
    // Shaping happens only here, so lines that are never painted are never shaped.
    Shaped(line).Draw(painter, QPointF(left, top));
  }
}

void LogView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  const int line = LineAt(event->position().toPoint().y());
  // A click outside the existing lines clears the selection instead of starting one.
  if (line < 0 || line >= LineCount()) return Unselect();
  anchor_ = extent_ = line;
  viewport()->update();
}

void LogView::mouseMoveEvent(QMouseEvent* event) {
  if (anchor_ < 0 || !(event->buttons() & Qt::LeftButton)) return;
  const int y = event->position().toPoint().y();
  QScrollBar* bar = verticalScrollBar();
  // Dragging above or below the viewport scrolls one line per move event, so the selection can
  // reach past the screen.
  if (y < 0) bar->setValue(bar->value() - 1);
  else if (y >= viewport()->height()) bar->setValue(bar->value() + 1);
  // Both y and the line are clamped, so extent_ always names an existing line.
  const int line = std::clamp(LineAt(std::clamp(y, 0, viewport()->height() - 1)), 0, LineCount() - 1);
  if (line == extent_) return;
  extent_ = line;
  viewport()->update();
}

void LogView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) return Copy();
  if (event->matches(QKeySequence::SelectAll)) return SelectAll();
  QAbstractScrollArea::keyPressEvent(event);
}

void LogView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* copy = menu.addAction(QStringLiteral("复制"));
  // The first action, which copies, is enabled only with a selection; the second, which selects
  // all, only when there are lines.
  copy->setEnabled(anchor_ >= 0);
  QAction* all = menu.addAction(QStringLiteral("全选"));
  all->setEnabled(!lines_.empty());
  QAction* chosen = menu.exec(event->globalPos());
  if (chosen == copy) Copy();
  else if (chosen == all) SelectAll();
}

}  // namespace mainwindow
