/*
 * Runs a communication check against one meter and can then send the controller type table through
 * the same port. The constructor fills the controls from the saved test settings. accept checks
 * the address, opens the port and passes a request to StartExchange, which creates a
 * TestExchangeRun; a single-shot timer then calls OnWaitOver until the run asks for no further
 * wait. While run_ is set, Busy is true and both actions refuse to start. A check that gets any
 * reply leaves the port open and enables the set-device button, which SendControllerTypes needs.
 */
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <fstream>

#include "dialogs.h"
#include "paths.h"
#include "widgets.h"

namespace trellan::gui {

CommTestDialog::CommTestDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Velmora测试"));
  ProfileFile profile(ProfilePath());
  const TestSettings s = LoadTestSettings(profile);
  BaudCombo = MakeCombo({"300", "600", "1200", "2400", "4800", "9600"}, s.BaudIndex, 0);
  DataBitsCombo = MakeCombo({"7", "8"}, s.DataBitsIndex, 0);
  ParityCombo = MakeCombo({"无校验", "奇校验", "偶校验"}, s.ParityIndex, 0);
  StopBitsCombo = MakeCombo({"1", "2", "1.5"}, s.StopBitsIndex, 0);
  QStringList ports;
  for (int i = 1; i <= 16; ++i) ports << QStringLiteral("COM%1").arg(i);
  // The list offers COM1 to COM16, but the combo is editable, so a saved or typed name outside
  // that list is kept as text.
  PortCombo = MakeCombo(ports, 0, 0);
  PortCombo->setEditable(true);
  PortCombo->setCurrentText(FromUtf8(s.PortName));
  // The protocol is not restored from the saved settings and starts at the first entry each time;
  // its index selects the request and the reply display.
  ProtocolCombo = MakeCombo({"QM仪表协议", "MouBus_RTU协议", "MouBus_ASCII协议"}, 0, 0);
  AddressEdit = new QLineEdit(QString::number(s.Address));
  RequestDisplay = new QLineEdit;
  ReplyDisplay = new QLineEdit;
  RequestDisplay->setReadOnly(true);
  ReplyDisplay->setReadOnly(true);
  Status = new QLabel(QStringLiteral("当前动作"));
  Progress = new QProgressBar;
  Progress->setRange(0, 50);
  CheckButton = new QPushButton(QStringLiteral("通讯检测"));
  auto* check = CheckButton;
  SetDeviceButton = new QPushButton(QStringLiteral("设置设备(&D)"));
  // Stays off until a check has had a reply, because SendControllerTypes sends through the port
  // that check left open.
  SetDeviceButton->setEnabled(false);
  auto* close = new QPushButton(QStringLiteral("关  闭"));
  check->setDefault(true);
  // The check is the default button and runs accept, so Enter starts a check instead of closing
  // the dialog.
  connect(check, &QPushButton::clicked, this, &CommTestDialog::accept);
  connect(SetDeviceButton, &QPushButton::clicked, this, &CommTestDialog::SendControllerTypes);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  waitTimer_ = new QTimer(this);
  waitTimer_->setSingleShot(true);
  connect(waitTimer_, &QTimer::timeout, this, &CommTestDialog::OnWaitOver);

  auto* group = new QGroupBox(QStringLiteral("通讯设置"));
  auto* grid = new QGridLayout(group);
  const std::pair<const char*, QWidget*> rows[] = {
      {"仪表地址", AddressEdit}, {"波 特 率", BaudCombo},   {"数 据 位", DataBitsCombo}, {"停 止 位", StopBitsCombo},
      {"校 验 位", ParityCombo}, {"串 口 号", PortCombo}, {"通讯协议", ProtocolCombo}};
  int row = 0;
  for (const auto& [label, widget] : rows) {
    grid->addWidget(new QLabel(QString::fromUtf8(label)), row, 0);
    grid->addWidget(widget, row++, 1);
  }
  auto* layout = new QGridLayout(this);
  layout->addWidget(group, 0, 0, 1, 3);
  layout->addWidget(RequestDisplay, 1, 0, 1, 3);
  layout->addWidget(ReplyDisplay, 2, 0, 1, 3);
  layout->addWidget(Status, 3, 0, 1, 3);
  layout->addWidget(Progress, 4, 0, 1, 3);
  layout->addWidget(check, 5, 0);
  layout->addWidget(SetDeviceButton, 5, 1);
  layout->addWidget(close, 5, 2);
}

CommTestDialog::~CommTestDialog() = default;

void CommTestDialog::ShowStatus(const QString& text) { Status->setText(text); }

void CommTestDialog::SetBusy(bool busy) {
  CheckButton->setEnabled(!busy);
  SetDeviceButton->setEnabled(!busy && setDeviceAllowed_);
}

void CommTestDialog::accept() {
  if (Busy()) return;
  bool ok = false;
  const int address = AddressEdit->text().trimmed().toInt(&ok);
  if (!ok || address < 1 || address > 255) {
    QMessageBox::warning(this, LibraryCaption(), QStringLiteral("请输入一个介于 1 和 255 之间的整数。"));
    return;
  }
  ShowStatus(QStringLiteral("试着与Velmora"));
  int baud = 300;
  // The baud is the leading digits of the combo text, so "9600" gives 9600; text with no leading
  // digit keeps 300.
  const auto digits = QRegularExpression(QStringLiteral("^\\d+")).match(BaudCombo->currentText());
  if (digits.hasMatch()) baud = digits.captured().toInt();
  const std::string portName = PortCombo->currentText().toStdString();
  ShowStatus(QStringLiteral("正在查找%1 波特率 %2 BPS").arg(FromUtf8(portName)).arg(baud));
  // The test always runs at 8 data bits, no parity and one stop bit.
  if (!testPort_.Open(DevicePathOfPort(portName), baud, 8, 0, 0, false, false)) {
    FinishCheck(false, address);
    return;
  }
  const int protocol = ProtocolCombo->currentIndex();
  const TestRequest request = BuildTestRequest(protocol, address);
  RequestDisplay->setText(FromUtf8(request.display));
  // With no reply the port is closed; with a reply it stays open. SetBusy runs again here because
  // OnWaitOver's SetBusy(false) ran before setDeviceAllowed_ was set.
  StartExchange(request.bytes, protocol, [this, address](bool answered) {
    if (!answered) {
      testPort_.Close();
    } else {
      setDeviceAllowed_ = true;
      SetBusy(false);
    }
    FinishCheck(answered, address);
  });
}

void CommTestDialog::FinishCheck(bool answered, int address) {
  ShowStatus(answered ? QStringLiteral("串口接收到仪表回送的数据，是否正确还需人工判断！")
                      : QStringLiteral("串口未接收到任何回应！"));
  ProfileFile profile(ProfilePath());
  // Saved whether or not the meter answered, including the data bits, parity and stop bits
  // choices, which the check itself does not use.
  SaveTestSettings(profile, {PortCombo->currentText().toStdString(), address, BaudCombo->currentIndex(),
                             DataBitsCombo->currentIndex(), ParityCombo->currentIndex(),
                             StopBitsCombo->currentIndex()});
  if (Finished) Finished();
}

void CommTestDialog::StartExchange(const std::string& request, int protocol,
                                   std::function<void(bool answered)> done) {
  ReplyDisplay->clear();
  // Creating run_ is what makes Busy true, so it happens before the timer starts.
  run_ = std::make_unique<TestExchangeRun>(testPort_, request);
  exchangeDone_ = std::move(done);
  exchangeProtocol_ = protocol;
  step_ = 0;
  SetBusy(true);
  waitTimer_->start(TestExchangeRun::kFirstWaitMs);
}

void CommTestDialog::OnWaitOver() {
  // The bar shows step_ modulo 51: step 50 shows 50, step 51 shows 0 again.
  Progress->setValue(step_++ % (Progress->maximum() + 1));
  if (const auto wait = run_->Next()) {
    waitTimer_->start(*wait);
    return;
  }
  Progress->setValue(Progress->maximum());
  const TestExchange exchange = run_->Result();
  // run_ is reset before the completion runs, so Busy is already false when it is called.
  run_.reset();
  const bool answered = !exchange.reply.empty();
  if (answered) ReplyDisplay->setText(FromUtf8(TestReplyDisplay(exchangeProtocol_, exchange)));
  SetBusy(false);
  // The completion is moved out before the call, so a completion that starts a new exchange can
  // store its own without destroying the one still running.
  auto done = std::move(exchangeDone_);
  done(answered);
}

void CommTestDialog::SendControllerTypes() {
  if (Busy()) return;
  ShowStatus(QStringLiteral("设置通信控制器仪表类型"));
  auto finish = [this](bool done) {
    ShowStatus(done ? QStringLiteral("设置通信控制器仪表类型成功") : QStringLiteral("设置通信控制器仪表类型失败"));
    if (Finished) Finished();
  };
  std::ifstream table(ControllerTypeTablePath());
  // A missing table file and a table from which no frame is built both end as a failed send.
  const auto frame = table ? ControllerTypeFrame(table) : std::nullopt;
  if (!frame) {
    finish(false);
    return;
  }
  if (!testPort_.IsOpen()) {
    QMessageBox::warning(this, LibraryCaption(), QString::fromUtf8(kNoTestPortMessage.data()));
    finish(false);
    return;
  }
  // Protocol 0 selects how OnWaitOver shows the reply; finish reports success whenever any reply
  // came back.
  StartExchange(*frame, 0, finish);
}

}  // namespace trellan::gui
