/*
 * DataTools is the check-code tools window: a frame is typed into a text box, a check kind and an
 * output mode are picked with radio buttons, and the compute button shows a check code or a float
 * conversion. All state lives in logic_, a FlowToolsLogic. Each widget change hands the new input
 * or choice to logic_ and then calls ShowLogic. ShowLogic copies logic_'s input, result,
 * explanation, choices and button state back into the widgets, so logic_ decides what the window
 * shows.
 */
#include "flowedition/flowtools.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include <vector>

namespace flowedition {
namespace {

// The frame box is four text lines high; its height is the font's line spacing times this, plus 12
// pixels.
constexpr int kInputLines = 4;
// Wide enough for the explanation's longest lines at the usual font.
constexpr int kMinWidth = 660;

// Passes the length explicitly, so the view need not end in a null character.
QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

DataTools::DataTools(tools::ProgramVersion version, tools::ToolMessages* messages, QWidget* parent)
    // A fixed border: no minimise or maximise button.
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      commands_(*this, messages, [this] { logic_.Compute(); }, [this] { ShowLogic(); }),
      logic_(commands_) {
  // Closing the window destroys it, so each window the tools factory creates with new is freed
  // when it is closed.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("通讯协议校验码工具"));
  // BuildToolTabs returns the explanation box and has BuildCheckPage fill the check page.
  explanation_ = tools::BuildToolTabs(*this, [this](QWidget& page) { BuildCheckPage(page); });
  explanation_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Fixed to the built layout's size hint, widened to at least kMinWidth, so the window cannot be
  // resized.
  setFixedSize(sizeHint().expandedTo(QSize(kMinWidth, 0)));
  // Form_Load: the caption with the version (the status bar shows the clock).
  setWindowTitle(Q(tools::ToolsCaption(version.major, version.minor, version.revision)));
  // Copies the logic's starting kind, mode and captions into the new widgets.
  ShowLogic();
}

DataTools::~DataTools() = default;

// The frame input and its check code, the kinds and modes beside each other,
// the buttons and the hints, all on one grid.
void DataTools::BuildCheckPage(QWidget& page) {
  auto* grid = new QGridLayout(&page);
  grid->addWidget(new QLabel(QStringLiteral("指令数据"), &page), 0, 0, Qt::AlignTop);
  input_ = new QPlainTextEdit(&page);
  input_->setObjectName(QStringLiteral("OutString0"));
  input_->setFixedHeight(input_->fontMetrics().lineSpacing() * kInputLines + 12);
  // When ShowLogic rewrites the box, its signal blocker keeps this handler from firing and feeding
  // the text back into SetInput.
  connect(input_, &QPlainTextEdit::textChanged, this, [this] {
    logic_.SetInput(input_->toPlainText().toStdString());
    ShowLogic();
  });
  grid->addWidget(input_, 0, 1, 1, 2);

  resultLabel_ = new QLabel(&page);
  resultLabel_->setObjectName(QStringLiteral("Label1_7"));
  result_ = new QLineEdit(&page);
  result_->setObjectName(QStringLiteral("OutString1"));
  result_->setReadOnly(true);
  grid->addWidget(resultLabel_, 1, 0);
  grid->addWidget(result_, 1, 1, 1, 2);

  auto* kinds =
      tools::OptionFrame(page, dataCrcMode_, QStringLiteral("DataCrcMode"), 2, CheckKindCaption, [this](int id) {
        logic_.DataCrcMode_Click(id);
        ShowLogic();
      });
  auto* modes = tools::OptionFrame(page, outMode_, QStringLiteral("OutMode"), 2, OutModeCaption, [this](int id) {
    logic_.OutMode_Click(id);
    ShowLogic();
  });
  // Modes 2 and 3 are the two float conversions; they alone get this hint.
  for (int i = 2; i < kOutModes; ++i)
    outMode_[static_cast<std::size_t>(i)]->setToolTip(
        QStringLiteral("仅用于QM仪表协议,在指令栏输入8位16进制数,在校验码中显示计算数据"));
  grid->addWidget(kinds, 2, 0, 1, 2);
  grid->addWidget(modes, 2, 2);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  command1_ = tools::CommandButtons(page, *buttons, [this](int index) { commands_.Command1_Click(index); });
  // The compute button takes the longest of its captions.
  command1_[0]->setMinimumWidth(command1_[0]->fontMetrics().horizontalAdvance(QStringLiteral("数值转换成浮点数")) + 24);
  grid->addLayout(buttons, 3, 0, 1, 3);

  static constexpr const char* kHints[] = {
      "提示:",
      "1:十六进制数据是以空格或 \\ 符号相隔开,如40 30 31\\52\\44...等",
      "2:浮点数 目前仅在QM智能流量类仪表中出现,用4个字节表示",
      "3:浮点数与数值之间相互转换中存在有很小的误差",
  };
  const std::vector<QLabel*> hints = tools::HintLabels(page, kHints);
  const int firstHintRow = 4;
  for (std::size_t i = 0; i < hints.size(); ++i) grid->addWidget(hints[i], firstHintRow + static_cast<int>(i), 0, 1, 3);
  // The stretch below the last hint keeps the hints packed under the buttons.
  grid->setRowStretch(firstHintRow + static_cast<int>(hints.size()), 1);
  grid->setColumnStretch(1, 1);
}

void DataTools::ShowLogic() {
  const QString input = Q(logic_.Input());
  // Rewriting the box only when the text differs keeps the cursor where it is while typing.
  if (input_->toPlainText() != input) {
    const QSignalBlocker block(input_);
    input_->setPlainText(input);
  }
  const QString result = Q(logic_.Result());
  if (result_->text() != result) result_->setText(result);
  // The box reports lines joined by \n, so converting \r\n first lets an unchanged explanation
  // compare equal and keeps the box and its scroll position as they are.
  const QString explanation = Q(logic_.Explanation()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  if (explanation_->toPlainText() != explanation) explanation_->setPlainText(explanation);
  resultLabel_->setText(Q(logic_.ResultLabel()));

  // The kind indexes the radio buttons without a check, so it must lie in 0 to kCheckKinds - 1.
  dataCrcMode_[static_cast<std::size_t>(logic_.CheckKind())]->setChecked(true);
  for (int i = 0; i < kOutModes; ++i) outMode_[static_cast<std::size_t>(i)]->setEnabled(logic_.OutModeEnabled(i));
  outMode_[static_cast<std::size_t>(logic_.OutMode())]->setChecked(true);
  command1_[0]->setText(Q(logic_.CommandCaption()));
  command1_[0]->setEnabled(logic_.ComputeEnabled());
}

}  // namespace flowedition
