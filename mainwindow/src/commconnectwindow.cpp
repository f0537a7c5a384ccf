// The window as a view: building it over the cycle, the message boxes, and
// writing the widgets from the state.
#include "mainwindow/commconnectwindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>

#include "catalogue/database.h"
#include "gridwheel.h"
#include "mainwindow/qtadapters.h"
#include "mainwindow/storedsettings.h"
#include "paramgridmodel.h"
#include "protocol/protocoltable.h"
#include "windowlogic.h"
#include "windowwidgets.h"

namespace mainwindow {

namespace {

// Qt dialogs with the window's caption as their title.
class QtPrompts final : public WindowPrompts {
 public:
  explicit QtPrompts(QWidget& window) : window_(window) {}

  protocol::MessageAnswer ShowMessage(std::string_view text, protocol::MessageButtons buttons) override {
    if (buttons == protocol::MessageButtons::YesNo) {
      const auto answer = QMessageBox::question(&window_, window_.windowTitle(), QText(text),
                                                QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
      return answer == QMessageBox::Yes ? protocol::MessageAnswer::Yes : protocol::MessageAnswer::No;
    }
    QMessageBox::information(&window_, window_.windowTitle(), QText(text));
    return protocol::MessageAnswer::Ok;
  }
  std::optional<std::string> AskText(std::string_view prompt, std::string_view title,
                                     std::string_view defaultAnswer) override {
    bool ok = false;
    const QString text = QInputDialog::getText(&window_, QText(title), QText(prompt), QLineEdit::Normal,
                                               QText(defaultAnswer), &ok);
    if (!ok) return std::nullopt;
    return StdText(text);
  }
  QAction* PopMenu(QMenu& menu, const QPoint& globalPos) override { return menu.exec(globalPos); }

 private:
  QWidget& window_;
};

void Check(QAbstractButton* button, bool on) {
  if (button->isChecked() != on) button->setChecked(on);
}

void ShowText(QLineEdit* box, const std::string& text) {
  if (StdText(box->text()) != text) box->setText(QText(text));
}

void ShowText(QLabel* label, const std::string& text) {
  if (StdText(label->text()) != text) label->setText(QText(text));
}

}  // namespace

CommConnectWindow::CommConnectWindow(const WindowSetup& setup, QWidget* parent)
    : QMainWindow(parent),
      edition_(setup.edition ? *setup.edition : VelmoraEdition()),
      folder_(setup.programFolder),
      settings_(*setup.settings),
      ownPrompts_(setup.prompts ? nullptr : std::make_unique<QtPrompts>(*this)),
      prompts_(setup.prompts ? *setup.prompts : *ownPrompts_),
      lockFile_(setup.lockFile),
      version_(setup.version),
      link_(std::make_unique<QtSerialLink>()),
      timers_(std::make_unique<QtCycleTimers>()),
      db_(edition_.databaseFile.empty() ? std::make_unique<catalogue::Catalogue>(folder_)
                                        : std::make_unique<catalogue::Catalogue>(folder_, edition_.databaseFile)) {
  const CommCycle::Parts parts{*this, *link_, *timers_, settings_, folder_};
  if (edition_.makeCycle) {
    editionCycle_ = edition_.makeCycle(parts);
    cycle_ = &editionCycle_->Cycle();
  } else {
    ownCycle_ = std::make_unique<CommCycle>(parts);
    cycle_ = ownCycle_.get();
  }
  auto& w = cycle_->State();
  w.UseProtocols(*edition_.protocols);
  w.Columns = edition_.columns;
  cycle_->UseCatalogue(db_.get());
  optionCaptions_.assign(static_cast<std::size_t>(edition_.protocolOptions), "备用");

  BuildLayout();
  ConnectControls();
  wheel_ = std::make_unique<GridWheelHook>(
      std::vector<QAbstractItemView*>(grids_.begin(), grids_.end()), [this](int, int rotation) { Obj_MouseWheel(rotation); });
  ShowState();
}

CommConnectWindow::~CommConnectWindow() {
  wheel_.reset();
  if (tools_) delete tools_.data();
  // The models leave their grids before the cycle that owns the grids goes.
  for (auto* view : grids_) delete view;
  cycle_ = nullptr;
  ownCycle_.reset();
  editionCycle_.reset();
}

protocol::ParamGrid& CommConnectWindow::GridData(int index) {
  switch (index) {
    case 1:
      return cycle_->Tabs.Grid1;
    case 2:
      return cycle_->Tabs.Grid2;
    case 3:
      return cycle_->Tabs.Grid3;
    default:
      return cycle_->State().Grid;
  }
}

// --- what the cycle asks of the window ---------------------------------------

protocol::MessageAnswer CommConnectWindow::ShowMessage(std::string_view text, protocol::MessageButtons buttons) {
  return prompts_.ShowMessage(text, buttons);
}

std::optional<std::string> CommConnectWindow::AskText(std::string_view prompt, std::string_view title,
                                                      std::string_view defaultAnswer) {
  return prompts_.AskText(prompt, title, defaultAnswer);
}

void CommConnectWindow::CycleChanged() { ShowState(); }

void CommConnectWindow::EndProgram() { close(); }

void CommConnectWindow::closeEvent(QCloseEvent* event) {
  // Closing is never refused; the settings are stored once.
  if (!unloaded_) {
    unloaded_ = true;
    cycle_->Unload();
  }
  wheel_.reset();
  if (tools_) tools_->close();
  event->accept();
}

void CommConnectWindow::Run(const std::function<void()>& handler) {
  handler();
  ShowState();
}

// --- the widgets from the state ------------------------------------------------

void CommConnectWindow::ShowState() {
  if (showing_) return;
  showing_ = true;
  const auto& w = cycle_->State();
  const auto& c = cycle_->Controls;
  const ChoiceBoxes boxes = Boxes();

  toolbarButtons_[4]->setText(QText(w.RunButtonCaption));
  ShowCombo(conCommTypeList_, boxes.protocolNames, boxes.protocolText);
  ShowCombo(conDataTypeList_, boxes.dataTypes.List, boxes.dataTypes.Text);
  ShowCombo(conMeterName_, boxes.meterNames, w.ConMeterName);
  if (conMeterTypeName_) ShowCombo(conMeterTypeName_, edition_.controls.meterKindNames, w.ConMeterTypeName);
  ShowText(conMeterAddr_, w.ConMeterAddr);
  ShowText(conDelayTime_, w.ConDelayTime);
  ShowText(conDataNub_, w.ConDataNub);
  ShowCombo(conSendOutString_, w.ConSendOutString0.List, w.ConSendOutString0.Text);

  findFrame_->setVisible(c.FindFrameVisible);
  if (editionCycle_) {
    // The edition's protocol code is the ticked option; every option can be ticked.
    optionCaptions_ = editionCycle_->OptionCaptions();
    tickedOption_ = w.ProtocolCode;
    conMyCommDriver_->setEnabled(editionCycle_->ReplayEnabled());
  }
  for (std::size_t i = 0; i < conMeterType_.size(); ++i) {
    conMeterType_[i]->setText(QText(i < optionCaptions_.size() ? optionCaptions_[i] : std::string("备用")));
    conMeterType_[i]->setEnabled(editionCycle_ || i < cycle_->ProtocolCodes.size());
    if (static_cast<int>(i) == tickedOption_) Check(conMeterType_[i], true);
  }
  for (std::size_t i = 0; i < 2; ++i) {
    const auto value = protocol::WholeNumber(c.ConSettingDE[i]);
    if (value && conSettingDE_[i]->value() != *value) conSettingDE_[i]->setValue(static_cast<int>(*value));
  }
  for (std::size_t i = 0; i < conSettingBT_.size(); ++i) Check(conSettingBT_[i], c.ConSettingBT[i]);
  ShowCombo(conSettingComm_, {}, c.ConSettingComm);

  Check(check1_, c.Check1);
  Check(check2_, w.Check2);
  Check(timeSetup_, c.TimeSetup);
  Check(conSaveData_, c.ConSaveData);
  Check(conMyCommDriver_, w.ConMyCommDriver);
  Check(conAutoSave_[0], c.ConAutoSave[0]);
  Check(conAutoSave_[1], c.ConAutoSave[1]);
  Check(conSelChange_, c.ConSelChange);
  if (w.ShowMode == protocol::kShowCharacters || w.ShowMode == protocol::kShowHex)
    Check(showMode_[static_cast<std::size_t>(w.ShowMode)], true);
  if (w.WriteType >= 0 && w.WriteType < 3) Check(writeType_[static_cast<std::size_t>(w.WriteType)], true);
  for (std::size_t i = 0; i < conCommSetting_.size(); ++i) {
    // A box the user is typing in keeps what is typed.
    if (!conCommSetting_[i]->hasFocus()) ShowCombo(conCommSetting_[i], {}, c.ConCommSetting[i]);
  }

  for (std::size_t i = 0; i < conCommMessage_.size(); ++i)
    if (conCommMessage_[i]) ShowText(conCommMessage_[i], c.ConCommMessage[i]);
  if (w.LogPane != shownLogPane_) {
    shownLogPane_ = w.LogPane;
    conCommString_[1]->setPlainText(QText(shownLogPane_).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  }
  if (StdText(richTextBox2_->toPlainText()) != c.RichTextBox2) richTextBox2_->setPlainText(QText(c.RichTextBox2));
  // Layouts: 1 both panes, 2 the explanation alone, 0 the log alone.
  conCommString_[1]->setVisible(c.LogPaneLayout != 2);
  conCommString_[0]->setVisible(c.LogPaneLayout != 0 && edition_.controls.explanationPane);
  for (auto* button : clearFileCommand_) button->setEnabled(c.ClearFileCommandEnabled);

  const auto& chips = cycle_->Tabs.ConCpuDataShow;
  conCpuDataShow_->setVisible(chips.Visible);
  for (std::size_t i = 0; i < conCpudataCombo_.size(); ++i) ShowCombo(conCpudataCombo_[i], {}, chips.ConCpudataCombo[i]);
  if (StdText(conCpudataText_->toPlainText()) != chips.ConCpudataText) conCpudataText_->setPlainText(QText(chips.ConCpudataText));

  for (int p = 1; p <= 3; ++p) ShowText(statusPanels_[static_cast<std::size_t>(p)], c.StatusPanel[static_cast<std::size_t>(p)]);
  comShow_->setVisible(c.ComShowVisible);

  if (!w.InputText.Visible && inputText_->isVisible()) inputText_->hide();
  // The grid follows its top row when the cycle moved it.
  if (w.Grid.TopRow() != shownTopRow_) {
    shownTopRow_ = w.Grid.TopRow();
    Grid(0)->verticalScrollBar()->setValue(ParamGridModel::ModelRow(std::max(shownTopRow_, 1)));
  }
  showing_ = false;

  // Bringing a tab to the front is the tab's click, as the user's is.
  if (c.ShownTab != ssTab2_->currentIndex() && c.ShownTab >= 0 && c.ShownTab < ssTab2_->count())
    ssTab2_->setCurrentIndex(c.ShownTab);
}

}  // namespace mainwindow
