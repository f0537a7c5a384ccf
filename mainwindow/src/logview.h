// The traffic log pane: read-only lines of text that grow at the top (the
// newest exchange first) or at the bottom.
//
// A text pane lays out and paints every visible line whenever its text
// changes, so a log that gains an entry on top each exchange costs the
// window more than the exchange itself. This pane shapes a line once, when
// it is first painted (a hidden pane shapes nothing), from the words of the
// lines shaped before it, and when lines come in
// on top while the reader is at the top it moves the lines already on screen
// down and paints only the new ones. A reader who scrolled away keeps the
// same lines in sight.
//
// Lines are selected whole, with the mouse or Ctrl+A, and Ctrl+C or the
// context menu copies them. A line is shown up to its first 4,096
// characters, the rest marked "…"; it is copied whole.
#pragma once

#include <QAbstractScrollArea>
#include <QString>

#include <deque>

#include "shapedpieces.h"

namespace mainwindow {

class LogView final : public QAbstractScrollArea {
 public:
  explicit LogView(QWidget* parent = nullptr);

  // Line ends are "\n"; a text without a final line end leaves its last
  // piece joined to the line that follows (InsertOnTop) or open for what
  // comes next (Append), as in any text.
  void InsertOnTop(const QString& text);
  void Append(const QString& text);
  void SetText(const QString& text);
  QString Text() const;

  // Shown while the pane is empty.
  void SetPlaceholderText(const QString& text);

  // The selected lines, first to last, or none.
  QString SelectedText() const;
  void SelectAll();
  int LineCount() const { return static_cast<int>(lines_.size()); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  struct Line {
    QString text;
    ShapedLine shaped;
    bool ready = false;  // shaped for the pane's font
  };
  const ShapedLine& Shaped(Line& line);
  void Unshape();
  void UpdateScrollBars();
  int VisibleLines() const;
  int LineAt(int y) const;
  void Copy() const;
  void Unselect();

  std::deque<Line> lines_;
  PieceShaper shaper_;
  QString placeholder_;
  int lineHeight_ = 1;
  int widest_ = 0;  // of the lines shaped so far
  int anchor_ = -1;  // selection: the line pressed on, and the line dragged to
  int extent_ = -1;
  bool keepPicture_ = false;  // a scroll that only follows lines put on top
};

}  // namespace mainwindow
