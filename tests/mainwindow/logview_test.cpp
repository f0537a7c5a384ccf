// The traffic log pane: its text follows every insertion exactly, what is on
// screen after lines were moved and only new ones painted is what a freshly
// painted pane shows, a reader who scrolled away keeps the same lines in
// sight, and selected lines are copied whole.
#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <random>

#include "logview.h"

namespace mainwindow {
namespace {

QString RandomText(std::mt19937& random) {
  static const QStringList words = {QStringLiteral("第 12 次, 向 MR-500 发送:"), QStringLiteral("01 03 00 06 00 01 64 0B"),
                                    QStringLiteral("CRC校验正确  成功读取 1# 仪表"), QString(), QStringLiteral("收到: ")};
  QString text;
  const int pieces = std::uniform_int_distribution<int>(1, 5)(random);
  for (int i = 0; i < pieces; ++i) {
    text += words[std::uniform_int_distribution<qsizetype>(0, words.size() - 1)(random)];
    if (random() % 3 != 0) text += QLatin1Char('\n');
  }
  return text;
}

// The pane as it stands in the window's backing store, which holds what was
// moved on screen as well as what was painted.
QImage OnScreen(LogView& pane) {
  // Pending paints reach the backing store first.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  QWidget* top = pane.window();
  const QPoint at = pane.viewport()->mapTo(top, QPoint(0, 0));
  return top->screen()->grabWindow(top->winId(), at.x(), at.y(), pane.viewport()->width(), pane.viewport()->height())
      .toImage();
}

// Random insertions on top and at the end: the pane's text is the text they
// make, and the picture left by moving lines and painting only new ones is
// the picture of a pane given that text at once.
TEST(LogViewTest, IncrementalTextAndPictureMatchAFreshPane) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    QWidget window;
    window.resize(420, 400);
    LogView pane(&window);
    LogView fresh(&window);
    pane.setGeometry(0, 0, 420, 200);
    fresh.setGeometry(0, 200, 420, 200);
    // The width a pane scrolls to grows with the lines it has shown; the
    // two panes have shown different lines.
    for (LogView* view : {&pane, &fresh}) view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    window.show();

    QString expected;
    for (int step = 0; step < 40; ++step) {
      const QString text = RandomText(random);
      switch (random() % 5) {
        case 0:
          pane.Append(text);
          expected += text;
          break;
        case 1:
          if (step % 13 == 0) {
            pane.SetText(text);
            expected = text;
            break;
          }
          [[fallthrough]];
        default:
          pane.InsertOnTop(text);
          expected = text + expected;
      }
      ASSERT_EQ(pane.Text(), expected) << step;
      ASSERT_EQ(pane.LineCount(), expected.isEmpty() ? 0 : expected.count(QLatin1Char('\n')) + 1);
      if (step % 4 == 3) {
        fresh.SetText(expected);
        ASSERT_EQ(pane.verticalScrollBar()->value(), 0);
        EXPECT_EQ(OnScreen(pane), OnScreen(fresh)) << step;
      }
    }
  }
}

TEST(LogViewTest, AReaderWhoScrolledAwayKeepsTheSameLines) {
  LogView pane;
  pane.resize(300, 120);
  QString text;
  for (int i = 0; i < 40; ++i) text += QStringLiteral("line %1\n").arg(i);
  pane.SetText(text);
  pane.show();
  QScrollBar* bar = pane.verticalScrollBar();
  bar->setValue(5);
  pane.InsertOnTop(QStringLiteral("new 1\nnew 2\n\n"));
  EXPECT_EQ(bar->value(), 8);
  // A reader at the top sees the newest lines.
  bar->setValue(0);
  pane.InsertOnTop(QStringLiteral("newest\n"));
  EXPECT_EQ(bar->value(), 0);
  EXPECT_TRUE(pane.Text().startsWith(QStringLiteral("newest\nnew 1\nnew 2\n\nline 0\n")));
}

// A line far longer than any screen (a meter's garbage of the longest QM
// reply) is shown up to its first 4,096 characters and "…": the pane
// scrolls as far as those, and still selects and copies the line whole. A
// line of 4,096 characters is shown whole.
TEST(LogViewTest, AVeryLongLineIsShownInPartAndCopiedWhole) {
  const QString shown(4096, QLatin1Char('5'));
  int scrollsTo[2] = {0, 0};
  qreal digit = 0, mark = 0;
  for (const bool longer : {false, true}) {
    SCOPED_TRACE(longer ? "longer" : "4,096 characters");
    const QString line = longer ? shown + QString(127'000, QLatin1Char('5')) : shown;
    LogView pane;
    pane.resize(300, 120);
    pane.SetText(line + QStringLiteral("\nnext"));
    pane.show();
    OnScreen(pane);
    QCoreApplication::processEvents();  // the bars follow the widest line painted
    scrollsTo[longer] = pane.horizontalScrollBar()->maximum();
    digit = QFontMetricsF(pane.font()).horizontalAdvance(QLatin1Char('5'));
    mark = QFontMetricsF(pane.font()).horizontalAdvance(QChar(0x2026));
    pane.SelectAll();
    EXPECT_EQ(pane.SelectedText(), line + QStringLiteral("\nnext"));
  }
  EXPECT_GT(scrollsTo[0], 4000 * digit - 300);
  EXPECT_NEAR(scrollsTo[1] - scrollsTo[0], mark, 2.0) << "only the mark stands after the shown part";
}

TEST(LogViewTest, SelectedLinesAreCopiedWhole) {
  LogView pane;
  pane.resize(300, 200);
  pane.SetText(QStringLiteral("发送: 01 03\n收到: 01 03 02\nCRC校验正确\n"));
  pane.show();
  const int line = pane.fontMetrics().lineSpacing();
  QWidget* area = pane.viewport();
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 2 + line / 2), area->mapToGlobal(QPointF(10, 2 + line / 2)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(area, &press);
  QMouseEvent drag(QEvent::MouseMove, QPointF(40, 2 + line + line / 2), area->mapToGlobal(QPointF(40, 2 + line + line / 2)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(area, &drag);
  EXPECT_EQ(pane.SelectedText(), QStringLiteral("发送: 01 03\n收到: 01 03 02"));

  QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
  QApplication::sendEvent(&pane, &copy);
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("发送: 01 03\n收到: 01 03 02"));

  QKeyEvent all(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
  QApplication::sendEvent(&pane, &all);
  EXPECT_EQ(pane.SelectedText(), pane.Text());
  // A new text drops the selection.
  pane.SetText(QStringLiteral("x"));
  EXPECT_TRUE(pane.SelectedText().isEmpty());
}

}  // namespace
}  // namespace mainwindow
