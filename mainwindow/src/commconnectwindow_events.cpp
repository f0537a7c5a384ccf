// The window's events and their handlers: the protocol and meter choice,
// the grids' clicks and menus, the in-grid editor, the wheel, the tabs, the
// toolbar's drop-down menus and the boxes of the state.
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>

#include <algorithm>

#include "catalogue/database.h"
#include "catalogue/parametertables.h"
#include "catalogue/tabs.h"
#include "cycle_internal.h"
#include "gridwheel.h"
#include "logview.h"
#include "mainwindow/commconnectwindow.h"
#include "paramgridmodel.h"
#include "protocol/protocoltable.h"
#include "delaytext.h"
#include "gridcells.h"
#include "protocolchoice.h"
#include "windowwidgets.h"

namespace mainwindow {

using protocol::MessageButtons;

namespace {

constexpr int kEnterKey = 13;
constexpr int kEscapeKey = 27;
constexpr int kLeftButton = 1;
constexpr int kRightButton = 2;
constexpr int kMiddleButton = 4;
// "指令选择" pops the command menu 400 twips into the grid.
constexpr int kCommandMenuOffsetPixels = 400 / 15;

constexpr std::string_view kNoWriteMessage = "注意:参数没有W属性,数据无法修改！";
constexpr std::string_view kDelayRefusedMessage = "延时时间必须是整数,仍使用原来的延时！";
constexpr std::string_view kChipsKeptMessage = "数据库无法访问,CPU资料没有刷新！";

}  // namespace

void CommConnectWindow::ConnectControls() {
  ConnectChoiceBoxes();
  ConnectLogTab();
  ConnectPortTab();
  ConnectSearchPanel();
  ConnectStatusBar();
  ConnectEditor();
  ConnectGrids();
  connect(ssTab2_, &QTabWidget::currentChanged, this, [this](int tab) { Run([this, tab] { SSTab2_Click(tab); }); });
}

// The protocol, data-type and meter lists and the meter address.
void CommConnectWindow::ConnectChoiceBoxes() {
  auto& w = cycle_->State();
  connect(conCommTypeList_, &QComboBox::activated, this, [this](int) {
    Run([this] {
      cycle_->UserChange(CommCycle::OwnedSetting::Protocol, [this] {
        Boxes().protocolText = StdText(conCommTypeList_->currentText());
        UserChose(ConCommTypeList_Click());
      });
    });
  });
  connect(conDataTypeList_, &QComboBox::activated, this,
          [this](int) { Boxes().dataTypes.Text = StdText(conDataTypeList_->currentText()); });
  connect(conMeterName_, &QComboBox::activated, this, [this, &w](int) {
    Run([this, &w] {
      cycle_->UserChange(CommCycle::OwnedSetting::Meter, [this, &w] {
        w.ConMeterName = StdText(conMeterName_->currentText());
        UserChose(MeterNameChosen());
      });
    });
  });
  connect(conMeterAddr_, &QLineEdit::textEdited, this, [this, &w](const QString& text) {
    Run([&w, text] {
      w.ConMeterAddr = StdText(text);
      protocol::ConMeterAddr_Change(w);
    });
  });
}

// The delay and count boxes, the tick boxes, the display options, the
// statistics lines and the log pane.
void CommConnectWindow::ConnectLogTab() {
  auto& w = cycle_->State();
  auto& c = cycle_->Controls;
  connect(conDelayTime_, &QLineEdit::editingFinished, this, [this] { DelayTyped(); });
  connect(conDataNub_, &QLineEdit::textEdited, this, [&w](const QString& text) { w.ConDataNub = StdText(text); });

  // Tick boxes: the field first, then its handler.
  const auto tick = [this](QCheckBox* box, std::function<void(bool)> handler) {
    connect(box, &QCheckBox::clicked, this, [this, handler = std::move(handler)](bool on) {
      if (!showing_) Run([&handler, on] { handler(on); });
    });
  };
  tick(check1_, [this, &c](bool on) {
    c.Check1 = on;
    cycle_->Check1_Click();
  });
  tick(check2_, [&w](bool on) { w.Check2 = on; });
  tick(timeSetup_, [this, &c](bool on) {
    c.TimeSetup = on;
    cycle_->TimeSetup_Click();
  });
  tick(conSaveData_, [this, &c](bool on) {
    c.ConSaveData = on;
    cycle_->ConSaveData_Click();
  });
  tick(conMyCommDriver_, [this, &w](bool on) {
    w.ConMyCommDriver = on;
    ReplayTicked();
  });
  tick(conAutoSave_[0], [&c](bool on) { c.ConAutoSave[0] = on; });
  tick(conAutoSave_[1], [&c](bool on) { c.ConAutoSave[1] = on; });
  tick(conSelChange_, [&c](bool on) { c.ConSelChange = on; });
  for (int i = 0; i < 2; ++i)
    connect(showMode_[static_cast<std::size_t>(i)], &QRadioButton::clicked, this, [&w, i] { w.ShowMode = i; });

  for (int i : {kErrorsLine, kTotalLine, kCombinedLine})
    if (QLabel* line = conCommMessage_[static_cast<std::size_t>(i)])
      EventHook::On(line, QEvent::MouseButtonDblClick, [this, i] { Run([this, i] { cycle_->ConCommMessage_DblClick(i); }); });
  EventHook::On(logPane_->viewport(), QEvent::MouseButtonDblClick,
                [this] { Run([this] { cycle_->ConCommString_DblClick(kLogPane); }); });
}

// The five port boxes and the write options beside them.
void CommConnectWindow::ConnectPortTab() {
  auto& w = cycle_->State();
  auto& c = cycle_->Controls;
  for (int i = 0; i < 3; ++i) {
    connect(writeType_[static_cast<std::size_t>(i)], &QRadioButton::clicked, this, [this, &w, &c, i] {
      // The choice is read by the next write; the log comes to the front.
      Run([&w, &c, i] {
        w.WriteType = i;
        c.ShownTab = catalogue::kTabLog;
      });
    });
  }
  for (int i = 0; i < 5; ++i) {
    QComboBox* box = conCommSetting_[static_cast<std::size_t>(i)];
    connect(box, &QComboBox::editTextChanged, this, [this, &c, i](const QString& text) {
      if (!showing_) c.ConCommSetting[static_cast<std::size_t>(i)] = StdText(text);
    });
    connect(box, &QComboBox::activated, this, [this, i](int) { PortBoxChanged(i); });
    connect(box->lineEdit(), &QLineEdit::editingFinished, this, [this, i] { PortBoxChanged(i); });
  }
}

// The rate boxes and the port of the search panel (its address boxes and
// buttons are connected where they are built).
void CommConnectWindow::ConnectSearchPanel() {
  auto& c = cycle_->Controls;
  for (int i = 0; i < 8; ++i)
    connect(conSettingBT_[static_cast<std::size_t>(i)], &QCheckBox::clicked, this,
            [&c, i](bool on) { c.ConSettingBT[static_cast<std::size_t>(i)] = on; });
  connect(conSettingComm_, &QComboBox::editTextChanged, this, [this, &c](const QString& text) {
    if (!showing_) c.ConSettingComm = StdText(text);
  });
}

void CommConnectWindow::ConnectStatusBar() {
  for (int p : {kDatabasePanel, kPortPanel, kClockPanel})
    EventHook::On(statusPanels_[static_cast<std::size_t>(p)], QEvent::MouseButtonDblClick,
                  [this, p] { Run([this, p] { cycle_->StatusBar1_PanelDblClick(p); }); });
}

// The in-grid editor: Enter writes, Esc drops, losing the focus hides it.
void CommConnectWindow::ConnectEditor() {
  connect(inputText_, &QLineEdit::returnPressed, this, [this] { InputText_KeyDown(kEnterKey); });
  new EventHook(inputText_, [this](QEvent* event) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      InputText_KeyDown(kEscapeKey);
      return true;
    }
    if (event->type() == QEvent::FocusOut) HideEditor();
    return false;
  });
}

// Clicks, menus, double-clicks and scrolling of the four grids.
void CommConnectWindow::ConnectGrids() {
  for (int i = 0; i < 4; ++i) {
    QTableView* view = Grid(i);
    connect(view, &QTableView::pressed, this, [this, i](const QModelIndex& cell) {
      SyncCurrentCell(i, cell);
      const auto buttons = QGuiApplication::mouseButtons();
      if (buttons & Qt::RightButton) return;  // the context menu follows
      Run([this, i, buttons] { MSHFlexGrid1_MouseDown(i, buttons & Qt::MiddleButton ? kMiddleButton : kLeftButton); });
    });
    connect(view, &QTableView::customContextMenuRequested, this, [this, i, view](const QPoint& pos) {
      if (const QModelIndex cell = view->indexAt(pos); cell.isValid()) SyncCurrentCell(i, cell);
      Run([this, i, view, pos] { MSHFlexGrid1_MouseDown(i, kRightButton, view->viewport()->mapToGlobal(pos)); });
    });
    connect(view, &QTableView::doubleClicked, this, [this, i](const QModelIndex& cell) {
      SyncCurrentCell(i, cell);
      Run([this, i] { MSHFlexGrid1_DblClick(i); });
    });
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this, i](const QModelIndex& cell) { SyncCurrentCell(i, cell); });
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, i](int value) { GridScrolled(i, value); });
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { HideEditor(); });
  }
}

// --- protocol and meter choice ---------------------------------------------------

ChoiceBoxes CommConnectWindow::Boxes() {
  if (editionCycle_) return editionCycle_->Boxes();
  auto& list = cycle_->CatalogueList;
  return {cycle_->ProtocolNames, list.ConCommTypeList, list.ConDataTypeList, list.ConMeterNameList};
}

bool CommConnectWindow::MeterNameChosen() {
  return editionCycle_ ? editionCycle_->ConMeterName_Click() : cycle_->ConMeterName_Click();
}

int CommConnectWindow::TickedOption() const {
  // The edition's protocol code is the ticked option.
  return editionCycle_ ? cycle_->State().ProtocolCode : cycle_->TickedOption;
}

void CommConnectWindow::ReplayTicked() {
  if (editionCycle_) editionCycle_->ConMyCommDriver_Click();
  else cycle_->ConMyCommDriver_Click();
}

bool CommConnectWindow::ConCommTypeList_Click() {
  if (editionCycle_) return editionCycle_->ConCommTypeList_Click();
  auto& w = cycle_->State();
  std::string& text = cycle_->CatalogueList.ConCommTypeList;
  bool loaded = true;
  // Ticking the option that is ticked already is no click: the meter list
  // and the chosen meter stay (start-up has just chosen the stored one).
  // Without a new option the box names the protocol of the loaded meter.
  if (const int option = MatchingProtocolOption(optionCaptions_, text); option >= 0 && option != cycle_->TickedOption)
    loaded = ConMeterType_Click(option);
  else
    text = cycle_->Loaded().protocolText;
  if (const auto mode = ShowModeFor(w.ProtocolCode)) w.ShowMode = *mode;
  return loaded;
}

bool CommConnectWindow::ConMeterType_Click(int index) {
  bool loaded = true;
  if (editionCycle_) {
    if (index >= 0 && index < edition_.protocolOptions) loaded = editionCycle_->ConMeterType_Click(index);
  } else if (index >= 0 && static_cast<std::size_t>(index) < cycle_->ProtocolCodes.size()) {
    // An option without a protocol of the list is spare: it chooses nothing.
    // Replay is offered once option 0's meters are loaded.
    loaded = cycle_->ConMeterType_Click(index);
    if (loaded && index == 0) conMyCommDriver_->setEnabled(true);
  }
  ShowState();
  return loaded;
}

// --- grids -------------------------------------------------------------------------

void CommConnectWindow::SyncCurrentCell(int index, const QModelIndex& cell) {
  if (!cell.isValid()) return;
  auto& grid = GridData(index);
  grid.SetRow(ParamGridModel::GridRow(cell.row()));
  grid.SetCol(cell.column());
}

void CommConnectWindow::MSHFlexGrid1_MouseDown(int index, int button, std::optional<QPoint> at) {
  auto& w = cycle_->State();
  if (button == kRightButton) {
    QMenu* menu = nullptr;
    const CommandMenu* commands = nullptr;
    if (index == kParamGrid) {
      commands = edition_.protocols->CommandMenuOf(w.ProtocolCode);
      if ((menu = CommandMenuWidget(commands))) {
        // Items greyed for one protocol are set anew each time the menu pops.
        for (QAction* action : menu->actions()) {
          const int item = action->data().toInt();
          if (item < 1) continue;
          const auto& definition = commands->items[static_cast<std::size_t>(item - 1)];
          action->setEnabled(!definition.alwaysDisabled && (definition.disabledForProtocol == 0 ||
                                                           definition.disabledForProtocol != w.ProtocolCode));
        }
      }
    } else if (index == kCatalogueGrid) {
      menu = chipMenu_;
    } else if (index == kRecordedSetsGrid) {
      menu = replayMenu_;
    }
    if (menu) {
      if (QAction* chosen = prompts_.PopMenu(*menu, at.value_or(QCursor::pos()))) {
        const int item = chosen->data().toInt();
        if (index == kParamGrid) CommandMenu_Click(*commands, item);
        else if (index == kCatalogueGrid && !catalogue::ChipMenu_Click(*db_, cycle_->Tabs, item))
          ShowMessage(kChipsKeptMessage, MessageButtons::Ok);
        else if (index == kRecordedSetsGrid) cycle_->ReplayMenu_Click(item);
        ShowState();
      }
    }
  }
  if (index != kParamGrid || !edition_.controls.explanationPane) return;
  ExplainCurrentCell();
}

QMenu* CommConnectWindow::CommandMenuWidget(const CommandMenu* menu) const {
  for (const auto& [definition, widget] : commandMenus_)
    if (definition == menu) return widget;
  return nullptr;
}

void CommConnectWindow::ExplainCurrentCell() {
  const auto& w = cycle_->State();
  auto value = CellToExplain(w.Grid, w.Columns, w.MeterTypeCode);
  if (!value) return;
  const std::string explanation = ExplainCellValue(*value, w.MeterTypeCode);
  explanationPane_->setPlainText(QText(explanation).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

void CommConnectWindow::CommandMenu_Click(const CommandMenu& menu, int item) {
  if (item < 1 || static_cast<std::size_t>(item) > menu.items.size()) return;
  RunMenuAction(menu.items[static_cast<std::size_t>(item - 1)]);
}

void CommConnectWindow::RunMenuAction(const CommandMenuItem& item) {
  auto& w = cycle_->State();
  switch (item.action) {
    case MenuAction::SetCommand:
      // Outright: a waiting write is dropped, a search ends and a replay
      // that plays stops, each said.
      cycle_->ChooseCommand(item.command);
      break;
    case MenuAction::ClearColumn:
      ClearColumn(w.Grid);
      break;
    case MenuAction::ReplayOn:
      if (!w.ConMyCommDriver) {
        w.ConMyCommDriver = true;
        ReplayTicked();
      }
      break;
    case MenuAction::OpenTools:
      OpenTools();
      break;
    case MenuAction::PopCommandMenu:
      PopCommandMenu();
      break;
    case MenuAction::ExportCurrentTable:
      ExportAddressTables(false);
      break;
    case MenuAction::ExportEveryTable:
      ExportAddressTables(true);
      break;
    case MenuAction::None:
    case MenuAction::Separator:
      break;
  }
}

void CommConnectWindow::MSHFlexGrid1_DblClick(int index) {
  auto& w = cycle_->State();
  auto& list = cycle_->CatalogueList;
  protocol::ParamGrid& grid = GridData(index);
  protocol::RedrawPause pause(grid);
  const int r = grid.Row();
  switch (index) {
    case kParamGrid:
      if (grid.Col() == w.Columns.reValue) {
        if (w.CommandCode.Is(40) || w.CommandCode.Is(50)) w.CurrentRow = r;
      } else if (grid.Col() == w.Columns.newValue) {
        OpenEditor();
      } else {
        HideEditor();
      }
      break;
    case kCatalogueGrid: {
      const std::string protocolName = grid.TextMatrix(r, 1);
      const std::string meter = grid.TextMatrix(r, 3);
      if (list.ConCommTypeList != protocolName || w.ConMeterName != meter) {
        cycle_->UserChange(CommCycle::OwnedSetting::Meter, [this, &w, &list, protocolName, meter] {
          bool loaded = true;
          if (list.ConCommTypeList != protocolName) {
            list.ConCommTypeList = protocolName;
            loaded = ConCommTypeList_Click();
          }
          if (loaded && w.ConMeterName != meter) {
            w.ConMeterName = meter;
            loaded = cycle_->ConMeterName_Click();
          }
          if (!loaded) ShowMessage(kChoiceKeptMessage, MessageButtons::Ok);
        });
      }
      Grid(kCatalogueGrid)->setFocus();
      break;
    }
    case kRecordedSetsGrid: {
      const std::string protocolName = grid.TextMatrix(r, 1);
      const std::string meter = grid.TextMatrix(r, 2);
      const std::string description = grid.TextMatrix(r, 3);
      const auto load = [this, &list, protocolName, meter, description] {
        list.ConCommTypeList = protocolName;
        // The set loads on the protocol's meter list only; LoadReplaySet
        // says itself why it could not load.
        if (!ConCommTypeList_Click()) ShowMessage(kChoiceKeptMessage, MessageButtons::Ok);
        else cycle_->LoadReplaySet(protocolName, meter, description);
      };
      // A set loaded again while replay plays starts again; otherwise it is
      // a choice of meter.
      if (w.CommandCode.Replaying()) load();
      else cycle_->UserChange(CommCycle::OwnedSetting::Meter, load);
      Grid(kRecordedSetsGrid)->setFocus();
      break;
    }
    case kChipGrid:
      if (!catalogue::ShowChipDetail(*db_, cycle_->Tabs, r)) ShowMessage(kChipsKeptMessage, MessageButtons::Ok);
      break;
    default:
      break;
  }
}

void CommConnectWindow::GridScrolled(int index, int value) {
  HideEditor();
  const int topRow = ParamGridModel::GridRow(value);
  GridData(index).SetTopRow(topRow);
  if (index == kParamGrid) shownTopRow_ = GridData(kParamGrid).TopRow();
}

void CommConnectWindow::ScrollGridTo(int index, int topRow) {
  QScrollBar* bar = Grid(index)->verticalScrollBar();
  bar->setValue(ParamGridModel::ModelRow(topRow));
  // The view cannot scroll past its last page: the grid keeps what it shows.
  GridScrolled(index, bar->value());
}

void CommConnectWindow::Obj_MouseWheel(int rotation) {
  const int index = wheel_ ? wheel_->WheelGridIndex() : 0;
  const protocol::ParamGrid& grid = GridData(index);
  ScrollGridTo(index, WheelTopRow(grid.TopRow(), grid.Rows(), rotation));
}

// --- the in-grid editor ------------------------------------------------------------

void CommConnectWindow::OpenEditor() {
  auto& w = cycle_->State();
  const protocol::ParamGrid& grid = w.Grid;
  if (grid.TextMatrix(grid.Row(), w.Columns.attribute).find('W') == std::string::npos) {
    ShowMessage(kNoWriteMessage, MessageButtons::Ok);
    HideEditor();
    return;
  }
  QTableView* view = Grid(kParamGrid);
  const QModelIndex cell = models_[kParamGrid]->index(ParamGridModel::ModelRow(grid.Row()), grid.Col());
  view->scrollTo(cell);
  inputText_->setGeometry(view->visualRect(cell).adjusted(1, 1, -1, -1));
  w.InputText = {grid.Text(), true};
  inputText_->setText(QText(w.InputText.Text));
  inputText_->show();
  inputText_->setFocus();
  inputText_->selectAll();
  // No poll runs while the user types.
  resumeAfterEdit_ = cycle_->HoldForEditing();
}

void CommConnectWindow::HideEditor() {
  cycle_->State().InputText.Visible = false;
  if (inputText_->isVisible()) inputText_->hide();
}

void CommConnectWindow::InputText_KeyDown(int keyCode) {
  if (keyCode == kEnterKey) Run([this] { WriteEditedValue(); });
  else if (keyCode == kEscapeKey) HideEditor();
}

void CommConnectWindow::WriteEditedValue() {
  // Any text, an empty one too, goes to the write.
  cycle_->State().InputText = {StdText(inputText_->text()), true};
  cycle_->StartWriteRequest();
  // A refused value sends nothing: polling that ran before the editor
  // opened goes on as it was.
  if (resumeAfterEdit_ && !cycle_->Running()) cycle_->ToolbarCommand(kRunButton);
  resumeAfterEdit_ = false;
}

// --- tabs, boxes, toolbar menus -------------------------------------------------------

void CommConnectWindow::SSTab2_Click(int tab) {
  cycle_->Controls.ShownTab = tab;
  switch (catalogue::RefreshTabGrid(*db_, cycle_->Tabs, tab)) {
    case catalogue::TabFollowUp::ReloadErrorRecord:
      cycle_->ClearFileCommand_Click(kReloadErrorRecord);
      break;
    case catalogue::TabFollowUp::CatalogueUnreachable:
      ShowMessage(kTabKeptMessage, MessageButtons::Ok);
      break;
    default:
      break;
  }
}

void CommConnectWindow::PortBoxChanged(int index) {
  if (showing_) return;
  Run([this, index] { cycle_->ConCommSetting_LostFocus(index); });
}

// A typed delay is taken when the typing ends (Enter or leaving the box) and
// it is a whole number of milliseconds; until then, and after a refusal, the
// last valid delay stays in force.
void CommConnectWindow::DelayTyped() {
  const std::string text = StdText(conDelayTime_->text());
  const std::string& delay = cycle_->State().ConDelayTime;
  if (text == delay) return;
  if (IsDelayText(text)) {
    Run([this, text] {
      cycle_->State().ConDelayTime = text;
      cycle_->ChangeTime_Change();
    });
    return;
  }
  // Put back before the box opens, whose focus loss ends the typing again.
  conDelayTime_->setText(QText(delay));
  ShowMessage(kDelayRefusedMessage, MessageButtons::Ok);
}

void CommConnectWindow::StepDelay(int direction) {
  auto& w = cycle_->State();
  const long long now = protocol::WholeNumber(w.ConDelayTime).value_or(kMinDelayMs);
  const long long next = std::clamp(now + direction * static_cast<long long>(cycle_->Controls.ChangeTimeStep),
                                    kMinDelayMs, kMaxDelayMs);
  Run([this, &w, next] {
    w.ConDelayTime = std::to_string(next);
    cycle_->ChangeTime_Change();
  });
}

void CommConnectWindow::OpenTools() {
  if (!tools_)
    tools_ = edition_.makeTools ? edition_.makeTools(db_.get(), version_, this)
                                : new tools::DataTools(db_.get(), version_, nullptr, this);
  tools_->show();
  tools_->raise();
  tools_->activateWindow();
}

void CommConnectWindow::Toolbar1_ButtonMenuClick(const CommandMenuItem& entry) {
  RunMenuAction(entry);
  ShowState();
}

void CommConnectWindow::PopCommandMenu() {
  // As a right click 400 twips into the parameter grid.
  MSHFlexGrid1_MouseDown(kParamGrid, kRightButton,
                         Grid(kParamGrid)->viewport()->mapToGlobal(QPoint(kCommandMenuOffsetPixels, kCommandMenuOffsetPixels)));
}

void CommConnectWindow::ExportAddressTables(bool everyMeter) {
  auto& w = cycle_->State();
  const std::string before = w.ConMeterName;
  const ChoiceBoxes boxes = Boxes();
  auto exportTable = edition_.exportAddressTable;
  if (!exportTable) exportTable = catalogue::ExportExcel;
  if (!everyMeter) {
    const auto report = exportTable(*db_, boxes.protocolText, w.ConMeterName, catalogue::AddressTableKind::CurrentMeter);
    ShowMessage(report.saved ? "参数地址表已保存: " + report.file.string() : report.message, MessageButtons::Ok);
  } else {
    std::string failures;
    for (const auto& meter : boxes.meterNames) {
      w.ConMeterName = meter;
      const auto report = exportTable(*db_, boxes.protocolText, meter, catalogue::AddressTableKind::EveryMeter);
      if (!report.saved) failures += meter + ": " + report.message + "\r\n";
    }
    if (!failures.empty()) ShowMessage(failures, MessageButtons::Ok);
  }
  // The meter now in the list's text is loaded again: another one than
  // before is the user's choice of meter.
  if (w.ConMeterName == before) MeterNameChosen();
  else cycle_->UserChange(CommCycle::OwnedSetting::Meter, [this] { MeterNameChosen(); });
}

}  // namespace mainwindow
