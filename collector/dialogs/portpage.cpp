/*
 * Edits a PortSettings for a modal settings page and writes it back only when OK is pressed with
 * an integer interval. Each combo opens at the stored index, and an index out of range leaves it
 * with no selection. accept refuses a non-integer interval and keeps the page open; otherwise it
 * copies every control into port_. Cancel leaves port_ untouched.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs.h"
#include "widgets.h"

namespace trellan::gui {
PortPage::PortPage(PortSettings& port, QWidget* parent) : QDialog(parent), port_(port) {
  setWindowTitle(QStringLiteral("通讯串口设置"));
  QStringList ports;
  // Sixteen entries, so PortIndex 0 is COM1 and 15 is COM16.
  for (int i = 1; i <= 16; ++i) ports << QStringLiteral("COM%1").arg(i);
  QStringList bauds;
  for (int b : kBaudTable) bauds << QString::number(b);
  // With fallback -1, an out-of-range stored index shows an empty combo, and accept then writes -1
  // back.
  PortCombo = MakeCombo(ports, port.PortIndex, -1);
  BaudCombo = MakeCombo(bauds, port.BaudIndex, -1);
  // DataBitsIndex 0 means 4 data bits and 4 means 8.
  DataBitsCombo = MakeCombo({"4", "5", "6", "7", "8"}, port.DataBitsIndex, -1);
  ParityCombo = MakeCombo({"无校验", "偶校验", "奇校验", "符号校验", "空校验"}, port.ParityIndex, -1);
  StopBitsCombo = MakeCombo({"1位停止位", "1.5位停止位", "2位停止位"}, port.StopBitsIndex, -1);
  DtrDsr = new QCheckBox(QStringLiteral("DTR/DSR"));
  RtsCts = new QCheckBox(QStringLiteral("RTS/CTS"));
  XonXoff = new QCheckBox(QStringLiteral("XON/XOFF"));
  // The flags are stored as ints, where any nonzero value checks the box; accept writes back 0 or
  // 1.
  DtrDsr->setChecked(port.DtrDsr != 0);
  RtsCts->setChecked(port.RtsCts != 0);
  XonXoff->setChecked(port.XonXoff != 0);
  Interval = new QLineEdit(QString::number(port.SendIntervalMs));

  auto* settings = new QGroupBox(QStringLiteral("串口设置"));
  auto* form = new QFormLayout(settings);
  form->addRow(QStringLiteral("串口号(&C)"), PortCombo);
  form->addRow(QStringLiteral("波特率(&B)"), BaudCombo);
  form->addRow(QStringLiteral("数据位"), DataBitsCombo);
  form->addRow(QStringLiteral("校验"), ParityCombo);
  form->addRow(QStringLiteral("停止位"), StopBitsCombo);
  auto* flow = new QHBoxLayout;
  flow->addWidget(DtrDsr);
  flow->addWidget(RtsCts);
  flow->addWidget(XonXoff);
  form->addRow(QStringLiteral("控制流"), flow);

  auto* interval = new QGroupBox(QStringLiteral("间隔设置"));
  auto* intervalRow = new QHBoxLayout(interval);
  intervalRow->addWidget(
      new QLabel(QStringLiteral("    串口发送数据的时间间隔设置，一般在20 - 500之间，数值越大，通讯越慢。")));
  intervalRow->addWidget(Interval);
  intervalRow->addWidget(new QLabel(QStringLiteral("毫秒")));

  auto* buttons = MakeOkCancel(this, QStringLiteral("确 定 (&O)"), QStringLiteral("取 消 (&C)"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(settings);
  layout->addWidget(interval);
  layout->addWidget(buttons);
}

void PortPage::accept() {
  bool ok = false;
  const int interval = Interval->text().trimmed().toInt(&ok);
  // Only the parse is checked: "abc" and "20.5" are refused, while "-5" or "10000" pass despite
  // the 20–500 hint.
  if (!ok) {
    QMessageBox::warning(this, LibraryCaption(), QStringLiteral("请输入一个整数。"));
    return;
  }
  // Nothing is written before the interval parses, so a refused input leaves port_ as it was.
  port_.PortIndex = PortCombo->currentIndex();
  port_.BaudIndex = BaudCombo->currentIndex();
  port_.DataBitsIndex = DataBitsCombo->currentIndex();
  port_.ParityIndex = ParityCombo->currentIndex();
  port_.StopBitsIndex = StopBitsCombo->currentIndex();
  port_.DtrDsr = DtrDsr->isChecked() ? 1 : 0;
  port_.RtsCts = RtsCts->isChecked() ? 1 : 0;
  port_.XonXoff = XonXoff->isChecked() ? 1 : 0;
  port_.SendIntervalMs = interval;
  QDialog::accept();
}

}  // namespace trellan::gui
