// The main window CommConnect on Qt Widgets: a thin view over CommCycle, the
// catalogue and the tools window. Its events go to their handlers; after
// each handler and each change the cycle reports, the widgets are written
// from the state again.
#pragma once

#include <QMainWindow>
#include <QPoint>
#include <QPointer>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mainwindow/commcycle.h"
#include "mainwindow/windowedition.h"
#include "tools/datatools.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QSplitter;
class QTabWidget;
class QTableView;
class QToolButton;

namespace catalogue {
class Catalogue;
struct LinkTimes;
class LinkClock;
struct LocalWait;
}

namespace mainwindow {

class ParamGridModel;
class ActivityLamp;
class GridWheelHook;
class LogView;
class QtCycleTimers;
class QtSerialLink;
class RefreshPacing;
class SingleInstance;
class StoredSettings;

// Message boxes, input boxes and pop-up menus of the window. The window
// shows Qt dialogs; tests answer instead.
class WindowPrompts {
 public:
  virtual ~WindowPrompts() = default;
  virtual protocol::MessageAnswer ShowMessage(std::string_view text, protocol::MessageButtons buttons) = 0;
  virtual std::optional<std::string> AskText(std::string_view prompt, std::string_view title,
                                             std::string_view defaultAnswer) = 0;
  // The chosen action of a pop-up menu, or null.
  virtual QAction* PopMenu(QMenu& menu, const QPoint& globalPos) = 0;
};

struct WindowSetup {
  std::filesystem::path programFolder;
  StoredSettings* settings = nullptr;  // required; outlives the window
  WindowPrompts* prompts = nullptr;    // null: Qt dialogs
  std::filesystem::path lockFile;      // empty: the user's runtime folder
  tools::ProgramVersion version;
  const WindowEdition* edition = nullptr;  // null: VelmoraEdition()
  // The serial port and the cycle's timers and clock; null: Qt's. Both must
  // outlive the window.
  SerialLink* link = nullptr;
  CycleTimers* timers = nullptr;
  // How long a network catalogue waits for its server; null: the
  // catalogue's own times.
  const catalogue::LinkTimes* linkTimes = nullptr;
  // The clock of a lost network link's rest; null: the steady clock. It
  // must outlive the window.
  const catalogue::LinkClock* linkClock = nullptr;
  // How the local catalogue waits for another program's lock; null: the
  // catalogue's own wait.
  const catalogue::LocalWait* localWait = nullptr;
};

// The grids MSHFlexGrid1, by index.
enum GridIndex {
  kParamGrid = 0,         // the parameters of the chosen meter
  kCatalogueGrid = 1,     // "仪表清单": the chip list
  kRecordedSetsGrid = 2,  // "演示数据": the recorded traffic sets
  kChipGrid = 3,          // the chip data beside the list
};

class CommConnectWindow final : public QMainWindow, private CycleView {
 public:
  explicit CommConnectWindow(const WindowSetup& setup, QWidget* parent = nullptr);
  ~CommConnectWindow() override;

  // Start-up, once: false when the program must end at once (a second copy,
  // or the updater was started).
  bool Form_Activate();

  CommCycle& Cycle() { return *cycle_; }

  // --- handlers that other handlers and the menus call ---------------------
  // The protocol list chose a protocol: its option is ticked. Both are false
  // when the catalogue could not be read; the choice then names the meter
  // the grid holds.
  bool ConCommTypeList_Click();
  // True, after telling the user, when `protocolName` is a protocol of the
  // list that has no option button: it cannot be chosen, and the protocol
  // box names the loaded meter's protocol again.
  bool RefusedWithoutOption(std::string protocolName);
  // Protocol option `index` ticked.
  bool ConMeterType_Click(int index);
  // A press on grid `index` (a GridIndex). Button: 1 left, 2 right, 4
  // middle. A menu pops at `at` (screen position), else at the mouse.
  void MSHFlexGrid1_MouseDown(int index, int button, std::optional<QPoint> at = std::nullopt);
  // A double-click on grid `index` (a GridIndex).
  void MSHFlexGrid1_DblClick(int index);
  // Item `item` (from 1) of command menu `menu`.
  void CommandMenu_Click(const CommandMenu& menu, int item);
  // An entry of the drop-down menu of toolbar button 8 or 10.
  void Toolbar1_ButtonMenuClick(const CommandMenuItem& entry);
  // A key in the grid editor: Enter writes, Esc drops.
  void InputText_KeyDown(int keyCode);
  // One wheel message on the focused grid.
  void Obj_MouseWheel(int rotation);

  // Writes the widgets from the state: each control only when its value
  // changed since it was last written.
  void ShowState();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // CycleView
  protocol::MessageAnswer ShowMessage(std::string_view text, protocol::MessageButtons buttons) override;
  std::optional<std::string> AskText(std::string_view prompt, std::string_view title,
                                     std::string_view defaultAnswer) override;
  void CycleChanged() override;
  void EndProgram() override;

  // Layout (commconnectwindow_layout.cpp).
  void BuildLayout();
  void BuildToolbar();
  QWidget* BuildTopRow();
  QWidget* BuildSearchPanel();
  QWidget* BuildLogTab();
  QWidget* BuildPortTab();
  QWidget* BuildCatalogueTab();
  QWidget* BuildRecordedSetsTab();
  QWidget* BuildErrorRecordTab();
  QTableView* BuildGrid(int index, protocol::ParamGrid& grid);
  void BuildMenus();
  void ApplyColumnLayout(int index);

  // Signals of the controls to their handlers, by panel
  // (commconnectwindow_events.cpp).
  void ConnectControls();
  void ConnectChoiceBoxes();
  void ConnectLogTab();
  void ConnectPortTab();
  void ConnectSearchPanel();
  void ConnectStatusBar();
  void ConnectEditor();
  void ConnectGrids();

  // The widgets from the state, by panel (commconnectwindow.cpp).
  void ShowToolbar();
  void ShowChoice();
  void ShowSearchPanel();
  void ShowLogTab();
  void ShowLogPane();
  void ShowPortTab();
  void ShowCatalogueTab();
  void ShowStatusBar();
  void ShowParamGrid();
  void ShowFrontTab();

  // Start-up (commconnectwindow_startup.cpp).
  bool StartEdition();
  bool LoadStartupSettings();
  void OpenDatabase(int mode);
  void UpdateCheck();
  void LoadProtocolList();
  void LoadDataTypes();
  void LoadGridLayout();
  void LoadHelpText();

  // Events (commconnectwindow_events.cpp).
  void Run(const std::function<void()>& handler);
  ChoiceBoxes Boxes();
  bool MeterNameChosen();
  // After the user's own choice of a protocol or meter.
  void UserChose(bool loaded);
  int TickedOption() const;
  void ReplayTicked();
  void OpenEditor();
  void HideEditor();
  void WriteEditedValue();
  void OpenTools();
  void ExplainCurrentCell();
  // What a chosen item of a grid or toolbar menu does.
  void RunMenuAction(const CommandMenuItem& item);
  // The pop-up built for a command menu; null for none.
  QMenu* CommandMenuWidget(const CommandMenu* menu) const;
  void PopCommandMenu();
  void ExportAddressTables(bool everyMeter);
  void SSTab2_Click(int tab);
  void PortBoxChanged(int index);
  void DelayTyped();
  void StepDelay(int direction);
  void SyncCurrentCell(int index, const QModelIndex& cell);
  void GridScrolled(int index, int value);
  void ScrollGridTo(int index, int topRow);
  QTableView* Grid(int index) const { return grids_[static_cast<std::size_t>(index)]; }
  protocol::ParamGrid& GridData(int index);

  const WindowEdition& edition_;
  std::filesystem::path folder_;
  StoredSettings& settings_;
  std::unique_ptr<WindowPrompts> ownPrompts_;
  WindowPrompts& prompts_;
  std::filesystem::path lockFile_;
  tools::ProgramVersion version_;

  std::unique_ptr<QtSerialLink> ownLink_;
  std::unique_ptr<QtCycleTimers> ownTimers_;
  SerialLink& link_;
  CycleTimers& timers_;
  std::unique_ptr<catalogue::Catalogue> db_;
  std::unique_ptr<CommCycle> ownCycle_;
  std::unique_ptr<EditionCycle> editionCycle_;  // an edition's own cycle and handlers
  CommCycle* cycle_ = nullptr;                  // one of the two
  std::unique_ptr<SingleInstance> instance_;
  QPointer<QWidget> tools_;

  bool activated_ = false;
  bool showing_ = false;  // ShowState writes widgets: their signals are not the user's
  bool framePending_ = false;  // a ShowState for changes the cycle made waits for its frame
  std::unique_ptr<RefreshPacing> pacing_;  // when such a change is shown
  bool resumeAfterEdit_ = false;  // the cycle ran when the grid editor opened
  std::vector<std::string> optionCaptions_;
  std::vector<std::string> dataTypeNames_;
  struct ShownValues;
  std::unique_ptr<ShownValues> shown_;  // what ShowState wrote last
  int shownTopRow_ = -1;
  bool endNow_ = false;  // the updater was started

  // Controls.
  std::array<QAction*, 12> toolbarButtons_{};
  QComboBox* conCommTypeList_ = nullptr;
  QComboBox* conDataTypeList_ = nullptr;
  QComboBox* conMeterTypeName_ = nullptr;
  QComboBox* conMeterName_ = nullptr;
  QLineEdit* conMeterAddr_ = nullptr;
  QGroupBox* findFrame_ = nullptr;
  QGroupBox* optionsFrame_ = nullptr;  // the options when outside the search frame
  std::vector<QRadioButton*> conMeterType_;
  std::array<QSpinBox*, 2> conSettingDE_{};
  std::array<QCheckBox*, 8> conSettingBT_{};
  QComboBox* conSettingComm_ = nullptr;
  std::array<QTableView*, 4> grids_{};
  std::array<ParamGridModel*, 4> models_{};
  QLineEdit* inputText_ = nullptr;
  QSplitter* mainSplitter_ = nullptr;
  QTabWidget* ssTab2_ = nullptr;
  QSplitter* logSplitter_ = nullptr;
  LogView* logPane_ = nullptr;                   // the traffic log
  QPlainTextEdit* explanationPane_ = nullptr;    // a grid value's conversion explained
  std::array<QLabel*, 3> conCommMessage_{};  // the statistics lines the edition has
  QComboBox* conSendOutString_ = nullptr;
  QLineEdit* conDelayTime_ = nullptr;
  QLineEdit* conDataNub_ = nullptr;
  QCheckBox* check1_ = nullptr;
  QCheckBox* check2_ = nullptr;
  QCheckBox* timeSetup_ = nullptr;
  QCheckBox* conSaveData_ = nullptr;
  QCheckBox* conMyCommDriver_ = nullptr;
  std::array<QCheckBox*, 2> conAutoSave_{};
  QCheckBox* conSelChange_ = nullptr;
  std::array<QRadioButton*, 2> showMode_{};
  std::array<QComboBox*, 5> conCommSetting_{};
  std::array<QRadioButton*, 3> writeType_{};
  QPlainTextEdit* richTextBox1_ = nullptr;
  QPlainTextEdit* richTextBox2_ = nullptr;
  std::array<QPushButton*, 2> clearFileCommand_{};
  QGroupBox* conCpuDataShow_ = nullptr;
  std::array<QComboBox*, 6> conCpudataCombo_{};
  QPlainTextEdit* conCpudataText_ = nullptr;
  std::array<QLabel*, 4> statusPanels_{};
  QLabel* logSaveNotice_ = nullptr;  // while autosaves of the log pane fail
  ActivityLamp* comShow_ = nullptr;

  // The pop-up of each command menu that a code of the table names.
  std::vector<std::pair<const CommandMenu*, QMenu*>> commandMenus_;
  QMenu* chipMenu_ = nullptr;    // CPU资料
  QMenu* replayMenu_ = nullptr;  // 演示数据
  std::unique_ptr<GridWheelHook> wheel_;
};

}  // namespace mainwindow
