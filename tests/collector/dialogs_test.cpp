// The settings page and the port page on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "builders.h"
#include "dialogs.h"

using namespace trellan;
using trellantest::MakeMeter;
using trellantest::MakeStation;

TEST(PortPage, ShowsTheDefaultsAndChangesThePortOnlyOnOk) {
  PortSettings port;
  {
    gui::PortPage page(port, nullptr);
    EXPECT_EQ(page.PortCombo->currentText(), "COM2");
    EXPECT_EQ(page.BaudCombo->currentText(), "9600");
    EXPECT_EQ(page.DataBitsCombo->currentText(), "8");
    EXPECT_EQ(page.ParityCombo->currentText(), "无校验");
    EXPECT_EQ(page.StopBitsCombo->currentText(), "1位停止位");
    EXPECT_EQ(page.Interval->text(), "50");
    page.ParityCombo->setCurrentText("符号校验");
    page.Interval->setText("5000");
    page.reject();
  }
  EXPECT_EQ(port.ParityIndex, 0);
  gui::PortPage page(port, nullptr);
  page.ParityCombo->setCurrentText("符号校验");
  page.XonXoff->setChecked(true);
  page.Interval->setText("5000");
  page.accept();
  EXPECT_EQ(page.result(), QDialog::Accepted);
  EXPECT_EQ(port.ParityIndex, 3);
  EXPECT_EQ(port.XonXoff, 1);
  EXPECT_EQ(port.SendIntervalMs, 5000);
}

TEST(ConfigPage, AddsAMeterToANewStationEditsItAndDropsEmptyStationsOnOk) {
  Collector collector;
  for (int number : {5, 1}) {
    collector.Stations.push_back(MakeStation(number));
    collector.Stations.back()->AddMeter(MakeMeter(0, 2, {{0x2010, 0x41}}, "OLD"));
  }
  gui::ConfigPage page(collector, nullptr);
  page.AddMeterTo(MakeMeter(0, 0, {{0x2010, 0x41}, {0x2011, 0x42}}, "NEW"), 3);
  ASSERT_EQ(page.Tree->topLevelItemCount(), 3);
  EXPECT_EQ(page.Tree->topLevelItem(0)->text(0), "串口编号01");
  EXPECT_EQ(page.Tree->topLevelItem(1)->text(0), "串口编号03");
  EXPECT_EQ(page.Tree->topLevelItem(2)->text(0), "串口编号05");
  ASSERT_NE(page.CurrentMeter, nullptr);
  EXPECT_EQ(page.Tree->currentItem()->text(0), "NEW(00)");
  EXPECT_EQ(page.ValueList->topLevelItemCount(), 2);

  page.AddressEdit->clear();
  QTest::keyClicks(page.AddressEdit, "12");
  EXPECT_EQ(page.CurrentMeter->BusAddress, 12);
  EXPECT_EQ(page.Tree->currentItem()->text(0), "NEW(12)");

  page.ValueList->setCurrentItem(page.ValueList->topLevelItem(0));
  EXPECT_FALSE(page.Coef[0]->isEnabled());
  page.ComputeButton->click();
  EXPECT_TRUE(page.Coef[0]->isEnabled());
  EXPECT_EQ(page.ValueList->topLevelItem(0)->text(1), " 可读写 带数值计算 ");
  QTest::keyClicks(page.Coef[1], "2.5");
  EXPECT_EQ(page.CurrentValue->CoefB, 2.5);

  page.DeleteMeter();
  EXPECT_EQ(collector.Stations.size(), 3u);  // the empty station stays until OK
  page.accept();
  EXPECT_EQ(collector.Stations.size(), 2u);
}

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
