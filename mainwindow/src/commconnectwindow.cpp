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
#include <QTextCursor>

#include <optional>

#include "catalogue/database.h"
#include "cycle_internal.h"
#include "gridwheel.h"
#include "logview.h"
#include "mainwindow/qtadapters.h"
#include "mainwindow/storedsettings.h"
#include "paramgridmodel.h"
#include "protocol/protocoltable.h"
#include "refreshpacing.h"
#include "singleinstance.h"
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

// What the user acts on, as the cycle left it: the cycle's change of any of
// it is shown at once, not at the next frame.
struct ActedOn {
  bool running = false;
  bool searchPanel = false;
  bool fileButtons = false;
  bool gridEditor = false;
  int tab = 0;
  bool operator==(const ActedOn&) const = default;
};

ActedOn ActedOnIn(const protocol::CommConnect& w, const CycleControls& c) {
  return {w.CommRunning, c.FindFrameVisible, c.ClearFileCommandEnabled, w.InputText.Visible, c.ShownTab};
}

}  // namespace

// What ShowState wrote last. A control is written only when its value in the
// state changed since: writing a widget costs a repaint, and a box the user
// is typing in keeps what is typed until the state moves on.
struct CommConnectWindow::ShownValues {
  template <typename T>
  static bool Changed(std::optional<T>& shown, const T& now) {
    if (shown && *shown == now) return false;
    shown = now;
    return true;
  }
  // A combo box with a list of its own: the list is rebuilt only when it
  // changed, so a new text (the request being sent, say) costs one edit.
  struct Combo {
    std::optional<std::vector<std::string>> items;
    std::optional<std::string> text;
    void Show(QComboBox* box, const std::vector<std::string>& nowItems, const std::string& nowText) {
      const bool newItems = Changed(items, nowItems);
      if (newItems) ShowComboItems(box, nowItems);
      if (Changed(text, nowText) || newItems) ShowComboText(box, nowText);
    }
  };

  std::optional<bool> running;
  Combo protocols, dataTypes, meters, meterKinds, sendOut;
  std::optional<std::string> searchPort, meterAddr, delayTime, dataNub;
  std::optional<std::vector<std::string>> optionCaptions;
  std::optional<std::array<std::string, 2>> searchAddresses;
  std::array<std::optional<std::string>, 5> portBoxes;
  std::array<std::optional<std::string>, 3> statistics;
  std::optional<std::string> errorRecord;
  std::optional<bool> chipsVisible;
  std::array<std::optional<std::string>, 6> chipBoxes;
  std::optional<std::string> chipText;
  std::array<std::optional<std::string>, 4> statusPanels;
  std::optional<std::string> logSaveNotice;
  std::string logPane;
  ActedOn actedOn;
};

CommConnectWindow::CommConnectWindow(const WindowSetup& setup, QWidget* parent)
    : QMainWindow(parent),
      edition_(setup.edition ? *setup.edition : VelmoraEdition()),
      folder_(setup.programFolder),
      settings_(*setup.settings),
      ownPrompts_(setup.prompts ? nullptr : std::make_unique<QtPrompts>(*this)),
      prompts_(setup.prompts ? *setup.prompts : *ownPrompts_),
      lockFile_(setup.lockFile),
      version_(setup.version),
      ownLink_(setup.link ? nullptr : std::make_unique<QtSerialLink>()),
      ownTimers_(setup.timers ? nullptr : std::make_unique<QtCycleTimers>()),
      link_(setup.link ? *setup.link : *ownLink_),
      timers_(setup.timers ? *setup.timers : *ownTimers_),
      db_(edition_.databaseFile.empty() ? std::make_unique<catalogue::Catalogue>(folder_)
                                        : std::make_unique<catalogue::Catalogue>(folder_, edition_.databaseFile)) {
  const CommCycle::Parts parts{*this, link_, timers_, settings_, folder_};
  if (edition_.makeCycle) {
    editionCycle_ = edition_.makeCycle(parts);
    cycle_ = &editionCycle_->Cycle();
  } else {
    ownCycle_ = std::make_unique<CommCycle>(parts);
    cycle_ = ownCycle_.get();
  }
  if (setup.linkTimes) db_->UseLinkTimes(*setup.linkTimes);
  if (setup.linkClock) db_->UseLinkClock(*setup.linkClock);
  if (setup.localWait) db_->UseLocalWait(*setup.localWait);
  auto& w = cycle_->State();
  w.UseProtocols(*edition_.protocols);
  w.Columns = edition_.columns;
  cycle_->UseCatalogue(db_.get());
  optionCaptions_.assign(static_cast<std::size_t>(edition_.ProtocolOptions()), "备用");
  shown_ = std::make_unique<ShownValues>();
  pacing_ = std::make_unique<RefreshPacing>();

  BuildLayout();
  ConnectControls();
  wheel_ = std::make_unique<GridWheelHook>(
      std::vector<QAbstractItemView*>(grids_.begin(), grids_.end()), [this](int, int rotation) { Obj_MouseWheel(rotation); });
  ShowState();
}

CommConnectWindow::~CommConnectWindow() {
  // A frame still pending would call into a window that is gone.
  if (framePending_) timers_.StopFrame();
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
    case kCatalogueGrid:
      return cycle_->Tabs.Grid1;
    case kRecordedSetsGrid:
      return cycle_->Tabs.Grid2;
    case kChipGrid:
      return cycle_->Tabs.Grid3;
    default:
      return cycle_->State().Grid;
  }
}

// --- what the cycle asks of the window ---------------------------------------

protocol::MessageAnswer CommConnectWindow::ShowMessage(std::string_view text, protocol::MessageButtons buttons) {
  // The box comes over a window that already shows what led to it (a search
  // that ended shows its panel hidden and its delay restored).
  ShowState();
  return prompts_.ShowMessage(text, buttons);
}

std::optional<std::string> CommConnectWindow::AskText(std::string_view prompt, std::string_view title,
                                                      std::string_view defaultAnswer) {
  // As for a message box: the question comes over a window that shows what
  // led to it (the run button reads "开始通讯" once the questions of several
  // meters have stopped polling), not whenever the paced refresh comes.
  ShowState();
  return prompts_.AskText(prompt, title, defaultAnswer);
}

void CommConnectWindow::CycleChanged() {
  // On the cycle's clock, which a test steps; a step of the system clock
  // mis-times at most one frame.
  const bool actedOnChanged = ActedOnIn(cycle_->State(), cycle_->Controls) != shown_->actedOn;
  const int waitMs = pacing_->WaitMs(cycle_->State(), timers_.Now().toMSecsSinceEpoch());
  if (actedOnChanged || waitMs == 0) return ShowState();
  if (framePending_) return;
  framePending_ = true;
  timers_.StartFrame(waitMs, [this] {
    framePending_ = false;
    ShowState();
  });
}

void CommConnectWindow::EndProgram() { close(); }

void CommConnectWindow::closeEvent(QCloseEvent* event) {
  // Closing is never refused. After 退出系统 the cycle has unloaded
  // already and stores (and tells) nothing again.
  cycle_->Unload();
  wheel_.reset();
  if (tools_) tools_->close();
  event->accept();
}

void CommConnectWindow::Run(const std::function<void()>& handler) {
  handler();
  ShowState();
}

// --- the widgets from the state ------------------------------------------------

void CommConnectWindow::UserChose(bool loaded) {
  // The user's pick wrote the boxes' own text: they are written again from
  // the state, which names the meter that is loaded.
  shown_->protocols.text.reset();
  shown_->meters.text.reset();
  if (!loaded) ShowMessage(kChoiceKeptMessage, protocol::MessageButtons::Ok);
}

void CommConnectWindow::ShowState() {
  if (showing_) return;
  if (framePending_) {
    timers_.StopFrame();
    framePending_ = false;
  }
  pacing_->Shown(timers_.Now().toMSecsSinceEpoch());
  shown_->actedOn = ActedOnIn(cycle_->State(), cycle_->Controls);
  showing_ = true;
  ShowToolbar();
  ShowChoice();
  ShowSearchPanel();
  ShowLogTab();
  ShowPortTab();
  ShowCatalogueTab();
  ShowStatusBar();
  ShowParamGrid();
  showing_ = false;
  ShowFrontTab();
}

void CommConnectWindow::ShowToolbar() {
  const auto& w = cycle_->State();
  if (ShownValues::Changed(shown_->running, w.CommRunning))
    toolbarButtons_[kRunButton]->setText(QText(RunButtonCaption(w.CommRunning)));
}

// The protocol, data type, meter and address, and the protocol options.
void CommConnectWindow::ShowChoice() {
  const auto& w = cycle_->State();
  const ChoiceBoxes boxes = Boxes();
  shown_->protocols.Show(conCommTypeList_, boxes.protocolNames, boxes.protocolText);
  shown_->dataTypes.Show(conDataTypeList_, boxes.dataTypes.List, boxes.dataTypes.Text);
  shown_->meters.Show(conMeterName_, boxes.meterNames, w.ConMeterName);
  if (conMeterTypeName_) shown_->meterKinds.Show(conMeterTypeName_, edition_.controls.meterKindNames, w.ConMeterTypeName);
  if (ShownValues::Changed(shown_->meterAddr, w.ConMeterAddr)) ShowText(conMeterAddr_, w.ConMeterAddr);

  if (editionCycle_) {
    // The edition's protocol code is the ticked option; every option can be ticked.
    optionCaptions_ = editionCycle_->OptionCaptions();
    conMyCommDriver_->setEnabled(editionCycle_->ReplayEnabled());
  }
  if (ShownValues::Changed(shown_->optionCaptions, optionCaptions_)) {
    for (std::size_t i = 0; i < conMeterType_.size(); ++i)
      conMeterType_[i]->setText(QText(i < optionCaptions_.size() ? optionCaptions_[i] : std::string("备用")));
  }
  // Without a protocol list (the catalogue was in another program's hands
  // at start-up) every option stays open: a choice reads the list again.
  const bool noList = !editionCycle_ && cycle_->ProtocolCodes.empty() && db_->IsOpen();
  for (std::size_t i = 0; i < conMeterType_.size(); ++i) {
    conMeterType_[i]->setEnabled(editionCycle_ || noList || i < cycle_->ProtocolCodes.size());
    if (static_cast<int>(i) == TickedOption()) Check(conMeterType_[i], true);
  }
}

void CommConnectWindow::ShowSearchPanel() {
  const auto& c = cycle_->Controls;
  findFrame_->setVisible(c.FindFrameVisible);
  if (ShownValues::Changed(shown_->searchAddresses, c.ConSettingDE)) {
    for (std::size_t i = 0; i < 2; ++i) {
      const auto value = protocol::WholeNumber(c.ConSettingDE[i]);
      if (value && conSettingDE_[i]->value() != *value) conSettingDE_[i]->setValue(static_cast<int>(*value));
    }
  }
  for (std::size_t i = 0; i < conSettingBT_.size(); ++i) Check(conSettingBT_[i], c.ConSettingBT[i]);
  if (ShownValues::Changed(shown_->searchPort, c.ConSettingComm)) ShowComboText(conSettingComm_, c.ConSettingComm);
}

// The request box, the delay and count, the tick boxes, the statistics and
// the two panes of the traffic log.
void CommConnectWindow::ShowLogTab() {
  const auto& w = cycle_->State();
  const auto& c = cycle_->Controls;
  if (ShownValues::Changed(shown_->delayTime, w.ConDelayTime)) ShowText(conDelayTime_, w.ConDelayTime);
  if (ShownValues::Changed(shown_->dataNub, w.ConDataNub)) ShowText(conDataNub_, w.ConDataNub);
  shown_->sendOut.Show(conSendOutString_, w.ConSendOutString0.List, w.ConSendOutString0.Text);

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

  for (std::size_t i = 0; i < conCommMessage_.size(); ++i)
    if (conCommMessage_[i] && ShownValues::Changed(shown_->statistics[i], c.ConCommMessage[i]))
      ShowText(conCommMessage_[i], c.ConCommMessage[i]);
  ShowLogPane();
  // Layouts: 1 both panes, 2 the explanation alone, 0 the log alone.
  logPane_->setVisible(c.LogPaneLayout != 2);
  explanationPane_->setVisible(c.LogPaneLayout != 0 && edition_.controls.explanationPane);
}

// Each exchange puts its entry in front of the log: only that entry goes
// into the pane, which takes the whole text again only when it was emptied
// or rewritten.
void CommConnectWindow::ShowLogPane() {
  const std::string& now = cycle_->State().LogPane;
  std::string& was = shown_->logPane;
  if (now == was) return;
  const auto asShown = [](std::string_view text) {
    return QText(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  };
  const std::size_t added = now.size() > was.size() ? now.size() - was.size() : 0;
  // A CR LF split between the new and the old text is one line end.
  const bool inFront = added > 0 && now.compare(added, std::string::npos, was) == 0 && now[added - 1] != '\r';
  const bool behind = added > 0 && !inFront && now.compare(0, was.size(), was) == 0 &&
                      !(was.ends_with('\r') && now[was.size()] == '\n');
  if (inFront) logPane_->InsertOnTop(asShown(std::string_view(now).substr(0, added)));
  else if (behind) logPane_->Append(asShown(std::string_view(now).substr(was.size())));
  else logPane_->SetText(asShown(now));
  was = now;
}

void CommConnectWindow::ShowPortTab() {
  const auto& w = cycle_->State();
  const auto& c = cycle_->Controls;
  if (w.WriteType >= 0 && w.WriteType < 3) Check(writeType_[static_cast<std::size_t>(w.WriteType)], true);
  for (std::size_t i = 0; i < conCommSetting_.size(); ++i) {
    // A box the user is typing in keeps what is typed.
    if (!conCommSetting_[i]->hasFocus() && ShownValues::Changed(shown_->portBoxes[i], c.ConCommSetting[i]))
      ShowComboText(conCommSetting_[i], c.ConCommSetting[i]);
  }
}

// The catalogue tab's chip record, and the error record tab.
void CommConnectWindow::ShowCatalogueTab() {
  const auto& c = cycle_->Controls;
  if (ShownValues::Changed(shown_->errorRecord, c.RichTextBox2)) richTextBox2_->setPlainText(QText(c.RichTextBox2));
  for (auto* button : clearFileCommand_) button->setEnabled(c.ClearFileCommandEnabled);

  const auto& chips = cycle_->Tabs.ConCpuDataShow;
  if (ShownValues::Changed(shown_->chipsVisible, chips.Visible)) conCpuDataShow_->setVisible(chips.Visible);
  for (std::size_t i = 0; i < conCpudataCombo_.size(); ++i)
    if (ShownValues::Changed(shown_->chipBoxes[i], chips.ConCpudataCombo[i]))
      ShowComboText(conCpudataCombo_[i], chips.ConCpudataCombo[i]);
  if (ShownValues::Changed(shown_->chipText, chips.ConCpudataText))
    conCpudataText_->setPlainText(QText(chips.ConCpudataText));
}

void CommConnectWindow::ShowStatusBar() {
  const auto& c = cycle_->Controls;
  for (int p : {kDatabasePanel, kPortPanel, kClockPanel}) {
    const auto i = static_cast<std::size_t>(p);
    // A lost network catalogue is said behind the kind of database.
    const std::string text = p == kDatabasePanel ? c.StatusPanel[i] + catalogue::LinkLostNote(*db_) : c.StatusPanel[i];
    if (!ShownValues::Changed(shown_->statusPanels[i], text)) continue;
    ShowText(statusPanels_[i], text);
    // The panel may be too narrow for the whole reason of a lost link or a
    // failed open: its tooltip holds the whole text.
    if (p == kDatabasePanel) statusPanels_[i]->setToolTip(QText(text + "\n" + std::string(kStatusBarHint)));
  }
  comShow_->SetLit(c.ComShowVisible);
  // In sight while autosaves of the log pane fail, gone once one works.
  if (ShownValues::Changed(shown_->logSaveNotice, c.LogSaveNotice)) {
    ShowText(logSaveNotice_, c.LogSaveNotice);
    logSaveNotice_->setToolTip(QText(c.LogSaveNotice));
    logSaveNotice_->setVisible(!c.LogSaveNotice.empty());
  }
}

void CommConnectWindow::ShowParamGrid() {
  for (ParamGridModel* model : models_)
    if (model) model->AnnounceChanges();
  const auto& w = cycle_->State();
  if (!w.InputText.Visible && inputText_->isVisible()) inputText_->hide();
  // The grid follows its top row when the cycle moved it.
  if (w.Grid.TopRow() != shownTopRow_) {
    shownTopRow_ = w.Grid.TopRow();
    Grid(kParamGrid)->verticalScrollBar()->setValue(ParamGridModel::ModelRow(std::max(shownTopRow_, 1)));
  }
}

// Bringing a tab to the front is the tab's click, as the user's is.
void CommConnectWindow::ShowFrontTab() {
  const int tab = cycle_->Controls.ShownTab;
  if (tab != ssTab2_->currentIndex() && tab >= 0 && tab < ssTab2_->count()) ssTab2_->setCurrentIndex(tab);
}

}  // namespace mainwindow
