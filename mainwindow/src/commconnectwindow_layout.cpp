// The controls of the main window and where they stand.
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "catalogue/tabs.h"
#include "logview.h"
#include "mainwindow/commconnectwindow.h"
#include "paramgridmodel.h"
#include "protocol/protocoltable.h"
#include "windowwidgets.h"

namespace mainwindow {

namespace {

// Fixed column widths in twips of the catalogue grid (1), the recorded sets
// (2) and the chip grid (3); 0 hides a column.
const std::vector<int> kFixedWidths[4] = {
    {},
    {540, 2700, 960, 4180, 1485, 1140, 3800, 2550, 1100, 0, 0, 0},
    {540, 3100, 4600, 5200, 1350},
    {540, 2700, 960, 4180, 1485, 1140, 3800, 2550, 1100, 1100, 0, 0},
};

// Rows of every grid are never drawn lower than this, because BuildGrid uses it as both the
// default and the minimum section height.
constexpr int kRowHeightPixels = 22;

// Labels take UTF-8 narrow literals, so the Chinese captions can be written as plain char strings.
QLabel* Label(const char* text, QWidget* parent) { return new QLabel(QString::fromUtf8(text), parent); }

// The object name lets the box be found by name. A tooltip is set only when the given text has at
// least one character, so passing "" leaves the box without one.
QCheckBox* Tick(const char* name, const char* caption, const char* toolTip, QWidget* parent) {
  auto* box = new QCheckBox(QString::fromUtf8(caption), parent);
  box->setObjectName(QString::fromUtf8(name));
  if (*toolTip) box->setToolTip(QString::fromUtf8(toolTip));
  return box;
}

// Only an editable box has a lineEdit(). Callers that later reach box->lineEdit(), such as the
// port boxes and the request box, must pass editable as true.
QComboBox* Combo(const QString& name, const QStringList& items, bool editable, QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->setObjectName(name);
  box->setEditable(editable);
  box->addItems(items);
  return box;
}

// Builds a read-only, non-wrapping pane whose design text shows only while the pane is empty.
// Callers that need wrapping or typing change those settings after this call.
QPlainTextEdit* TextPane(const char* name, const char* designText, QWidget* parent) {
  auto* pane = new QPlainTextEdit(parent);
  pane->setObjectName(QString::fromUtf8(name));
  pane->setReadOnly(true);
  pane->setPlaceholderText(QString::fromUtf8(designText));
  pane->setLineWrapMode(QPlainTextEdit::NoWrap);
  return pane;
}

// Gives COM1 to COM16. Both the port tab's first box and the search panel's port box are filled
// from this list.
QStringList PortNames() {
  QStringList names;
  for (int i = 1; i <= 16; ++i) names << QStringLiteral("COM%1").arg(i);
  return names;
}

}  // namespace

// The order of the steps matters. BuildSearchPanel may create optionsFrame_, so that frame is
// checked only after it runs. The parameter grid is built before inputText_, because the editor is
// a child of that grid's viewport. BuildMenus runs last so that commandMenus_ is filled before any
// grid can pop a menu.
void CommConnectWindow::BuildLayout() {
  setObjectName(QStringLiteral("CommConnect"));
  BuildToolbar();

  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(4, 4, 4, 4);
  column->addWidget(BuildTopRow());
  column->addWidget(BuildSearchPanel());
  // optionsFrame_ exists only when the edition keeps the protocol options out of the search frame.
  // In that case they get a row of their own below the search panel.
  if (optionsFrame_) column->addWidget(optionsFrame_);

  mainSplitter_ = new QSplitter(Qt::Vertical, central);
  mainSplitter_->addWidget(BuildGrid(kParamGrid, cycle_->State().Grid));
  ssTab2_ = new QTabWidget(mainSplitter_);
  ssTab2_->setObjectName(QStringLiteral("SSTab2"));
  // All five builders run whatever the edition is, so every field they set, such as richTextBox2_
  // or the recorded-sets grid, exists even when its page is not shown.
  const std::pair<QWidget*, QString> pages[] = {{BuildLogTab(), QStringLiteral("通讯内容")},
                                                 {BuildPortTab(), QStringLiteral("串口设置")},
                                                 {BuildCatalogueTab(), QStringLiteral("仪表清单")},
                                                 {BuildRecordedSetsTab(), QStringLiteral("演示数据")},
                                                 {BuildErrorRecordTab(), QStringLiteral("错误记录")}};
  // Pages the edition lacks are built but never shown.
  for (int i = 0; i < 5; ++i) {
    // Pages are added in order and only a tail is cut off, so a tab's index equals its position
    // here; SSTab2_Click receives that index. For example, with tabs = 3 the log, port and
    // catalogue pages are indices 0 to 2, and the last two pages stay hidden.
    if (i < edition_.controls.tabs) ssTab2_->addTab(pages[i].first, pages[i].second);
    else pages[i].first->hide();
  }
  mainSplitter_->addWidget(ssTab2_);
  // Extra height is shared 3 to 2, so the parameter grid gets three fifths and the tab pages two
  // fifths.
  mainSplitter_->setStretchFactor(0, 3);
  mainSplitter_->setStretchFactor(1, 2);
  column->addWidget(mainSplitter_, 1);
  setCentralWidget(central);

  // The editor lies over the "修改值" cell of the parameter grid.
  inputText_ = new QLineEdit(Grid(kParamGrid)->viewport());
  // As a child of the viewport, the editor is placed in viewport coordinates, which is what
  // OpenEditor gets from visualRect. It has no frame and is inset by one pixel, so it covers the
  // cell without hiding the grid lines.
  inputText_->setObjectName(QStringLiteral("InputText"));
  inputText_->setFrame(false);
  inputText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  inputText_->setStyleSheet(QStringLiteral("background-color: #FFC0C0;"));
  // It stays hidden until OpenEditor moves it over a cell; HideEditor, Esc and focus loss hide it
  // again.
  inputText_->hide();

  // The lamp comes first, then one panel for each index that ConnectStatusBar hooks for
  // double-clicks. The port panel gets stretch 1 and a 360-pixel minimum, so it takes the spare
  // width. The other two panels keep at least 200 pixels.
  auto* bar = statusBar();
  bar->setObjectName(QStringLiteral("StatusBar1"));
  bar->setToolTip(QText(kStatusBarHint));
  comShow_ = new ActivityLamp(bar);
  comShow_->setObjectName(QStringLiteral("ComShow"));
  bar->addWidget(comShow_);
  for (int p : {kDatabasePanel, kPortPanel, kClockPanel}) {
    auto* panel = new PlainLabel(bar);
    panel->setObjectName(QStringLiteral("StatusBar1_%1").arg(p));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setMinimumWidth(p == kPortPanel ? 360 : 200);
    statusPanels_[static_cast<std::size_t>(p)] = panel;
    bar->addWidget(panel, p == kPortPanel ? 1 : 0);
  }
  // Said while autosaves of the log pane fail, whatever the pane shows.
  logSaveNotice_ = new QLabel(bar);
  // Hidden at first; the red text stands apart from the grey panels.
  logSaveNotice_->setObjectName(QStringLiteral("LogSaveNotice"));
  logSaveNotice_->setFrameShape(QFrame::StyledPanel);
  logSaveNotice_->setStyleSheet(QStringLiteral("color: #C00000;"));
  logSaveNotice_->hide();
  bar->addWidget(logSaveNotice_);

  // BuildMenus asks CommandMenuWidget whether a definition already has a menu, so it must run
  // after commandMenus_ has been cleared or left empty.
  BuildMenus();
  resize(1280, 880);
}

// Each button from the first to the last reads its caption and tooltip from edition_.toolbar at
// its own index. The export and tools buttons become drop-downs whose entries go to
// Toolbar1_ButtonMenuClick. Every other button sends its index to cycle_->ToolbarCommand through
// Run.
void CommConnectWindow::BuildToolbar() {
  auto* bar = addToolBar(QStringLiteral("Toolbar1"));
  bar->setObjectName(QStringLiteral("Toolbar1"));
  bar->setMovable(false);
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  for (int i = kFirstToolbarButton; i <= kLastToolbarButton; ++i) {
    const auto& text = edition_.toolbar[static_cast<std::size_t>(i)];
    auto* action = bar->addAction(QText(text.caption));
    action->setObjectName(QStringLiteral("Toolbar1_%1").arg(i));
    action->setToolTip(QText(text.toolTip));
    toolbarButtons_[static_cast<std::size_t>(i)] = action;
    // Drop-down buttons get no triggered connection of their own. InstantPopup opens the menu on
    // any click, not only on the arrow, so pressing the button always shows its entries.
    if (i == kExportMenuButton || i == kToolsMenuButton) {
      auto* menu = new QMenu(this);
      menu->setObjectName(QStringLiteral("Toolbar1_%1_Menu").arg(i));
      const auto& entries = i == kExportMenuButton ? edition_.exportMenu : edition_.toolsMenu;
      for (const auto& entry : entries) {
        if (entry.action == MenuAction::Separator) {
          menu->addSeparator();
          continue;
        }
        // The entry is captured by value, so the handler holds its own CommandMenuItem for
        // RunMenuAction. An entry marked Separator becomes a separator line and never an action.
        connect(menu->addAction(QText(entry.caption)), &QAction::triggered, this,
                [this, entry] { Toolbar1_ButtonMenuClick(entry); });
      }
      action->setMenu(menu);
      // The cast is checked, so the popup mode is set only when the toolbar really backs the
      // action with a QToolButton.
      if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action)))
        button->setPopupMode(QToolButton::InstantPopup);
    } else {
      connect(action, &QAction::triggered, this, [this, i] { Run([this, i] { cycle_->ToolbarCommand(i); }); });
    }
    // Separators after the run, clear-data and tools buttons split the toolbar into groups; one
    // more separates the buttons from the boxes.
    if (i == kRunButton || i == kClearDataButton || i == kToolsMenuButton) bar->addSeparator();
  }
  bar->addSeparator();
  // The box cannot be edited, so its text always comes from the list. ConnectChoiceBoxes reads
  // currentText() when the user activates an item.
  conCommTypeList_ = Combo(QStringLiteral("ConCommTypeList"), {}, false, bar);
  conCommTypeList_->setToolTip(QStringLiteral("协议类型/数据演示时,显示芯片说明"));
  conCommTypeList_->setMinimumContentsLength(22);
  bar->addWidget(conCommTypeList_);
  conDataTypeList_ = Combo(QStringLiteral("ConDataTypeList"), {}, false, bar);
  conDataTypeList_->setPlaceholderText(QStringLiteral("数据格式"));
  conDataTypeList_->setMinimumContentsLength(16);
  if (!edition_.controls.dataTypeToolTip.empty()) conDataTypeList_->setToolTip(QText(edition_.controls.dataTypeToolTip));
  bar->addWidget(conDataTypeList_);
  // The meter-kind box is built only when the edition names kinds, and it is disabled.
  // conMeterTypeName_ is not set here for other editions.
  if (!edition_.controls.meterKindNames.empty()) {
    // Locked: nothing in the window changes it; the kind-head frames read it.
    conMeterTypeName_ = Combo(QStringLiteral("ConMeterTypeName"), {}, false, bar);
    conMeterTypeName_->setToolTip(QStringLiteral("QM仪表协议(特殊)之仪表类型"));
    conMeterTypeName_->setEnabled(false);
    bar->addWidget(conMeterTypeName_);
  }
}

// Builds the meter name box and the address line. ConnectChoiceBoxes stores their texts in the
// cycle state when the user changes them.
QWidget* CommConnectWindow::BuildTopRow() {
  auto* row = new QWidget(this);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->addWidget(Label("仪表名称", row));
  conMeterName_ = Combo(QStringLiteral("ConMeterName0"), {}, false, row);
  conMeterName_->setMinimumContentsLength(28);
  line->addWidget(conMeterName_);
  line->addSpacing(16);
  line->addWidget(Label("仪表地址", row));
  conMeterAddr_ = new QLineEdit(row);
  conMeterAddr_->setObjectName(QStringLiteral("ConMeterAddr"));
  conMeterAddr_->setMaximumWidth(60);
  line->addWidget(conMeterAddr_);
  line->addStretch(1);
  return row;
}

// Row 0 holds the two address boxes, the port box and the hint. Row 1 holds the eight rate boxes
// in columns 1 to 8 and the two search buttons in columns 9 and 10. The protocol options follow
// from row 2 on. The whole frame is hidden when it is built.
QWidget* CommConnectWindow::BuildSearchPanel() {
  findFrame_ = new QGroupBox(QStringLiteral("仪表搜索设置"), this);
  findFrame_->setObjectName(QStringLiteral("FindFrame"));
  auto* grid = new QGridLayout(findFrame_);

  const char* addressLabels[2] = {"开始地址", "结束地址"};
  for (int i = 0; i < 2; ++i) {
    grid->addWidget(Label(addressLabels[i], findFrame_), 0, 2 * i);
    auto* box = new QSpinBox(findFrame_);
    box->setObjectName(QStringLiteral("ConSettingDE%1").arg(i));
    // The spin boxes allow 1 to 255. While showing_ is set, a change of their text does not reach
    // Controls.ConSettingDE.
    box->setRange(1, 255);
    box->setToolTip(QStringLiteral("最小是 1,最大到 255"));
    connect(box, &QSpinBox::textChanged, this, [this, i](const QString& text) {
      if (!showing_) cycle_->Controls.ConSettingDE[static_cast<std::size_t>(i)] = StdText(text);
    });
    conSettingDE_[static_cast<std::size_t>(i)] = box;
    grid->addWidget(box, 0, 2 * i + 1);
  }
  grid->addWidget(Label("串口编号", findFrame_), 0, 4);
  conSettingComm_ = Combo(QStringLiteral("ConSettingComm"), PortNames(), true, findFrame_);
  conSettingComm_->setToolTip(QStringLiteral("串口选择"));
  grid->addWidget(conSettingComm_, 0, 5);
  auto* hint = Label("系统提示:完全搜索仪表,耗时将在三分钟左右！", findFrame_);
  hint->setStyleSheet(QStringLiteral("color: blue;"));
  grid->addWidget(hint, 0, 6, 1, 4);

  grid->addWidget(Label("波特率范围", findFrame_), 1, 0);
  // Rate box i is stored at conSettingBT_[i], and ConnectSearchPanel copies its tick into
  // Controls.ConSettingBT[i].
  static constexpr const char* kRates[8] = {" 1200", " 2400", " 4800", " 9600", " 19200", " 28800", " 38400", " 57600"};
  for (int i = 0; i < 8; ++i) {
    auto* box = new QCheckBox(QString::fromUtf8(kRates[i]), findFrame_);
    box->setObjectName(QStringLiteral("ConSettingBT%1").arg(i));
    conSettingBT_[static_cast<std::size_t>(i)] = box;
    grid->addWidget(box, 1, 1 + i);
  }
  const char* findCaptions[2] = {"放弃搜索", "开始搜索"};
  for (int i = 0; i < 2; ++i) {
    auto* button = new QPushButton(QString::fromUtf8(findCaptions[i]), findFrame_);
    button->setObjectName(QStringLiteral("FindMeter%1").arg(i));
    // The button's index, 0 for the first caption and 1 for the second, goes to FindMeter_Click.
    connect(button, &QPushButton::clicked, this, [this, i] { Run([this, i] { cycle_->FindMeter_Click(i); }); });
    grid->addWidget(button, 1, 9 + i);
  }

  // The protocol options, seven to a row, or all in one row of their own frame.
  QWidget* optionParent = findFrame_;
  // The options default to the search frame, starting at row 2 with seven to a row.
  QGridLayout* optionGrid = grid;
  int firstRow = 2;
  int perRow = 7;
  // In their own frame, every option sits in row 0, because perRow equals the number of options.
  if (!edition_.controls.optionsInSearchFrame) {
    optionsFrame_ = new QGroupBox(QStringLiteral("通讯协议"), this);
    optionsFrame_->setObjectName(QStringLiteral("ConMeterTypeFrame"));
    optionParent = optionsFrame_;
    optionGrid = new QGridLayout(optionsFrame_);
    firstRow = 0;
    // When the edition has no options, perRow is 0, but the loop below never runs, so no division
    // by zero takes place.
    perRow = edition_.protocolOptions;
  }
  const auto& tips = edition_.controls.optionToolTips;
  // Option i goes to row firstRow + i / perRow and column (i % perRow) * 2, spanning two columns.
  // For example, in the search frame option 9 lands in row 3, column 4.
  for (int i = 0; i < edition_.protocolOptions; ++i) {
    auto* option = new QRadioButton(QStringLiteral("备用"), optionParent);
    option->setObjectName(QStringLiteral("ConMeterType%1").arg(i));
    if (static_cast<std::size_t>(i) < tips.size()) option->setToolTip(QText(tips[static_cast<std::size_t>(i)]));
    // A click is ignored while showing_ is set. Otherwise the option's index reaches
    // ConMeterType_Click inside a user change of the protocol setting.
    connect(option, &QRadioButton::clicked, this, [this, i] {
      if (!showing_)
        cycle_->UserChange(CommCycle::OwnedSetting::Protocol, [this, i] { UserChose(ConMeterType_Click(i)); });
    });
    conMeterType_.push_back(option);
    optionGrid->addWidget(option, firstRow + i / perRow, (i % perRow) * 2, 1, 2);
  }
  findFrame_->hide();
  return findFrame_;
}

// The model wraps the given grid. The model is stored at models_[index] and the view at
// grids_[index], which is where Grid(index) and OpenEditor find them later.
QTableView* CommConnectWindow::BuildGrid(int index, protocol::ParamGrid& grid) {
  auto* view = new QTableView(this);
  view->setObjectName(QStringLiteral("MSHFlexGrid1_%1").arg(index));
  auto* model = new ParamGridModel(grid, view);
  models_[static_cast<std::size_t>(index)] = model;
  // Cell changes reach the view with the rest of the window's refresh.
  model->HoldChanges(true);
  view->setModel(model);
  view->setItemDelegate(new GridCellPainter(view));
  view->verticalHeader()->hide();
  view->verticalHeader()->setDefaultSectionSize(kRowHeightPixels);
  view->verticalHeader()->setMinimumSectionSize(kRowHeightPixels);
  view->horizontalHeader()->setHighlightSections(false);
  // The view never edits cells itself; the only editor is inputText_, which OpenEditor places over
  // a cell.
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setSelectionBehavior(QAbstractItemView::SelectItems);
  // Per-item scrolling makes the vertical scroll bar count rows, so GridScrolled can turn its
  // value into a grid row with ParamGridModel::GridRow.
  view->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  view->setWordWrap(false);
  // Right clicks emit customContextMenuRequested, which ConnectGrids turns into a right-button
  // MSHFlexGrid1_MouseDown at that point.
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  grids_[static_cast<std::size_t>(index)] = view;
  // A grid laid out anew shows its first rows.
  connect(model, &QAbstractItemModel::modelReset, this, [this, index, view] {
    // A reset may change the column count, so the widths are applied again and the grid's top row
    // is taken from the scroll bar again.
    ApplyColumnLayout(index);
    GridScrolled(index, view->verticalScrollBar()->value());
  });
  ApplyColumnLayout(index);
  return view;
}

// Each column takes its width from the fixed list when that list reaches the column; otherwise it
// uses the grid's own ColWidth. A width of zero or less hides the column. For example, the
// catalogue grid hides column 9 (0 twips), while the chip grid shows it at TwipsToPixels(1100).
// The parameter grid's list is empty, so all of its widths come from the grid.
void CommConnectWindow::ApplyColumnLayout(int index) {
  QTableView* view = Grid(index);
  const protocol::ParamGrid& grid = GridData(index);
  const auto& fixed = kFixedWidths[index];
  for (int c = 0; c < grid.Cols(); ++c) {
    const int twips = c < static_cast<int>(fixed.size()) ? fixed[static_cast<std::size_t>(c)] : grid.ColWidth(c);
    view->setColumnHidden(c, twips <= 0);
    if (twips > 0) view->setColumnWidth(c, TwipsToPixels(twips));
  }
}

// The tab has three rows of controls above a splitter holding the traffic log and the explanation
// pane.
QWidget* CommConnectWindow::BuildLogTab() {
  auto* tab = new QWidget(this);
  auto* column = new QVBoxLayout(tab);

  auto* first = new QHBoxLayout;
  first->addWidget(Label("发送指令", tab));
  conSendOutString_ = Combo(QStringLiteral("ConSendOutString0"), {}, true, tab);
  // The box is editable only to give it a line edit; read-only, that line edit shows and selects
  // the request but takes no typing.
  conSendOutString_->lineEdit()->setReadOnly(true);
  // The request changes on every exchange: opaque, the box repaints alone.
  conSendOutString_->setAutoFillBackground(true);
  conSendOutString_->lineEdit()->setAutoFillBackground(true);
  conSendOutString_->setToolTip(QStringLiteral("显示实时通讯指令内容"));
  first->addWidget(conSendOutString_, 1);
  first->addWidget(Label("延时(毫秒)", tab));
  conDelayTime_ = new QLineEdit(tab);
  conDelayTime_->setObjectName(QStringLiteral("ConDelayTime"));
  conDelayTime_->setMaximumWidth(64);
  first->addWidget(conDelayTime_);
  // The spinner "ChangeTime" beside the delay box.
  for (int direction : {1, -1}) {
    auto* arrow = new QToolButton(tab);
    arrow->setObjectName(direction > 0 ? QStringLiteral("ChangeTimeUp") : QStringLiteral("ChangeTimeDown"));
    arrow->setArrowType(direction > 0 ? Qt::UpArrow : Qt::DownArrow);
    // Holding an arrow repeats its click, and each click calls StepDelay, which moves the delay by
    // ChangeTimeStep within kMinDelayMs and kMaxDelayMs.
    arrow->setAutoRepeat(true);
    connect(arrow, &QToolButton::clicked, this, [this, direction] { StepDelay(direction); });
    first->addWidget(arrow);
  }
  first->addWidget(Label("参数个数", tab));
  conDataNub_ = new QLineEdit(tab);
  conDataNub_->setObjectName(QStringLiteral("ConDataNub"));
  conDataNub_->setMaximumWidth(48);
  first->addWidget(conDataNub_);
  check2_ = Tick("Check2", "任意长度", "", tab);
  // Check2 is always built and connected; the edition decides only whether it is shown.
  check2_->setVisible(edition_.controls.anyLength);
  first->addWidget(check2_);
  column->addLayout(first);

  auto* second = new QHBoxLayout;
  check1_ = Tick("Check1", "多台通讯", "支持多台任意有效仪表地址", tab);
  timeSetup_ = Tick("TimeSetup", "间歇性通讯", "", tab);
  conSaveData_ = Tick("ConSaveData", "数据采集", "收集并保存通讯数据,供仿真使用", tab);
  conMyCommDriver_ = Tick("ConMyCommDriver", "数据演示",
                          "可以在不接入仪表的情况下模拟通讯(暂时只对QM仪表协议有效)", tab);
  conAutoSave_[0] = Tick("ConAutoSave0", "自动保存记录", "", tab);
  conAutoSave_[1] = Tick("ConAutoSave1", "保存错误记录", "", tab);
  conSelChange_ = Tick("ConSelChange", "停止滚屏", "", tab);
  for (QCheckBox* box : {check1_, timeSetup_, conSaveData_, conMyCommDriver_, conAutoSave_[0], conAutoSave_[1],
                         conSelChange_})
    second->addWidget(box);
  // All seven boxes are placed first, then two are shown or hidden. The scroll-lock box follows
  // cycle_->Edition() rather than edition_.
  timeSetup_->setVisible(edition_.controls.timedReading);
  conSelChange_->setVisible(cycle_->Edition().scrollLockBox);
  second->addSpacing(12);
  // The index of each radio button is what ConnectLogTab writes into ShowMode when it is clicked.
  showMode_[0] = new QRadioButton(QStringLiteral(" ASCii码方式"), tab);
  showMode_[0]->setToolTip(QStringLiteral("对Modbus等协议可能出现不可见的字符"));
  showMode_[1] = new QRadioButton(QStringLiteral(" 十六进制方式"), tab);
  for (int i = 0; i < 2; ++i) {
    showMode_[static_cast<std::size_t>(i)]->setObjectName(QStringLiteral("ShowMode%1").arg(i));
    second->addWidget(showMode_[static_cast<std::size_t>(i)]);
  }
  second->addStretch(1);
  auto* showCommand = new QPushButton(QStringLiteral("显示切换"), tab);
  showCommand->setObjectName(QStringLiteral("ConShowCommand"));
  showCommand->setToolTip(QStringLiteral("可显示数据转换过程"));
  connect(showCommand, &QPushButton::clicked, this, [this] { Run([this] { cycle_->ConShowCommand_Click(); }); });
  showCommand->setVisible(edition_.controls.explanationPane);
  second->addWidget(showCommand);
  if (edition_.controls.idleControls) {
    auto* saveDataFile = new QPushButton(QStringLiteral("数据保存"), tab);
    saveDataFile->setObjectName(QStringLiteral("ConSaveDataFile"));
    second->addWidget(saveDataFile);
  }
  column->addLayout(second);

  // One combined statistics line, or the total (1) beside errors and rate (0).
  auto* lines = new QHBoxLayout;
  // Only the indices listed here get a label in conCommMessage_. ConnectLogTab checks each
  // statistics slot before hooking its double-click, so a slot without a line is skipped.
  const std::vector<int> shown = cycle_->Edition().combinedStatisticsLine ? std::vector<int>{kCombinedLine}
                                                                          : std::vector<int>{kTotalLine, kErrorsLine};
  for (int i : shown) {
    // A new count each exchange repaints the line alone.
    auto* line = new TextLine(QStringLiteral("ConCommMessage%1").arg(i), tab);
    QLabel* label = line->Label();
    label->setToolTip(QStringLiteral("双击则重新记数"));
    conCommMessage_[static_cast<std::size_t>(i)] = label;
    lines->addWidget(line, 1);
  }
  column->addLayout(lines);

  logSplitter_ = new QSplitter(Qt::Horizontal, tab);
  logPane_ = new LogView(logSplitter_);
  logPane_->setObjectName(QStringLiteral("ConCommString1"));
  logPane_->SetPlaceholderText(QStringLiteral("本栏框 将显示详细的通讯数据"));
  // ExplainCurrentCell writes into this pane after a click in the parameter grid, when the edition
  // has the explanation pane.
  explanationPane_ = TextPane("ConCommString0", "点击 参数栏中的 读取的数据,这里将解释数据的转换过程", logSplitter_);
  logSplitter_->addWidget(logPane_);
  logSplitter_->addWidget(explanationPane_);
  // Layout 1 gives the traffic log 8830 and the explanation 6300 twips.
  logSplitter_->setSizes({589, 420});
  column->addWidget(logSplitter_, 1);
  return tab;
}

QWidget* CommConnectWindow::BuildPortTab() {
  auto* tab = new QWidget(this);
  auto* row = new QHBoxLayout(tab);

  auto* left = new QVBoxLayout;
  auto* port = new QGroupBox(QStringLiteral("串口设置"), tab);
  auto* form = new QFormLayout(port);
  // List i fills port box i, and its label comes from labels[i]. ConnectPortTab copies box i's
  // text into Controls.ConCommSetting[i].
  const QStringList lists[5] = {
      PortNames(),
      {QStringLiteral("1200 "), QStringLiteral("2400"), QStringLiteral("4800"), QStringLiteral("9600"),
       QStringLiteral("14400"), QStringLiteral("19200"), QStringLiteral("28800"), QStringLiteral("38400"),
       QStringLiteral("57600"), QStringLiteral("128000"), QStringLiteral("256000")},
      {QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8")},
      {QStringLiteral("无校验"), QStringLiteral("奇校验"), QStringLiteral("偶校验")},
      {QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")}};
  const char* labels[5] = {"串口", "波特率", "数据位", "校验位", "停止位"};
  for (int i = 0; i < 5; ++i) {
    // Editable is required here, because ConnectPortTab connects to each box's lineEdit()
    // editingFinished signal.
    auto* box = Combo(QStringLiteral("ConCommSetting%1").arg(i), lists[i], true, port);
    conCommSetting_[static_cast<std::size_t>(i)] = box;
    form->addRow(QString::fromUtf8(labels[i]), box);
  }
  form->addRow(Label("提示: 串口设置将自动生效", port));
  left->addWidget(port);

  auto* frame = new QGroupBox(QStringLiteral("串口属性"), tab);
  auto* frameColumn = new QVBoxLayout(frame);
  const char* writeCaptions[3] = {" 参数双字节修改", " 参数四字节修改", " 参数批量修改"};
  for (int i = 0; i < 3; ++i) {
    auto* option = new QRadioButton(QString::fromUtf8(writeCaptions[i]), frame);
    option->setObjectName(QStringLiteral("WriteType%1").arg(i));
    // Option i's index is written into WriteType when it is clicked, and the log tab becomes the
    // shown tab.
    writeType_[static_cast<std::size_t>(i)] = option;
    frameColumn->addWidget(option);
  }
  // The write options exist in every edition; this only hides their frame.
  frame->setVisible(edition_.controls.writeTypes);
  left->addWidget(frame);
  left->addStretch(1);
  row->addLayout(left);
  if (edition_.controls.idleControls) {
    auto* scroll = new QScrollBar(Qt::Vertical, tab);
    scroll->setObjectName(QStringLiteral("VScroll1"));
    row->addWidget(scroll);
  }

  richTextBox1_ = TextPane("RichTextBox1", "", tab);
  // Unlike the other text panes, this one wraps to the pane's width.
  richTextBox1_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  row->addWidget(richTextBox1_, 1);
  return tab;
}

// The catalogue grid sits on the left. The chip panel holds the chip grid, six detail boxes, an
// editable note and four buttons, and it starts hidden.
QWidget* CommConnectWindow::BuildCatalogueTab() {
  auto* tab = new QWidget(this);
  auto* row = new QHBoxLayout(tab);
  row->addWidget(BuildGrid(kCatalogueGrid, cycle_->Tabs.Grid1), 3);

  conCpuDataShow_ = new QGroupBox(QStringLiteral("CPU资料档案"), tab);
  conCpuDataShow_->setObjectName(QStringLiteral("ConCpuDataShow"));
  auto* column = new QVBoxLayout(conCpuDataShow_);
  column->addWidget(BuildGrid(kChipGrid, cycle_->Tabs.Grid3), 2);
  auto* form = new QFormLayout;
  const char* labels[6] = {"仪表名称", "编号", "CPU文件名", "输入日期", "实例", "属性"};
  for (int i = 0; i < 6; ++i) {
    auto* box = Combo(QStringLiteral("ConCpudataCombo%1").arg(i), {}, true, conCpuDataShow_);
    conCpudataCombo_[static_cast<std::size_t>(i)] = box;
    form->addRow(QString::fromUtf8(labels[i]), box);
  }
  column->addLayout(form);
  conCpudataText_ = TextPane("ConCpudataText0", "", conCpuDataShow_);
  // The note is the only text pane left open for typing, so it can be saved with the buttons
  // below.
  conCpudataText_->setReadOnly(false);
  conCpudataText_->setMaximumHeight(80);
  column->addWidget(conCpudataText_);
  auto* buttons = new QHBoxLayout;
  const char* captions[4] = {"保存新增", "保存修改", "删除记录", "退出界面"};
  for (int i = 0; i < 4; ++i) {
    auto* button = new QPushButton(QString::fromUtf8(captions[i]), conCpuDataShow_);
    button->setObjectName(QStringLiteral("ConCpuDataCommand%1").arg(i));
    connect(button, &QPushButton::clicked, this,
            [this, i] { Run([this, i] { catalogue::ConCpuDataCommand_Click(cycle_->Tabs, i); }); });
    buttons->addWidget(button);
  }
  column->addLayout(buttons);
  conCpuDataShow_->hide();
  row->addWidget(conCpuDataShow_, 2);
  return tab;
}

QWidget* CommConnectWindow::BuildRecordedSetsTab() {
  auto* tab = new QWidget(this);
  auto* column = new QVBoxLayout(tab);
  column->addWidget(BuildGrid(kRecordedSetsGrid, cycle_->Tabs.Grid2));
  return tab;
}

QWidget* CommConnectWindow::BuildErrorRecordTab() {
  auto* tab = new QWidget(this);
  auto* column = new QVBoxLayout(tab);
  auto* buttons = new QHBoxLayout;
  const char* captions[2] = {"清除错误记录", "刷新错误记录"};
  const char* tips[2] = {"清除 ErrorComm.ini 文件里的记录", "重新装入 ErrorComm.ini 文件里的记录"};
  for (int i = 0; i < 2; ++i) {
    auto* button = new QPushButton(QString::fromUtf8(captions[i]), tab);
    button->setObjectName(QStringLiteral("ClearFileCommand%1").arg(i));
    button->setToolTip(QString::fromUtf8(tips[i]));
    // Index 0 or 1 goes to ClearFileCommand_Click. SSTab2_Click calls the same handler with
    // kReloadErrorRecord when the tab asks for a reload.
    connect(button, &QPushButton::clicked, this, [this, i] { Run([this, i] { cycle_->ClearFileCommand_Click(i); }); });
    clearFileCommand_[static_cast<std::size_t>(i)] = button;
    buttons->addWidget(button);
  }
  buttons->addStretch(1);
  column->addLayout(buttons);
  richTextBox2_ = TextPane("RichTextBox2", "", tab);
  column->addWidget(richTextBox2_, 1);
  return tab;
}

// Many table entries may share one CommandMenu; CommandMenuWidget finds a menu already built, so
// each definition gets a single QMenu.
void CommConnectWindow::BuildMenus() {
  // One menu for each command menu that a code of the table names.
  for (const auto& entry : edition_.protocols->Entries()) {
    const CommandMenu* definition = entry.commandMenu;
    if (!definition || CommandMenuWidget(definition)) continue;
    auto* menu = new QMenu(this);
    menu->setObjectName(QText(definition->name));
    for (std::size_t i = 0; i < definition->items.size(); ++i) {
      const auto& item = definition->items[i];
      if (item.action == MenuAction::Separator) {
        menu->addSeparator();
        continue;
      }
      auto* action = menu->addAction(QText(item.caption));
      // The data is the item's position plus one, with separators counted, so CommandMenu_Click's
      // item - 1 lands on the same entry. For example, in items {SetCommand, Separator,
      // ClearColumn} the last action carries 3, which maps to items[2]. A separator has no data,
      // so it reads as 0, and MSHFlexGrid1_MouseDown skips it.
      action->setData(static_cast<int>(i + 1));
      // This is only the starting state; MSHFlexGrid1_MouseDown sets each item's enabled state
      // again, for the current protocol, every time the menu pops.
      action->setEnabled(!item.alwaysDisabled);
    }
    commandMenus_.emplace_back(definition, menu);
  }
  // Each pair is an action's data and its caption; a caption starting with '-' becomes a
  // separator, and its number is dropped.
  const auto itemMenu = [this](const char* name, std::vector<std::pair<int, const char*>> items) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QString::fromUtf8(name));
    for (const auto& [index, caption] : items) {
      if (*caption == '-') {
        menu->addSeparator();
        continue;
      }
      menu->addAction(QString::fromUtf8(caption))->setData(index);
    }
    return menu;
  };
  // The chip actions carry 1 and 3, the numbers ChipMenu_Click receives.
  chipMenu_ = itemMenu("CPU资料", {{1, "显示数据"}, {2, "-"}, {3, "刷新数据"}});
  // The replay actions carry 1, 2, 4 and 6, and ReplayMenu_Click receives whichever one is chosen.
  replayMenu_ = itemMenu("演示数据",
                         {{1, "更改名称"}, {2, "更改说明"}, {3, "-"}, {4, "删除......"}, {5, "-"}, {6, "刷新......"}});
}

}  // namespace mainwindow
