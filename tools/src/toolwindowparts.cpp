/*
 * Builds the Qt parts of the tools window and the handler behind its two command buttons. Every
 * widget, layout and timer here is created with a parent, so Qt deletes them with the window.
 * ToolCommands sends messages to the ToolMessages it is given, or to its own modal box when given
 * none, and runs the show callback first so the window is current when the message appears.
 * BuildToolTabs puts a caller-filled check page and a read-only explanation page in tabs, above a
 * status bar whose clock a one-second timer refreshes.
 */
#include "tools/toolwindowparts.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>

#include <ctime>

namespace tools {
namespace {

constexpr int kClockMs = 1000;

// Passes the length, so the view need not end in a null character.
QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Shows each message in a modal information box titled like the owner window, which blocks until
// Ok is pressed.
class BoxMessages final : public ToolMessages {
 public:
  explicit BoxMessages(QWidget& owner) : owner_(owner) {}
  void ShowMessage(std::string_view text) override {
    QMessageBox::information(&owner_, owner_.windowTitle(), Q(text), QMessageBox::Ok);
  }

 private:
  QWidget& owner_;
};

void ShowClock(QLabel& panel) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  panel.setText(Q(ClockText(local)));
}

}  // namespace

// boxes_ exists only when no ToolMessages is given, and messages_ then refers into it, which
// relies on boxes_ being initialised first. A given object must outlive these commands.
ToolCommands::ToolCommands(QWidget& window, ToolMessages* given, std::function<void()> compute,
                           std::function<void()> show)
    : window_(window),
      boxes_(given ? nullptr : std::make_unique<BoxMessages>(window)),
      messages_(given ? *given : *boxes_),
      compute_(std::move(compute)),
      show_(std::move(show)) {}

ToolCommands::~ToolCommands() = default;

void ToolCommands::Command1_Click(int index) {
  // Index 1 is the exit button made by CommandButtons; any other index computes and then shows.
  if (index == 1) {
    window_.close();
    return;
  }
  compute_();
  show_();
}

void ToolCommands::ShowMessage(std::string_view text) {
  show_();
  messages_.ShowMessage(text);
}

QStatusBar* ClockStatusBar(QWidget& owner) {
  auto* status = new QStatusBar(&owner);
  status->setObjectName(QStringLiteral("StatusBar1"));
  status->setSizeGripEnabled(false);
  auto* panel = new QLabel(status);
  panel->setObjectName(QStringLiteral("StatusBar1Panel2"));
  status->addPermanentWidget(panel);
  // Filled at once so the panel is not blank for the first second.
  ShowClock(*panel);

  auto* timer = new QTimer(&owner);
  timer->setObjectName(QStringLiteral("Timer1"));
  timer->setInterval(kClockMs);
  // The panel is the context object, so the connection ends if the label is destroyed.
  QObject::connect(timer, &QTimer::timeout, panel, [panel] { ShowClock(*panel); });
  timer->start();
  return status;
}

QPlainTextEdit* BuildToolTabs(QWidget& window, const std::function<void(QWidget& checkPage)>& fillCheckPage) {
  auto* tabs = new QTabWidget(&window);
  tabs->setObjectName(QStringLiteral("SSTab1"));

  auto* checkPage = new QWidget(tabs);
  fillCheckPage(*checkPage);
  tabs->addTab(checkPage, QStringLiteral("校验计算"));

  auto* explanation = new QPlainTextEdit(tabs);
  explanation->setObjectName(QStringLiteral("OutString2"));
  explanation->setReadOnly(true);
  tabs->addTab(explanation, QStringLiteral("计算过程"));

  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(tabs);
  layout->addWidget(ClockStatusBar(window));
  // The caller writes the explanation texts into the returned read-only editor.
  return explanation;
}

QGroupBox* OptionFrame(QWidget& parent, std::span<QRadioButton*> buttons, const QString& name, int columns,
                       std::string_view (*caption)(int), std::function<void(int)> clicked) {
  auto* frame = new QGroupBox(&parent);
  auto* grid = new QGridLayout(frame);
  auto* group = new QButtonGroup(frame);
  for (int i = 0; i < static_cast<int>(buttons.size()); ++i) {
    auto* button = new QRadioButton(Q(caption(i)), frame);
    button->setObjectName(name + QString::number(i));
    // The id is the index, so clicked receives the index of the chosen button.
    group->addButton(button, i);
    // Buttons fill rows left to right: with 5 buttons and 2 columns, button 4 sits at row 2,
    // column 0. columns must not be 0.
    grid->addWidget(button, i / columns, i % columns);
    buttons[static_cast<std::size_t>(i)] = button;
  }
  QObject::connect(group, &QButtonGroup::idClicked, frame, std::move(clicked));
  return frame;
}

std::array<QPushButton*, 2> CommandButtons(QWidget& parent, QBoxLayout& row, std::function<void(int)> clicked) {
  static constexpr std::array<const char*, 2> kCaptions = {"计算校验码", "退    出"};
  std::array<QPushButton*, 2> buttons{};
  for (int i = 0; i < 2; ++i) {
    auto* button = new QPushButton(QString::fromUtf8(kCaptions[static_cast<std::size_t>(i)]), &parent);
    button->setObjectName(QStringLiteral("Command1_%1").arg(i));
    QObject::connect(button, &QPushButton::clicked, &parent, [clicked, i] { clicked(i); });
    row.addWidget(button);
    buttons[static_cast<std::size_t>(i)] = button;
  }
  return buttons;
}

std::vector<QLabel*> HintLabels(QWidget& parent, std::span<const char* const> lines) {
  std::vector<QLabel*> labels;
  for (const char* line : lines) {
    auto* label = new QLabel(QString::fromUtf8(line), &parent);
    // Labels are numbered by position, from Label2_0 upward, and are not put in any layout here.
    label->setObjectName(QStringLiteral("Label2_%1").arg(labels.size()));
    labels.push_back(label);
  }
  return labels;
}

}  // namespace tools
