// The real tools window under the offscreen platform: its protocol options
// come from a catalogue file, and typing and pressing its buttons fill the
// result boxes.
#include "tools/datatools.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/database.h"
#include "recordedmessages.h"

namespace tools {
namespace {

template <typename W>
W* Control(QWidget& window, const char* name) {
  auto* control = window.findChild<W*>(QString::fromUtf8(name));
  EXPECT_NE(control, nullptr) << name;
  return control;
}

std::string Text(QLineEdit* edit) { return edit->text().toStdString(); }

TEST(DataToolsWindow, TypeComputeAndRead) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::filesystem::path path = folder.path().toStdString();
  std::filesystem::copy_file(CATALOGUE_BLANK_FILE, path / catalogue::kLocalFileName);
  catalogue::Catalogue db(path);
  std::string panel;
  ASSERT_TRUE(db.OpenDatabase(catalogue::kLocalDatabase, panel)) << db.LastMessage();

  RecordedMessages messages;
  QPointer<DataTools> window = new DataTools(&db, {10, 7, 3}, &messages);
  window->show();
  EXPECT_EQ(window->windowTitle(), QStringLiteral("通讯协议校验码工具 V 10.07.03"));

  // The catalogue's fourteen protocol rows; the fifteenth button is spare.
  auto* first = Control<QRadioButton>(*window, "DataCrcMode0");
  auto* spare = Control<QRadioButton>(*window, "DataCrcMode14");
  EXPECT_EQ(first->text(), QStringLiteral("QM仪表协议"));
  EXPECT_TRUE(first->isChecked());
  EXPECT_EQ(spare->text(), QStringLiteral("备用"));
  EXPECT_FALSE(spare->isEnabled());

  auto* input = Control<QLineEdit>(*window, "OutString0");
  auto* result = Control<QLineEdit>(*window, "OutString1");
  auto* tidied = Control<QLineEdit>(*window, "OutString3");
  auto* explanation = Control<QPlainTextEdit>(*window, "OutString2");
  auto* compute = Control<QPushButton>(*window, "Command1_0");
  EXPECT_EQ(compute->text(), QStringLiteral("计算校验码"));

  // Check code of QM, typed with a hex group mixed in.
  QTest::keyClicks(input, QStringLiteral("@ 30 31RD"));
  EXPECT_EQ(Text(tidied), " 40 30 31 52 44");
  Control<QRadioButton>(*window, "ConShowType1")->click();
  EXPECT_EQ(Text(tidied), "@01RD");
  input->clear();
  QTest::keyClicks(input, QStringLiteral("@01RD"));
  compute->click();
  EXPECT_EQ(Text(result), "17");

  // Modbus-ASCII LRC on option 3.
  Control<QRadioButton>(*window, "DataCrcMode3")->click();
  input->setText(QStringLiteral(":010300000001"));
  compute->click();
  EXPECT_EQ(Text(result), "FB");

  // Value to custom float, with its explanation on the second tab.
  Control<QRadioButton>(*window, "OutMode0")->click();
  EXPECT_EQ(compute->text(), QStringLiteral("数值->自定义浮点数"));
  input->clear();
  QTest::keyClicks(input, QStringLiteral("50"));
  compute->click();
  EXPECT_EQ(Text(result), "06C80000");
  EXPECT_TRUE(explanation->toPlainText().startsWith(
      QStringLiteral("具体数值转换成自定义浮点数的计算过程\n\n第一步: 判断数据 50 ")));
  EXPECT_TRUE(explanation->toPlainText().endsWith(QStringLiteral("就是 : 06C80000\n\n")));

  // Custom float to value pads the input box itself.
  Control<QRadioButton>(*window, "OutMode1")->click();
  input->setText(QStringLiteral("418"));
  compute->click();
  EXPECT_EQ(Text(input), "00000418");
  EXPECT_TRUE(messages.shown.empty());

  // Bad input: the message, and no earlier answer left beside it.
  ASSERT_FALSE(Text(result).empty());
  input->setText(QStringLiteral("12345678G"));
  compute->click();
  EXPECT_EQ(messages.shown, std::vector<std::string>{std::string(kNeedHex8Message)});
  EXPECT_EQ(Text(result), "");
  EXPECT_EQ(explanation->toPlainText(), QString());

  // A value out of the code's range: the box opens over an empty result
  // and explanation, not beside the answer for the value before.
  Control<QRadioButton>(*window, "DataCrcMode0")->click();
  Control<QRadioButton>(*window, "OutMode2")->click();
  input->setText(QStringLiteral("100"));
  compute->click();
  ASSERT_EQ(Text(result), "6400");
  ASSERT_FALSE(explanation->toPlainText().isEmpty());
  messages.shown.clear();
  std::vector<std::string> whileOpen;
  messages.whileOpen = [&] { whileOpen = {Text(result), explanation->toPlainText().toStdString()}; };
  input->setText(QStringLiteral("70000"));
  compute->click();
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].rfind("输入的数值超出范围", 0), 0u) << messages.shown[0];
  EXPECT_EQ(whileOpen, (std::vector<std::string>{"", ""}));
  EXPECT_EQ(Text(result), "");
  messages.whileOpen = nullptr;

  // The exit button closes and deletes the window.
  Control<QPushButton>(*window, "Command1_1")->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
}

}  // namespace
}  // namespace tools
