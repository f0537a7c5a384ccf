#include "tools/datatools.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "catalogue/meterlist.h"
#include "tools/toolwindowparts.h"

namespace tools {
namespace {

constexpr int kStartWidth = 760;
constexpr int kStartHeight = 620;

QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The explanation's CR LF line ends as the text box wants them.
QString PlainLines(const std::string& text) { return Q(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

}  // namespace

DataTools::DataTools(catalogue::Catalogue* db, ProgramVersion version, ToolMessages* messages,
                     QWidget* parent)
    : QWidget(parent, Qt::Window), logic_(MessagesFor(messages, ownMessages_, *this)) {
  setAttribute(Qt::WA_DeleteOnClose);
  BuildLayout();
  // Room for three protocol names side by side.
  resize(kStartWidth, kStartHeight);
  Form_Load(db, version);
}

DataTools::~DataTools() = default;

void DataTools::BuildLayout() {
  auto* tabs = new QTabWidget(this);
  tabs->setObjectName(QStringLiteral("SSTab1"));

  // Tab 0: input, outputs, modes, protocols and buttons.
  auto* page0 = new QWidget(tabs);
  auto* frame = new QGroupBox(QStringLiteral("校验计算"), page0);
  frame->setObjectName(QStringLiteral("Frame3"));
  auto* grid = new QGridLayout(frame);

  const char* labels[] = {"输入数据", "输出结果", nullptr, "数据整理"};
  int row = 0;
  for (int i : {0, 1, 3}) {
    auto* edit = new QLineEdit(frame);
    edit->setObjectName(QStringLiteral("OutString%1").arg(i));
    if (i != 0) edit->setReadOnly(true);
    grid->addWidget(new QLabel(QString::fromUtf8(labels[i]), frame), row, 0);
    grid->addWidget(edit, row, 1, 1, 4);
    outString_[static_cast<std::size_t>(i)] = edit;
    ++row;
  }
  outString_[3]->setToolTip(QStringLiteral("自动将输入数据转换成标准\\统一的写法"));
  connect(outString_[0], &QLineEdit::textChanged, this, [this] { OutString_Change(0); });

  auto* modes = new QGroupBox(frame);
  auto* modeGrid = new QGridLayout(modes);
  outModeGroup_ = new QButtonGroup(this);
  for (int i = 0; i < kToolModes; ++i) {
    auto* button = new QRadioButton(Q(ToolModeCaption(i)), modes);
    button->setObjectName(QStringLiteral("OutMode%1").arg(i));
    button->setToolTip(Q(ToolModeToolTip(i)));
    outModeGroup_->addButton(button, i);
    modeGrid->addWidget(button, i / 2, i % 2);
    outMode_[static_cast<std::size_t>(i)] = button;
  }
  connect(outModeGroup_, &QButtonGroup::idClicked, this, [this](int id) { OutMode_Click(id); });
  grid->addWidget(modes, row++, 0, 1, 5);

  auto* protocols = new QGroupBox(frame);
  auto* protocolGrid = new QGridLayout(protocols);
  dataCrcModeGroup_ = new QButtonGroup(this);
  for (int i = 0; i < kProtocolButtons; ++i) {
    auto* button = new QRadioButton(Q(kSpareCaption), protocols);
    button->setObjectName(QStringLiteral("DataCrcMode%1").arg(i));
    dataCrcModeGroup_->addButton(button, i);
    protocolGrid->addWidget(button, i / 3, i % 3);
    dataCrcMode_[static_cast<std::size_t>(i)] = button;
  }
  connect(dataCrcModeGroup_, &QButtonGroup::idClicked, this, [this](int id) { DataCrcMode_Click(id); });
  grid->addWidget(protocols, row++, 0, 1, 5);

  conShowTypeGroup_ = new QButtonGroup(this);
  const char* showTypes[] = {"十六进制", "AscⅡ码"};
  auto* buttons = new QHBoxLayout;
  for (int i = 0; i < 2; ++i) {
    auto* button = new QRadioButton(QString::fromUtf8(showTypes[i]), frame);
    button->setObjectName(QStringLiteral("ConShowType%1").arg(i));
    conShowTypeGroup_->addButton(button, i);
    buttons->addWidget(button);
    conShowType_[static_cast<std::size_t>(i)] = button;
  }
  conShowType_[0]->setChecked(true);
  connect(conShowTypeGroup_, &QButtonGroup::idClicked, this, [this](int id) { ConShowType_Click(id); });
  buttons->addStretch();
  const char* commands[] = {"计算校验码", "退    出"};
  for (int i = 0; i < 2; ++i) {
    auto* button = new QPushButton(QString::fromUtf8(commands[i]), frame);
    button->setObjectName(QStringLiteral("Command1_%1").arg(i));
    connect(button, &QPushButton::clicked, this, [this, i] { Command1_Click(i); });
    buttons->addWidget(button);
    command1_[static_cast<std::size_t>(i)] = button;
  }
  grid->addLayout(buttons, row++, 0, 1, 5);

  auto* page0Layout = new QVBoxLayout(page0);
  page0Layout->addWidget(frame);
  const char* hints[] = {
      "提示:",
      "1:十六进制数据是以空格或 \\ 符号相隔开,如 40 30 31\\52\\44...,也可与Ascii码混合输入,如 @ 30 31 R 44 31 37\\0D",
      "2:浮点数 目前仅在QM智能流量类仪表中出现,用4个字节表示",
      "3:浮点数与数值之间相互转换中存在着很小的误差",
  };
  for (int i = 0; i < 4; ++i) {
    auto* hint = new QLabel(QString::fromUtf8(hints[i]), page0);
    hint->setObjectName(QStringLiteral("Label2_%1").arg(i));
    hint->setWordWrap(true);
    page0Layout->addWidget(hint);
  }
  page0Layout->addStretch();
  tabs->addTab(page0, QStringLiteral("校验计算"));

  // Tab 1: the explanation.
  explanation_ = new QPlainTextEdit(tabs);
  explanation_->setObjectName(QStringLiteral("OutString2"));
  explanation_->setReadOnly(true);
  explanation_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  tabs->addTab(explanation_, QStringLiteral("计算过程"));

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs);
  layout->addWidget(ClockStatusBar(*this));
}

void DataTools::Form_Load(catalogue::Catalogue* db, ProgramVersion version) {
  std::vector<ProtocolOption> options;
  if (db != nullptr) {
    for (const auto& entry : catalogue::ReadProtocolList(*db)) options.push_back({entry.name, entry.code});
  }
  logic_.Form_Load(options);
  for (int i = 0; i < kProtocolButtons; ++i) {
    auto* button = dataCrcMode_[static_cast<std::size_t>(i)];
    button->setText(Q(logic_.ProtocolCaptions()[static_cast<std::size_t>(i)]));
    // A spare option has no protocol behind it.
    button->setEnabled(i < logic_.ProtocolCount());
  }
  setWindowTitle(Q(ToolsCaption(version.major, version.minor, version.revision)));
  ShowLogic();
}

void DataTools::OutMode_Click(int index) {
  logic_.OutMode_Click(index);
  ShowLogic();
}

void DataTools::DataCrcMode_Click(int index) {
  logic_.DataCrcMode_Click(index);
  ShowLogic();
}

void DataTools::ConShowType_Click(int index) {
  logic_.ConShowType_Click(index);
  ShowLogic();
}

void DataTools::OutString_Change(int index) {
  if (index != 0) return;
  logic_.SetInput(outString_[0]->text().toStdString());
  ShowLogic();
}

void DataTools::Command1_Click(int index) {
  if (index == 1) {
    close();
    return;
  }
  logic_.Compute();
  ShowLogic();
}

void DataTools::ShowLogic() {
  const auto show = [](QLineEdit* edit, const std::string& text) {
    const QString shown = Q(text);
    if (edit->text() == shown) return;
    const QSignalBlocker block(edit);
    edit->setText(shown);
  };
  show(outString_[0], logic_.Input());
  show(outString_[1], logic_.Result());
  show(outString_[3], logic_.Tidied());
  const QString explanation = PlainLines(logic_.Explanation());
  if (explanation_->toPlainText() != explanation) explanation_->setPlainText(explanation);

  outMode_[static_cast<std::size_t>(logic_.ToolMode())]->setChecked(true);
  if (logic_.ChosenProtocol() >= 0) dataCrcMode_[static_cast<std::size_t>(logic_.ChosenProtocol())]->setChecked(true);
  conShowType_[logic_.ShowHex() ? 0 : 1]->setChecked(true);
  command1_[0]->setText(Q(logic_.CommandCaption()));
}

}  // namespace tools
