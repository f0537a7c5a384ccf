#include "shapedpieces.h"

#include <QPainter>
#include <QPointF>
#include <QRawFont>
#include <QTextLayout>
#include <QTextLine>

#include <algorithm>
#include <cmath>

namespace mainwindow {

namespace {

// Shaped words kept; past this the list starts again (a log of changing
// numbers would otherwise keep every number it ever showed).
constexpr qsizetype kMostPieces = 4096;
// Only words up to this long are kept: the log's words are numbers, hex
// groups and short phrases, and a long run without a blank (a meter's
// garbage shown as characters) comes once and would hold some 20 bytes of
// glyphs a character until the list starts again.
constexpr qsizetype kLongestKeptPiece = 64;

bool SplitsAtSpaces(const QString& text) {
  // Tab stops and right-to-left text place glyphs by the whole line.
  for (const QChar c : text) {
    if (c == QLatin1Char('\t') || c.direction() == QChar::DirR || c.direction() == QChar::DirAL) return false;
  }
  return true;
}

}  // namespace

void ShapedLine::Draw(QPainter& painter, const QPointF& topLeft) const {
  for (const QGlyphRun& run : runs) painter.drawGlyphRun(topLeft, run);
}

PieceShaper::PieceShaper(const QFont& font) : font_(font) {}

void PieceShaper::SetFont(const QFont& font) {
  if (font == font_) return;
  font_ = font;
  pieces_.clear();
}

PieceShaper::Piece PieceShaper::ShapeWhole(const QString& text, const QFont& font) {
  // Laid out as a lone line of static text is, leading included.
  QTextLayout layout(text, font);
  layout.setCacheEnabled(true);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  Piece piece;
  if (line.isValid()) {
    line.setLeadingIncluded(true);
    line.setLineWidth(1e6);
    line.setPosition(QPointF(0, 0));
  }
  layout.endLayout();
  if (!line.isValid()) return piece;
  piece.advance = line.horizontalAdvance();
  piece.natural = line.naturalTextWidth();
  piece.ascent = line.ascent();
  piece.descent = line.descent() + line.leading();
  piece.runs = layout.glyphRuns();
  // Placed on the baseline, so that a line with taller glyphs elsewhere can
  // lower it to its own.
  for (QGlyphRun& run : piece.runs) {
    QList<QPointF> at = run.positions();
    for (QPointF& p : at) p.ry() -= piece.ascent;
    run.setPositions(at);
  }
  return piece;
}

PieceShaper::Piece PieceShaper::PieceOf(const QString& text) {
  if (text.size() > kLongestKeptPiece) return ShapeWhole(text, font_);
  auto known = pieces_.constFind(text);
  if (known != pieces_.cend()) return *known;
  if (pieces_.size() >= kMostPieces) pieces_.clear();
  return *pieces_.insert(text, ShapeWhole(text, font_));
}

ShapedLine PieceShaper::Shape(const QString& text) {
  ShapedLine shaped;
  if (text.isEmpty()) return shaped;
  // A word runs to the end of the spaces after it. The words are copied
  // (their runs are shared, not duplicated): a word shaped later in the line
  // may move or drop those kept before it.
  QList<Piece> pieces;
  if (SplitsAtSpaces(text)) {
    qsizetype start = 0;
    const qsizetype n = text.size();
    while (start < n) {
      qsizetype end = start;
      while (end < n && text[end] != QLatin1Char(' ')) ++end;
      while (end < n && text[end] == QLatin1Char(' ')) ++end;
      pieces.push_back(PieceOf(text.sliced(start, end - start)));
      start = end;
    }
  } else {
    pieces.push_back(PieceOf(text));
  }
  qreal ascent = 0;
  qreal descent = 0;
  for (const Piece& piece : pieces) {
    ascent = std::max(ascent, piece.ascent);
    descent = std::max(descent, piece.descent);
  }
  // The glyphs of each font go out in one run.
  struct FontGlyphs {
    QRawFont font;
    QList<quint32> glyphs;
    QList<QPointF> at;
  };
  QList<FontGlyphs> fonts;
  qreal x = 0;
  for (const Piece& piece : pieces) {
    for (const QGlyphRun& run : piece.runs) {
      const QRawFont font = run.rawFont();
      auto into = std::find_if(fonts.begin(), fonts.end(), [&](const FontGlyphs& f) { return f.font == font; });
      if (into == fonts.end()) {
        fonts.push_back({font, {}, {}});
        into = fonts.end() - 1;
        into->glyphs.reserve(text.size());
        into->at.reserve(text.size());
      }
      into->glyphs.append(run.glyphIndexes());
      for (const QPointF& p : run.positions()) into->at.push_back(QPointF(p.x() + x, p.y() + ascent));
    }
    x += piece.advance;
  }
  for (FontGlyphs& f : fonts) {
    QGlyphRun run;
    run.setRawFont(f.font);
    run.setGlyphIndexes(f.glyphs);
    run.setPositions(f.at);
    shaped.runs.push_back(std::move(run));
  }
  shaped.width = x - pieces.back().advance + pieces.back().natural;
  shaped.height = std::ceil(ascent + descent);
  return shaped;
}

}  // namespace mainwindow
