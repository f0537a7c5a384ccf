// The communication cycle of the main window, without widgets.
//
// How a window drives it
// ----------------------
// The window owns one CommCycle, built over a SerialLink (QtSerialLink), the
// three timers (QtCycleTimers), the settings store and the program folder,
// and shows what the cycle holds. The cycle subscribes itself to the link's
// received bytes and to the timers' ticks, so the port and the timers need
// nothing from the window.
//
// Events of the window -> handlers to call:
//   toolbar button i ................ ToolbarCommand(i)   (kRunButton = start/stop)
//   "显示切换" ...................... ConShowCommand_Click()
//   "清除错误记录"/"刷新错误记录" ... ClearFileCommand_Click(0 / 1)
//   double-click on the log pane .... ConCommString_DblClick(1)
//   double-click on a statistics line ConCommMessage_DblClick(i)
//   focus leaves a port box ......... ConCommSetting_LostFocus(i), after
//                                     writing the box texts into
//                                     Controls.ConCommSetting
//   double-click on status panel p .. StatusBar1_PanelDblClick(p)
//   delay spinner changed ........... ChangeTime_Change()
//   window closes ................... Unload()
//   search panel buttons ............ FindMeter_Click(0 / 1)
//   tick boxes (set the field first, then call):
//     "多台通讯" Controls.Check1 ....... Check1_Click()
//     "间歇性通讯" Controls.TimeSetup .. TimeSetup_Click()
//     "数据采集" Controls.ConSaveData .. ConSaveData_Click()
//     "数据演示" State().ConMyCommDriver ConMyCommDriver_Click()
//   Enter in the grid editor ........ StartWriteRequest()
//   a recorded set double-clicked ... LoadReplaySet(protocol, meter, description)
//   pop-up menu of the recorded sets  ReplayMenu_Click(item), with the set's
//                                     row current in Tabs.Grid2
//   meter chosen / protocol option .. ConMeterName_Click() / ConMeterType_Click(i)
// Plain text boxes (meter address, delay, parameter count) are written
// straight into State(); a change of the address text is followed by
// protocol::ConMeterAddr_Change(State()).
//
// What the window shows: State() (the parameter grid, the log pane LogPane,
// the request box ConSendOutString0, the toolbar caption RunButtonCaption()
// of the run state CommRunning, the address and delay texts) and Controls
// (statistics lines, status-bar panels, clock, activity shape, error-record
// viewer, search panel, tab to show, log-pane layout). After a tick or received bytes the view's
// CycleChanged() says that something may have changed; after a handler the
// window called it knows so itself.
//
// The cycle never blocks: a request is written and the reply arrives through
// the link's receiver; every wait is counted in ticks of the poll timer.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue/meterlist.h"
#include "catalogue/tabs.h"
#include "mainwindow/cycleedition.h"
#include "mainwindow/cycletimers.h"
#include "mainwindow/logpanemark.h"
#include "mainwindow/seriallink.h"
#include "mainwindow/storedsettings.h"
#include "protocol/commstate.h"

namespace catalogue {
class Catalogue;
}

namespace mainwindow {

class ErrorRecordFile;

inline constexpr std::string_view kStartCaption = "开始通讯";
inline constexpr std::string_view kStopCaption = "停止通讯";
// Toolbar button 4 names what a click does: it stops communication that runs.
inline std::string_view RunButtonCaption(bool running) { return running ? kStopCaption : kStartCaption; }
inline constexpr std::string_view kErrorRecordFileName = "ErrorComm.ini";

// Indexes of the window's control arrays, as the handlers receive them.
// Buttons of the toolbar Toolbar1 (2 to 11).
enum ToolbarButton {
  kImportButton = 2,       // "导入地址"
  kSearchPanelButton = 3,  // "仪表搜索": shows or hides the search panel
  kRunButton = 4,          // "开始通讯"/"停止通讯": the running flag
  kEventsButton = 5,       // "通讯事件"
  kHistoryButton = 6,      // "历史数据"
  kClearDataButton = 7,    // "清空数据"
  kExportMenuButton = 8,   // "导出数据", a drop-down menu
  kConvertQmpButton = 9,   // "特殊地址"
  kToolsMenuButton = 10,   // "系统工具", a drop-down menu
  kExitButton = 11,        // "退出系统"
  kFirstToolbarButton = kImportButton,
  kLastToolbarButton = kExitButton,
};
// Panels of the status bar StatusBar1 (1 to 3).
enum StatusBarPanel { kDatabasePanel = 1, kPortPanel = 2, kClockPanel = 3 };
// Buttons of the error record tab ClearFileCommand: "清除错误记录", "刷新错误记录".
enum ErrorRecordButton { kClearErrorRecord = 0, kReloadErrorRecord = 1 };
// Buttons of the search panel FindMeter: "放弃搜索", "开始搜索".
enum SearchButton { kGiveUpSearch = 0, kStartSearch = 1 };
// Panes of the traffic log ConCommString: the explanation and the log.
enum LogPane { kExplanationPane = 0, kLogPane = 1 };
// Statistics lines ConCommMessage: errors and rate, total, both in one.
enum StatisticsLine { kErrorsLine = 0, kTotalLine = 1, kCombinedLine = 2 };

// What the cycle needs of the window.
class CycleView {
 public:
  virtual ~CycleView() = default;
  virtual protocol::MessageAnswer ShowMessage(std::string_view text,
                                              protocol::MessageButtons buttons) = 0;
  // An input box; nothing when the user cancels.
  virtual std::optional<std::string> AskText(std::string_view prompt, std::string_view title,
                                             std::string_view defaultAnswer) = 0;
  // A tick or received bytes may have changed what the window shows.
  virtual void CycleChanged() {}
  // Toolbar button 11, after Unload: the program ends.
  virtual void EndProgram() {}
};

// Controls of the window that the cycle reads or writes (besides those that
// protocol::CommConnect holds). Defaults are the design values.
struct CycleControls {
  // Port boxes: port, baud, data bits, parity word, stop bits.
  PortBoxes ConCommSetting{"COM1", "1200 ", "8", "无校验 ", "1"};
  int ChangeTimeStep = 1;  // step of the delay spinner

  // Search panel "仪表搜索设置".
  bool FindFrameVisible = false;
  std::array<std::string, 2> ConSettingDE{"1", "10"};  // first and last address
  std::array<bool, 8> ConSettingBT{true, true, true, true, false, false, false, false};
  std::string ConSettingComm = "COM1";

  bool Check1 = false;     // "多台通讯"
  bool TimeSetup = false;  // "间歇性通讯"
  bool ConSaveData = false;                  // "数据采集"
  std::array<bool, 2> ConAutoSave{false, true};  // "自动保存记录", "保存错误记录"
  bool ConSelChange = true;                  // "停止滚屏"
  bool ClearFileCommandEnabled = true;       // the two error-record buttons

  // Statistics lines, by kErrorsLine, kTotalLine, kCombinedLine.
  std::array<std::string, 3> ConCommMessage{"通讯结论", "通讯结论", "通讯结论"};
  // Status-bar panels by kDatabasePanel, kPortPanel, kClockPanel (index 0
  // unused).
  std::array<std::string, 4> StatusPanel{"", "Norvikon", "", ""};
  // The failure of the last autosave of the log pane, empty once one works.
  std::string LogSaveNotice;
  bool ComShowVisible = true;  // activity shape
  std::string RichTextBox2;    // the error record file as the viewer shows it
  int ShownTab = 0;            // tab of SSTab2 to bring to the front
  int LogPaneLayout = 0;       // 1 both panes, 2 explanation only, 0 log only
};

// Several meters polled in turn.
struct SeveralMeters {
  int MeterAddrCount = 0;
  std::vector<int> MeterAddrList{0};  // positions 1 to MeterAddrCount
  int MeterAddrIndex = 0;             // position used last
  // Addresses of the list that a protocol (by code) cannot carry and that
  // the user was told are passed; a new list is told afresh.
  std::set<std::pair<int, int>> PassedTold;
};

struct TimedReading {
  int TimedInterval = 0;     // minutes
  QDateTime TimedStartTime;  // start of the current interval, seconds dropped
};

struct SearchState {
  int SearchBaudIndex = 0;
  int SearchFirstAddr = 0;
  int SearchLastAddr = 0;
  QDateTime SearchStartTime;
  std::string SavedMeterAddr;
  std::string SavedDelayTime;
  PortBoxes SavedPortBoxes;  // the port boxes at the start: the line the user chose
  int SearchHitCount = 0;
};

struct ReplaySet {
  std::string meterName;  // the meter the set was recorded for
  std::vector<std::string> ReplayRequests;
  std::vector<std::string> ReplayReplies;
  std::vector<int> ReplayRows;
  int ReplayIndex = 0;
};

// The protocol and meter whose parameter table the grid holds, with the
// meter list it was chosen from and the ticked protocol option. A cycle keeps
// it after every load and puts it back into its choice when a load fails, so
// that the boxes, the log, a recording and the stored settings name the meter
// that is polled.
struct LoadedChoice {
  std::string protocolText;
  int protocolOption = -1;
  int protocolCode = 0;
  std::vector<std::string> meterNames;
  std::string meterName;
};

// Where a cycle holds its choice (an edition whose option is its protocol
// code passes that field twice).
struct ChoiceFields {
  std::string& protocolText;
  int& protocolOption;
  int& protocolCode;
  std::vector<std::string>& meterNames;
  std::string& meterName;
};

// After a load: keeps the choice in `kept` when it `loaded`, else puts the
// kept one back. Returns `loaded`.
bool SettleChoice(bool loaded, const ChoiceFields& choice, LoadedChoice& kept);

// The serial port's own properties: port name and settings text.
struct PortProperties {
  std::string name = "COM1";
  std::string settings = "9600,N,8,1";
};

class CommCycle final : private protocol::WindowServices {
 public:
  struct Parts {
    CycleView& view;
    SerialLink& link;
    CycleTimers& timers;
    StoredSettings& settings;
    std::filesystem::path programFolder;
  };
  // `edition` and `steps` (may be null: the main program's catalogue steps)
  // must outlive the cycle.
  explicit CommCycle(const Parts& parts, const CycleEdition& edition = MainCycleEdition(),
                     EditionSteps* steps = nullptr);
  ~CommCycle() override;
  CommCycle(const CommCycle&) = delete;
  CommCycle& operator=(const CommCycle&) = delete;

  protocol::CommConnect& State() { return w_; }
  const protocol::CommConnect& State() const { return w_; }
  // The catalogue for recording, replay and the toolbar's import; may be
  // null or closed, then those steps are skipped.
  void UseCatalogue(catalogue::Catalogue* db) { db_ = db; }

  CycleControls Controls;
  catalogue::CatalogueControls CatalogueList;  // protocol text, meter list
  catalogue::CatalogueTabs Tabs;
  std::vector<int> ProtocolCodes;          // by protocol option index
  std::vector<std::string> ProtocolNames;  // the protocol list, same order
  int TickedOption = -1;                   // the protocol option ticked
  SeveralMeters Meters;
  TimedReading Timed;
  SearchState Search;
  ReplaySet Replay;
  std::string RecordingDescription;

  // What the grid holds, as the choice boxes named it when it was loaded.
  const LoadedChoice& Loaded() const { return loaded_; }
  const CycleEdition& Edition() const { return edition_; }
  const PortProperties& Port() const { return port_; }
  bool Running() const { return w_.CommRunning; }

  // --- the cycle ------------------------------------------------------------
  // Tick of timer kClockTimer, kPollTimer or kTimedReadingTimer.
  void Timer1_Timer(int index);
  // Bytes received from the port.
  void MSComm1_OnComm(const protocol::Bytes& received);
  // Is the reply complete? Then dispatch it. The first `judgedBytes` bytes
  // of the reply were judged incomplete before: no end is looked for there.
  void FindEndWord(std::size_t judgedBytes = 0);
  // The next request of the command, left in RequestText.
  void BuildNextRequest();
  // Enter in the grid editor: the write goes out at the next poll.
  void StartWriteRequest();
  // The grid editor opens: no poll runs while the user types. The port
  // closes at the next idle tick and the error record stays open; the run
  // button starts polling again. False when polling did not run.
  bool HoldForEditing();

  // --- what a search or a replay owns ------------------------------------------
  // What the user changes of what a running search or replay was started
  // for.
  enum class OwnedSetting { Meter, Protocol, Command, Line };
  // The user's change of `what`, which `change` makes: a search (running or
  // halted) ends first as at its own end (address, delay and port back, its
  // summary), a running replay stops and says why. Then the change takes
  // effect; waiting writes built for another meter or protocol than the one
  // now in force are dropped and said in the log pane, and those that
  // waited for the search's end go out.
  void UserChange(OwnedSetting what, const std::function<void()>& change);
  // The replay box is being ticked (`on`) or unticked, before its mode
  // changes: writes that waited are dropped and said; a replay that plays
  // stops and says why.
  void ReplaySwitching(bool on);
  // A command chosen from a menu: a waiting write is dropped (and said),
  // a search ends and a running replay stops first; the replay box's mode
  // stays.
  void ChooseCommand(int command);

  // --- toolbar, logs, error record -------------------------------------------
  // Toolbar button `index` (a ToolbarButton).
  void ToolbarCommand(int index);
  // "显示切换": the next layout of the log panes.
  void ConShowCommand_Click();
  // "清除错误记录" / "刷新错误记录" (an ErrorRecordButton).
  void ClearFileCommand_Click(int index);
  // Double-click on a log pane (a LogPane): the log is emptied.
  void ConCommString_DblClick(int index);
  // Double-click on a statistics line: the counts start again.
  void ConCommMessage_DblClick(int index);

  // --- settings, port, status bar ---------------------------------------------
  // "CommPort" of the store applied to the port and the port boxes.
  void ApplyStoredPortSettings();
  // Focus leaves a port box: the boxes' settings go to the port.
  void ConCommSetting_LostFocus(int index);
  // The port's settings and state into status panel kPortPanel.
  void UpdatePortStatus();
  // "SoftSeting" stored from the boxes.
  void SaveSoftSettings();
  // Double-click on status panel `panel`: the database choice.
  void StatusBar1_PanelDblClick(int panel);
  // The delay changed: the spinner's step follows it.
  void ChangeTime_Change();
  // The window closes: the steps of its end, once; a later call (退出系统
  // ends the program through the window's close) does nothing.
  void Unload();

  // --- search, several meters, timed reading ----------------------------------
  // "放弃搜索" / "开始搜索" (a SearchButton).
  void FindMeter_Click(int index);
  // Starts a search over the panel's addresses and rates.
  void FindCommMeter();
  // "多台通讯" ticked or unticked.
  void Check1_Click();
  // "间歇性通讯" ticked or unticked.
  void TimeSetup_Click();

  // --- recording and replay --------------------------------------------------------
  // "数据采集" ticked or unticked.
  void ConSaveData_Click();
  // "数据演示" ticked or unticked.
  void ConMyCommDriver_Click();
  // A recorded set chosen for replay. False when the catalogue could not be
  // read: the choice is put back and the window told why.
  bool LoadReplaySet(const std::string& protocolName, const std::string& meterName,
                     const std::string& description);
  // Item `index` of the recorded sets' menu.
  void ReplayMenu_Click(int index);

  // --- meter and protocol choice (drop a waiting second write half) ------------
  // Each is false when the catalogue could not be read: the grid stays, and
  // the protocol text, the ticked option, the meter list and the meter name
  // are put back to what it holds (LoadedChoice). Without any catalogue
  // nothing is loaded and the choice stands.
  // A meter chosen: its parameters into the grid.
  bool ConMeterName_Click();
  // The meters of the chosen protocol, the first one chosen.
  bool FillMeterList();
  // Protocol option `index` ticked.
  bool ConMeterType_Click(int index);

 private:
  class HandlerScope;
  enum class SearchMove { Next, NewRate, Ended };

  // WindowServices, for the protocol routines.
  void SendRequest() override;
  void SaveErrorRecord() override;
  void KeepRowVisible() override;
  protocol::MessageAnswer ShowMessage(std::string_view text,
                                      protocol::MessageButtons buttons) override;

  void ClockTick();
  void PollTick();
  void TimedReadingTick();
  void DispatchReply();
  void ShowStatistics();
  // Saves the pane to a new record file and empties it; a save that fails
  // keeps the pane. A failure is said once on top of the pane, and in the
  // status bar until a save works; the first save that works again is said.
  void SaveLogPane();
  // At a stop and at exit, with "自动保存记录" ticked: the entries since the
  // last save go to a record file of their own and stay in sight in the
  // pane. A failure at a stop is said as at the 50th exchange; at exit,
  // where the pane goes with the window, in a message box.
  void SaveRestOfLogPane(bool leaving);
  // Writes the pane's entries that no file holds yet to a new record file
  // named by now; false, with the file tried, when it cannot be written.
  bool WriteLogFile(std::filesystem::path& file);
  void LogSaveWorked();
  void LogSaveFailed(const std::filesystem::path& file);
  // The end of an exchange, for the log pane: saved and emptied every 50
  // exchanges and when full.
  void EndExchangeInLogPane();
  void EndRoundOfLogPane();
  SearchMove SearchStep();
  // The end of a search, as after its last rate: address and delay back,
  // idle, the summary, the port's own settings back.
  void EndSearch();
  void RecordExchange();
  void ShowReplayAddress(std::string& request);
  void StartCommunication();
  void StopCommunication();
  // A write waits while communication is stopped: polling starts for it.
  void StartPollingForWrite();
  // Nothing can be sent: says why and stops polling (a search or a replay
  // that runs without the running flag goes idle).
  void HaltSending(std::string_view reason);
  void LinkFailed();

  bool OpenPort();
  void PollTimerOn();
  // The poll timer on for the first poll after a start.
  void PollTimerOnAtStart();
  void PollTimerOff();
  void SetPollInterval(int ms);
  int IdleInterval() const;
  // A reply ended past the longest one: what the meter still sends of it
  // is dropped, and the next poll waits until the line is quiet.
  void StartDrain();
  void Drain(std::size_t bytes);
  void SetMeterAddr(const std::string& text);
  // Puts the next address of the several meters' list that the protocol can
  // carry into the address box; false when the list holds none.
  bool NextMeterOfTheList();
  void DropSecondWrite();
  // After a load: nothing when there was no catalogue to load from.
  bool Settle(std::optional<bool> loaded);
  bool CatalogueOpen() const;

  const CycleEdition& edition_;
  EditionSteps* steps_;
  CycleView& view_;
  SerialLink& link_;
  CycleTimers& timers_;
  StoredSettings& settings_;
  std::filesystem::path folder_;
  catalogue::Catalogue* db_ = nullptr;
  std::unique_ptr<ErrorRecordFile> errorRecord_;

  protocol::CommConnect w_;
  LoadedChoice loaded_;
  PortProperties port_;
  int waitTicks_ = 0;
  int pollInterval_ = 300;
  // The last autosave of the log pane failed: the pane is tried again at
  // the next multiple of 50 exchanges, not whenever it is full.
  bool logSaveFailing_ = false;
  // The pane as it stood at the last failed try: its entries make way at
  // the next failed one.
  LogPaneMark unsavedLog_;
  // Entries of exchanges that ended since the pane was last saved or
  // emptied stand in it.
  bool logUnsaved_ = false;
  // The bottom of the pane that a save at a stop wrote already: it stays
  // in sight and is not written again.
  LogPaneMark savedLog_;
  int handlerDepth_ = 0;
  bool unloaded_ = false;
  protocol::Bytes deferredBytes_;
  bool draining_ = false;
  std::size_t drainedBytes_ = 0;
  protocol::Bytes sendBytes_;  // the request's bytes, in storage used again
  // What the request box was last given, and from which frame and mode:
  // polling one row sends the same frame every time, so the box's text is
  // made again only when one of the three changed.
  struct ShownRequest {
    std::string frame;
    int mode = -1;
    std::string shown;
  };
  ShownRequest shownRequest_;
};

}  // namespace mainwindow
