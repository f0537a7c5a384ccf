/*
 * The window is a widget shell around a DataToolsLogic: each event handler forwards to the logic
 * and then calls ShowLogic, which copies the logic's strings, tool mode, chosen protocol, view and
 * button caption back into the widgets. commands_ is declared and so built before logic_, which
 * takes it as its ToolMessages; the compute and show callbacks given to commands_ only capture
 * this and run later, on a click. BuildToolTabs creates every widget pointer through
 * BuildCheckPage before Form_Load and ShowLogic read them. ShowLogic writes the boxes with their
 * signals blocked, so text the logic produced is not fed back into SetInput.
 */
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
#include <QVBoxLayout>

#include "catalogue/meterlist.h"

namespace tools {
namespace {

constexpr int kStartWidth = 760;
constexpr int kStartHeight = 620;

// Converts with the explicit length, so a string_view that is not null-terminated converts only
// its own bytes.
QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The explanation's CR LF line ends as the text box wants them.
QString PlainLines(const std::string& text) { return Q(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

}  // namespace

// Qt::Window makes this a top-level window even when a parent is given.
DataTools::DataTools(catalogue::Catalogue* db, ProgramVersion version, ToolMessages* messages,
                     QWidget* parent)
    : QWidget(parent, Qt::Window),
      commands_(*this, messages, [this] { logic_.Compute(); }, [this] { ShowLogic(); }),
      logic_(commands_) {
  // Closing deletes the window, so no pointer to it stays usable after it is closed.
  setAttribute(Qt::WA_DeleteOnClose);
  // The fill callback runs inside BuildToolTabs, so outString_, outMode_, dataCrcMode_,
  // conShowType_ and command1_ are all set once this returns; explanation_ is the box OutString(2)
  // on the other tab.
  explanation_ = BuildToolTabs(*this, [this](QWidget& page) { BuildCheckPage(page); });
  // Room for three protocol names side by side.
  resize(kStartWidth, kStartHeight);
  // Last, because it writes the protocol buttons and ShowLogic dereferences every widget array.
  Form_Load(db, version);
}

DataTools::~DataTools() = default;

// Input, outputs, modes, protocols and buttons in the frame, the hints under it.
void DataTools::BuildCheckPage(QWidget& page) {
  auto* frame = new QGroupBox(QStringLiteral("校验计算"), &page);
  frame->setObjectName(QStringLiteral("Frame3"));
  auto* grid = new QGridLayout(frame);

  // Indexed by OutString number; entry 2 is null because the explanation box lives on the other
  // tab, and the loop below skips index 2.
  const char* labels[] = {"输入数据", "输出结果", nullptr, "数据整理"};
  int row = 0;
  // Boxes 0, 1 and 3 take grid rows 0, 1 and 2; only the input box (0) stays editable.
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
  // Only the input box reports changes; ShowLogic's QSignalBlocker keeps its own writes from
  // coming back here.
  connect(outString_[0], &QLineEdit::textChanged, this, [this] { OutString_Change(0); });

  // OptionFrame fills outMode_, so the tool-tip loop below finds all eight buttons.
  auto* modes = OptionFrame(*frame, outMode_, QStringLiteral("OutMode"), 2, ToolModeCaption,
                            [this](int id) { OutMode_Click(id); });
  for (int i = 0; i < kToolModes; ++i) outMode_[static_cast<std::size_t>(i)]->setToolTip(Q(ToolModeToolTip(i)));
  grid->addWidget(modes, row++, 0, 1, 5);
  // Every option starts spare; the catalogue's protocols name them.
  auto* protocols = OptionFrame(*frame, dataCrcMode_, QStringLiteral("DataCrcMode"), 3,
                                [](int) { return kSpareCaption; }, [this](int id) { DataCrcMode_Click(id); });
  grid->addWidget(protocols, row++, 0, 1, 5);

  // Owned by the window; the id given to addButton is the index passed on to ConShowType_Click.
  auto* conShowTypeGroup = new QButtonGroup(this);
  const char* showTypes[] = {"十六进制", "AscⅡ码"};
  auto* buttons = new QHBoxLayout;
  for (int i = 0; i < 2; ++i) {
    auto* button = new QRadioButton(QString::fromUtf8(showTypes[i]), frame);
    button->setObjectName(QStringLiteral("ConShowType%1").arg(i));
    conShowTypeGroup->addButton(button, i);
    buttons->addWidget(button);
    conShowType_[static_cast<std::size_t>(i)] = button;
  }
  // Starts on the hex view, matching the logic's initial showHex_.
  conShowType_[0]->setChecked(true);
  connect(conShowTypeGroup, &QButtonGroup::idClicked, this, [this](int id) { ConShowType_Click(id); });
  buttons->addStretch();
  // The two command buttons go on the same row, after the stretch, so they sit at its right end.
  command1_ = CommandButtons(*frame, *buttons, [this](int index) { commands_.Command1_Click(index); });
  grid->addLayout(buttons, row++, 0, 1, 5);

  auto* pageLayout = new QVBoxLayout(&page);
  pageLayout->addWidget(frame);
  static constexpr const char* kHints[] = {
      "提示:",
      "1:十六进制数据是以空格或 \\ 符号相隔开,如 40 30 31\\52\\44...,也可与Ascii码混合输入,如 @ 30 31 R 44 31 37\\0D",
      "2:浮点数 目前仅在QM智能流量类仪表中出现,用4个字节表示",
      "3:浮点数与数值之间相互转换中存在着很小的误差",
  };
  for (auto* hint : HintLabels(page, kHints)) {
    hint->setWordWrap(true);
    pageLayout->addWidget(hint);
  }
  pageLayout->addStretch();
}

// A null catalogue gives an empty list: all fifteen options stay spare and disabled, and the
// logic's chosen option stays -1.
void DataTools::Form_Load(catalogue::Catalogue* db, ProgramVersion version) {
  std::vector<ProtocolOption> options;
  if (db != nullptr) {
    for (const auto& entry : catalogue::ReadProtocolList(*db)) options.push_back({entry.name, entry.code});
  }
  logic_.Form_Load(options);
  // With four protocol rows, buttons 0 to 3 get their names and are enabled, and buttons 4 to 14
  // keep the spare caption and are disabled.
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
  // Only the input box (0) is connected, so other indices are ignored.
  if (index != 0) return;
  logic_.SetInput(outString_[0]->text().toStdString());
  ShowLogic();
}

// Each box is compared before it is written, so an unchanged box keeps its cursor and no
// textChanged is raised; a changed box is written under a QSignalBlocker.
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
  // Converted to LF first, so it is compared in the same form as the box holds.
  const QString explanation = PlainLines(logic_.Explanation());
  if (explanation_->toPlainText() != explanation) explanation_->setPlainText(explanation);

  // ToolMode stays within 0 to 7 because the logic's OutMode_Click ignores other indices.
  outMode_[static_cast<std::size_t>(logic_.ToolMode())]->setChecked(true);
  // ChosenProtocol is -1 when the list is empty, and then no protocol button is checked.
  if (logic_.ChosenProtocol() >= 0) dataCrcMode_[static_cast<std::size_t>(logic_.ChosenProtocol())]->setChecked(true);
  conShowType_[logic_.ShowHex() ? 0 : 1]->setChecked(true);
  command1_[0]->setText(Q(logic_.CommandCaption()));
}

}  // namespace tools
