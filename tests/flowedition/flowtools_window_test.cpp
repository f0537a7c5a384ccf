// The older tools window under the offscreen platform: typing and pressing
// its buttons fill the result and explanation, the kinds grey out a mode.
#include "flowedition/flowtools.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "recordedmessages.h"

namespace flowedition {
namespace {

using Recorded = tools::RecordedMessages;

template <typename W>
W* Control(QWidget& window, const char* name) {
  auto* control = window.findChild<W*>(QString::fromUtf8(name));
  EXPECT_NE(control, nullptr) << name;
  return control;
}

TEST(FlowToolsWindow, TypeChooseComputeAndClose) {
  Recorded messages;
  QPointer<DataTools> window = new DataTools({10, 7, 3}, &messages);
  window->show();
  EXPECT_EQ(window->windowTitle(), QStringLiteral("通讯协议校验码工具 V 10.07.03"));
  EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "a fixed border";

  auto* input = Control<QPlainTextEdit>(*window, "OutString0");
  auto* result = Control<QLineEdit>(*window, "OutString1");
  auto* label = Control<QLabel>(*window, "Label1_7");
  auto* explanation = Control<QPlainTextEdit>(*window, "OutString2");
  auto* compute = Control<QPushButton>(*window, "Command1_0");
  EXPECT_TRUE(Control<QRadioButton>(*window, "DataCrcMode0")->isChecked());
  EXPECT_TRUE(Control<QRadioButton>(*window, "OutMode0")->isChecked());
  EXPECT_FALSE(compute->isEnabled()) << "nothing typed yet";

  // The QM check code of a typed frame, as the codes of its two characters.
  QTest::keyClicks(input, QStringLiteral("40 30 31 52 44"));
  EXPECT_TRUE(compute->isEnabled());
  compute->click();
  EXPECT_EQ(result->text(), QStringLiteral("31 37"));
  EXPECT_EQ(label->text(), QStringLiteral("校验码"));

  // A kind that works on hex groups greys out the character mode.
  Control<QRadioButton>(*window, "DataCrcMode2")->click();
  EXPECT_FALSE(Control<QRadioButton>(*window, "OutMode1")->isEnabled());
  compute->click();
  EXPECT_EQ(result->text(), QStringLiteral("46 53"));

  // A short float code is filled up behind in the box and explained.
  Control<QRadioButton>(*window, "OutMode3")->click();
  EXPECT_EQ(compute->text(), QStringLiteral("浮点数转换成数值"));
  EXPECT_EQ(label->text(), QStringLiteral("数值"));
  input->clear();
  QTest::keyClicks(input, QStringLiteral("418"));
  compute->click();
  EXPECT_EQ(input->toPlainText(), QStringLiteral("41800000"));
  EXPECT_EQ(result->text(), QStringLiteral("0.25"));
  EXPECT_TRUE(explanation->toPlainText().startsWith(QStringLiteral("第一步: 将数据 41800000")));
  EXPECT_EQ(explanation->toPlainText().count(QStringLiteral("步: ")), 5);
  EXPECT_TRUE(messages.shown.empty());

  // A value that is no number: the box opens over an empty result and
  // explanation, not beside the answer for the code before.
  Control<QRadioButton>(*window, "OutMode2")->click();
  input->clear();
  QTest::keyClicks(input, QStringLiteral("12a"));
  std::vector<QString> whileOpen;
  messages.whileOpen = [&] { whileOpen = {result->text(), explanation->toPlainText()}; };
  compute->click();
  EXPECT_EQ(messages.shown, std::vector<std::string>{std::string(tools::kNeedDecimalMessage)});
  EXPECT_EQ(whileOpen, (std::vector<QString>{QString(), QString()}));
  messages.whileOpen = nullptr;

  Control<QPushButton>(*window, "Command1_1")->click();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull()) << "the exit button closes and deletes the window";
}

}  // namespace
}  // namespace flowedition
