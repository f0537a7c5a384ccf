// Lines put together from words shaped apart look exactly as the same lines
// shaped whole: every glyph in the same place, in every font the line needs.
#include <QFontMetricsF>
#include <QFrame>
#include <QLabel>
#include <QImage>
#include <QPainter>
#include <QStaticText>

#include <gtest/gtest.h>

#include "shapedpieces.h"
#include "windowwidgets.h"

namespace mainwindow {
namespace {

const QStringList& Lines() {
  static const QStringList lines = {
      QStringLiteral("01 03 00 06 00 01 64 0B"),
      QStringLiteral("第 12 次, 向 MR-500 发送: 01 03 00 06 00 01 64 0B"),
      QStringLiteral("CRC校验正确  成功读取 1# 仪表"),
      QStringLiteral("  leading spaces, trailing ones   "),
      QStringLiteral("21:03:17 收到: 01 03 02 00 67 F9 AE  AV To Wa 7A"),
      QStringLiteral("通讯次数: 1024   成功: 1019   校验错: 2   无应答: 3"),
      QStringLiteral("tab\tstops\tstay"),
      QStringLiteral("x"),
      // A run without a blank longer than the words the shaper keeps.
      QStringLiteral("@01RD") + QString(200, QLatin1Char('5')) + QStringLiteral(" 17"),
  };
  return lines;
}

QImage Canvas(const QFont& font) {
  QImage image(900, 2 * QFontMetrics(font).lineSpacing(), QImage::Format_RGB32);
  image.fill(Qt::white);
  return image;
}

TEST(ShapedPiecesTest, GlyphsStandWhereWholeLineShapingPutsThem) {
  for (const int pixels : {12, 15}) {
    QFont font;
    font.setPixelSize(pixels);
    PieceShaper shaper(font);
    // Twice: the second time every word comes from what was shaped before.
    for (int pass = 0; pass < 2; ++pass) {
      for (const QString& text : Lines()) {
        SCOPED_TRACE(text.toStdString());
        QStaticText whole(text);
        whole.setTextFormat(Qt::PlainText);
        whole.prepare(QTransform(), font);
        QImage expected = Canvas(font);
        {
          QPainter painter(&expected);
          painter.setFont(font);
          painter.setPen(Qt::black);
          painter.drawStaticText(QPointF(3, 2), whole);
        }
        const ShapedLine shaped = shaper.Shape(text);
        QImage actual = Canvas(font);
        {
          QPainter painter(&actual);
          painter.setPen(Qt::black);
          shaped.Draw(painter, QPointF(3, 2));
        }
        EXPECT_EQ(actual, expected);
        EXPECT_DOUBLE_EQ(shaped.height, whole.size().height());
        EXPECT_DOUBLE_EQ(shaped.width, whole.size().width());
      }
    }
  }
}

// Lines of many words never seen before: the words kept grow, are moved and
// are dropped to start again while a line is being put together, and every
// line still looks as when shaped whole.
TEST(ShapedPiecesTest, LinesOfManyNewWordsStayWhole) {
  QFont font;
  font.setPixelSize(12);
  PieceShaper shaper(font);
  int number = 0;
  for (int line = 0; line < 9; ++line) {
    QStringList words;
    for (int i = 0; i < 600; ++i) words << QString::number(++number) + (i % 7 == 0 ? QStringLiteral("收") : QString());
    const QString text = words.join(QLatin1Char(' '));
    QStaticText whole(text);
    whole.setTextFormat(Qt::PlainText);
    whole.prepare(QTransform(), font);
    const int width = static_cast<int>(whole.size().width()) + 8;
    QImage expected(width, 20, QImage::Format_RGB32);
    expected.fill(Qt::white);
    QImage actual = expected;
    {
      QPainter painter(&expected);
      painter.setFont(font);
      painter.drawStaticText(QPointF(2, 1), whole);
    }
    {
      QPainter painter(&actual);
      shaper.Shape(text).Draw(painter, QPointF(2, 1));
    }
    ASSERT_EQ(actual, expected) << line;
  }
}

// The window's plain labels (status panels and text lines, aligned left or
// centred) show their text where a label of the toolkit shows it, in the
// font they have now.
TEST(ShapedPiecesTest, PlainLabelsShowTextWhereLabelsDo) {
  const QString text = QStringLiteral("通讯次数: 1024   成功: 1019   校验错: 2   无应答: 3");
  for (const Qt::Alignment align : {Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignHCenter | Qt::AlignVCenter}) {
    for (const int frame : {int(QFrame::NoFrame), int(QFrame::StyledPanel), int(QFrame::Panel | QFrame::Sunken)}) {
      SCOPED_TRACE(testing::Message() << "alignment " << int(align) << " frame " << frame);
      QLabel label;
      PlainLabel plain;
      for (QLabel* l : {&label, static_cast<QLabel*>(&plain)}) {
        l->setAutoFillBackground(true);
        l->setFrameStyle(frame);
        l->setAlignment(align);
        l->setText(text);
        l->resize(520, 40);
      }
      // Twice: the second picture is painted from words shaped before.
      EXPECT_EQ(plain.grab().toImage(), label.grab().toImage());
      plain.setText(text + QStringLiteral(" "));
      plain.setText(text);
      EXPECT_EQ(plain.grab().toImage(), label.grab().toImage());
      // A new font shapes the same text again.
      QFont larger = label.font();
      larger.setPixelSize(17);
      for (QLabel* l : {&label, static_cast<QLabel*>(&plain)}) l->setFont(larger);
      EXPECT_EQ(plain.grab().toImage(), label.grab().toImage());
    }
  }
}

}  // namespace
}  // namespace mainwindow
