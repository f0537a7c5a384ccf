// Lines of plain text shaped word by word. The log's and the statistics'
// lines differ from the ones before them in a few numbers, so a line is put
// together from words shaped before and only new words are shaped: shaping
// a whole line cost more than painting it. The glyphs stand where shaping
// the whole line puts them.
#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QString>

class QPainter;
class QPointF;

namespace mainwindow {

// One line ready to paint: a glyph run per font it needs, positioned from
// the line's top left corner.
struct ShapedLine {
  QList<QGlyphRun> runs;
  // As a lone line of static text measures: to the end of the last glyph's
  // ink past trailing spaces, and whole pixels high.
  qreal width = 0;
  qreal height = 0;

  void Draw(QPainter& painter, const QPointF& topLeft) const;
};

class PieceShaper {
 public:
  explicit PieceShaper(const QFont& font = QFont());

  // A new font forgets the words shaped with the old one.
  void SetFont(const QFont& font);
  const QFont& Font() const { return font_; }

  // One line: line ends in `text` are not broken.
  ShapedLine Shape(const QString& text);

 private:
  // A word and the spaces after it, its glyphs placed from its own start on
  // the baseline.
  struct Piece {
    QList<QGlyphRun> runs;
    qreal advance = 0;  // with the spaces
    qreal natural = 0;  // without trailing spaces, with the last glyph's overhang
    qreal ascent = 0;
    qreal descent = 0;  // with the leading below it
  };
  Piece PieceOf(const QString& text);
  static Piece ShapeWhole(const QString& text, const QFont& font);

  QFont font_;
  QHash<QString, Piece> pieces_;
};

}  // namespace mainwindow
